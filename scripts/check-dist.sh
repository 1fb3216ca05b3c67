#!/usr/bin/env bash
# Builds the distributions as a user or a packager would and tests what they install:
#   1. a wheel with `pip wheel .` and an sdist with `python -m build --sdist`,
#      both in isolated build environments;
#   2. checks their contents: the wheel holds the package and its licence only;
#      the sdist holds every file a build and the suite need and no file of the
#      development tree;
#   3. installs each into a fresh virtual environment (the sdist is compiled
#      there from source) and runs the test suite against the installed copy:
#      the tree's tests for the wheel, the sdist's own tests for the sdist.
# Exits non-zero on the first failure. PYTHON names the interpreter (3.13);
# KEEP=1 keeps the work directory for a look afterwards.  Arguments go to pytest.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
start=$SECONDS

find_python() {
    local candidate
    for candidate in "${PYTHON:-}" python3.13 /root/.pyenv/versions/3.13*/bin/python3.13; do
        [[ -n $candidate ]] || continue
        if "$candidate" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 13))' 2>/dev/null; then
            echo "$candidate"
            return
        fi
    done
    echo "check-dist: no Python 3.13 found; set PYTHON" >&2
    exit 2
}
python=$(find_python)

work=$(mktemp -d "${TMPDIR:-/tmp}/quenfold-dist.XXXXXX")
if [[ ${KEEP:-0} == 1 ]]; then
    echo "check-dist: work directory $work"
else
    trap 'rm -rf "$work"' EXIT
fi

step() { echo "== check-dist: $* ($((SECONDS - start)) s)"; }
fail() {
    echo "check-dist: FAILED: $*" >&2
    exit 1
}
# Runs a command with its output in a log, shown only when the command fails.
logged() {
    local log="$work/$1.log"
    shift
    "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$* (log: $log)"; }
}

# What the suite needs besides the package (mypy: the stub checks).
test_requirements=(pytest hypothesis mypy)

step "building the wheel"
"$python" -m venv "$work/tools"
logged tools "$work/tools/bin/pip" install build
(cd "$root" && logged wheel "$work/tools/bin/pip" wheel --no-deps -w "$work/wheel" .)
wheels=("$work"/wheel/quenfold-*.whl)
[[ ${#wheels[@]} == 1 && -f ${wheels[0]} ]] || fail "expected one wheel, found: ${wheels[*]}"
wheel=${wheels[0]}

step "building the sdist"
logged sdist "$work/tools/bin/python" -m build --sdist -o "$work/sdist" "$root"
sdists=("$work"/sdist/quenfold-*.tar.gz)
[[ ${#sdists[@]} == 1 && -f ${sdists[0]} ]] || fail "expected one sdist, found: ${sdists[*]}"
sdist=${sdists[0]}

step "checking the wheel's contents"
"$work/tools/bin/python" - "$wheel" <<'EOF' || fail "wheel contents"
import sys, zipfile

names = zipfile.ZipFile(sys.argv[1]).namelist()
package = sorted(n for n in names if not n.split("/")[0].endswith(".dist-info"))
expected = ["quenfold/__init__.py", "quenfold/__init__.pyi", "quenfold/Glyphwork.pyi",
            "quenfold/Transmute.pyi", "quenfold/py.typed"]
libraries = [n for n in package if n.endswith(".so")]
problems = [f"missing {n}" for n in expected if n not in package]
problems += [f"unexpected {n}" for n in package if n not in expected and n not in libraries]
if sorted(n.split("/")[1].split(".")[0] for n in libraries) != ["Glyphwork", "Transmute"]:
    problems.append(f"libraries: {libraries}")
if not any(n.endswith(".dist-info/licenses/LICENSE") for n in names):
    problems.append("no licence file in the .dist-info")
for problem in problems:
    print("wheel:", problem, file=sys.stderr)
sys.exit(bool(problems))
EOF

step "checking the sdist's contents"
prefix=$(basename "$sdist" .tar.gz)
tar tzf "$sdist" | sed "s|^$prefix/||" | grep -v '/$' | LC_ALL=C sort >"$work/sdist-files"
for needed in pyproject.toml CMakeLists.txt README.md LICENSE CHANGELOG.md PKG-INFO \
    tools/gen_module_table.py modules/glyphwork/Glyphwork.toml modules/transmute/Transmute.toml \
    modules/glyphwork/Glyphwork.cpp modules/transmute/Transmute.cpp src/quenfold/__init__.py \
    src/quenfold/py.typed src/quenfold/Glyphwork.pyi src/quenfold/Transmute.pyi frame/module.cpp \
    tests/conftest.py \
    tests/typing/usage.py tests/typing/mypy.ini; do
    grep -qxF "$needed" "$work/sdist-files" || fail "the sdist lacks $needed"
done
# Development-only and generated files never ship.
dev_only='^(\.ci/|\.git|\.clang-format$|bench/|build/|scripts/|dist/|\.venv)|(^|/)__pycache__/|\.(pyc|so|o)$'
if grep -E "$dev_only" "$work/sdist-files"; then
    fail "the sdist holds development files (listed above)"
fi
# Every file under version control either ships or is development-only: a new
# source file that the sdist settings miss fails here, not in a user's build.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Of tools/, only the string-table generator runs in a build.
    tracked_to_ship() {
        git -C "$root" ls-files | grep -Ev "$dev_only" | grep -Ev '^tools/' || true
        git -C "$root" ls-files tools/gen_module_table.py
    }
    missing=$(tracked_to_ship | LC_ALL=C sort | LC_ALL=C comm -23 - "$work/sdist-files")
    [[ -z $missing ]] || fail "tracked files missing from the sdist:"$'\n'"$missing"
fi

pytest_args=("$@")

# Installs one distribution into a fresh environment and runs a suite against it.
check_installed() {
    local kind=$1 dist=$2 tests=$3
    local venv="$work/venv-$kind"
    step "installing the $kind into a fresh environment"
    "$python" -m venv "$venv"
    logged "requirements-$kind" "$venv/bin/pip" install "${test_requirements[@]}"
    logged "install-$kind" "$venv/bin/pip" install "$dist"
    step "running the suite against the installed $kind"
    # -P and a run directory outside the tree: only the installed package is importable.
    mkdir -p "$work/run-$kind"
    cp -r "$tests" "$work/run-$kind/tests"
    (cd "$work/run-$kind" && "$venv/bin/python" -P -m pytest -q -p no:cacheprovider "${pytest_args[@]}" tests) ||
        fail "the suite failed against the installed $kind"
}

check_installed wheel "$wheel" "$root/tests"

mkdir -p "$work/unpacked"
tar xzf "$sdist" -C "$work/unpacked"
check_installed sdist "$sdist" "$work/unpacked/$prefix/tests"

step "all checks passed"
