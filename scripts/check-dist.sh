#!/usr/bin/env bash
# Usage: scripts/check-dist.sh [-j WORKERS] [--work DIR | --rerun-suites DIR] [--] [PYTEST_ARGS...]
#   -j WORKERS           pytest-xdist workers of each of the two suites (default: half the cores)
#   --work DIR           the work directory (the venvs of the suites among it): DIR,
#                        which must be empty, kept afterwards, instead of a temporary one
#   --rerun-suites DIR   runs only the two suites again, the wheel's then the sdist's,
#                        in the venvs that a finished run with --work DIR left there
#                        (scripts/test.sh runs the bigmem tests so, after the rest)
# PYTHON names the interpreter (see scripts/find-python.sh); KEEP=1 keeps the
# temporary work directory for a look afterwards.
#
# Builds the distributions as a packager would, checks them for a package
# index and tests what they install:
#   1. an sdist with `python -m build --sdist`; from the tree a wheel with
#      `pip wheel .` (the compiler and the reader of long decimals it was built
#      with are named), repaired with auditwheel to the oldest manylinux tag
#      that `auditwheel show` allows, which must be manylinux_2_17 or older (a
#      failure names the reader); and the wheel pip builds from the
#      sdist (what `pip install` of the sdist compiles).  All in isolated build
#      environments, with warnings as errors, and once per change: the wheels
#      are kept in build/dist-cache/, under the hash of the (reproducible)
#      sdist, the interpreter, the compiler and standard library, the fast_float
#      headers found and the build's environment;
#   2. `twine check` of the repaired wheel and the sdist, and their contents:
#      the wheel holds the libraries, the files of src/quenfold/ that the sdist
#      holds, and the licence, nothing else; the sdist holds every file a build
#      and the suite need and no file of the development tree;
#   3. installs the repaired wheel and the sdist's wheel into fresh virtual
#      environments and runs the suites side by side against the installed
#      copies: the tree's tests for the wheel, the sdist's own tests for the sdist.
# Exits non-zero on the first failure.
QUENFOLD_SCRIPT=check-dist.sh
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
root=$QUENFOLD_ROOT
start=$SECONDS

workers=$((($(nproc) + 1) / 2))
work= rerun=0
while (($#)); do
    case $1 in
        -h | --help) print_usage "$0"; exit 0 ;;
        -j | --jobs)
            [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || die "$1 needs a positive number of workers"
            workers=$2
            shift 2
            ;;
        --work | --rerun-suites)
            [[ -n ${2:-} && -d $2 ]] || die "$1 needs an existing directory"
            [[ -z $work ]] || die "--work and --rerun-suites go alone, once"
            work=$(cd "$2" && pwd)
            [[ $1 == --work ]] || rerun=1
            shift 2
            ;;
        --) shift; break ;;
        *) break ;;
    esac
done
pytest_args=("$@")

# The newest manylinux tag the repaired wheel may carry: glibc 2.17, so that it
# installs on every Linux still in wide use (RHEL 8 has 2.28, Debian 11 2.31).
newest_glibc=2.17

step() { say "== $* ($((SECONDS - start)) s)"; }
fail() { die "$*"; }
# Runs a command with its output in a log, shown only when the command fails.
logged() {
    local log="$work/$1.log"
    shift
    "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$* (log: $log)"; }
}
# The one file matching a glob, or a failure naming what was found.
only_file() {
    local what=$1
    shift
    [[ $# == 1 && -f $1 ]] || fail "expected one $what, found: $*"
    echo "$1"
}

# run_suite KIND TESTS: runs the suite TESTS against the venv of KIND in the
# work directory, from a folder outside every tree and with -P, so only the
# installed package is importable.
run_suite() {
    local kind=$1 tests=$2
    mkdir -p "$work/run-$kind"
    (cd "$work/run-$kind" && "$work/venv-$kind/bin/python" -P -m pytest -p no:cacheprovider \
        -n "$workers" "${pytest_args[@]}" "$tests")
}
# The tests of each kind: the tree's for the wheel, the sdist's own for the sdist.
suite_tests() {
    case $1 in
        wheel) echo "$root/tests" ;;
        sdist) only_file "unpacked sdist" "$work"/unpacked/*/pyproject.toml | sed 's|/pyproject.toml$|/tests|' ;;
    esac
}

if ((rerun)); then
    # One suite after the other, each shown once it has ended; a suite that
    # collects no test (pytest's exit 5) is said so, and is no failure here.
    failed=()
    for kind in wheel sdist; do
        [[ -x $work/venv-$kind/bin/python ]] ||
            die "$work holds no venv of the $kind (from a finished scripts/check-dist.sh --work $work)"
        tests=$(suite_tests "$kind") || exit 1
        step "the suite against the installed $kind, again, with $workers worker$( ((workers == 1)) || echo s)"
        set +e
        run_suite "$kind" "$tests" >"$work/suite-$kind.log" 2>&1
        rc=$?
        set -e
        cat "$work/suite-$kind.log"
        closing=$(pytest_closing "$work/suite-$kind.log")
        case $rc in
            0) say "the suite against the installed $kind: $closing" ;;
            5) say "the suite against the installed $kind: no test was collected" ;;
            *) say "the suite against the installed $kind: ${closing:-no closing line (crashed?)}"; failed+=("$kind") ;;
        esac
    done
    ((${#failed[@]} == 0)) || die "the suite failed against the installed ${failed[*]}"
    exit 0
fi

find_python_or_die
python=$QUENFOLD_PYTHON

if [[ -n $work ]]; then
    [[ -z $(ls -A "$work") ]] || die "the work directory $work is not empty"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/quenfold-dist.XXXXXX")
    if [[ ${KEEP:-0} == 1 ]]; then
        say "work directory $work"
    else
        trap 'rm -rf "$work"' EXIT
    fi
fi

step "preparing the tools (the dependency group dist)"
tools=$root/build/dist-tools
prepare_venv "$tools" "$tools" dist
# auditwheel runs the patchelf that the tools venv holds.
export PATH="$tools/bin:$PATH"

step "building the sdist"
logged sdist "$tools/bin/python" -m build --sdist -o "$work/sdist" "$root"
sdist=$(only_file sdist "$work"/sdist/quenfold-*.tar.gz)
prefix=$(basename "$sdist" .tar.gz)
mkdir -p "$work/unpacked"
tar xzf "$sdist" -C "$work/unpacked"
tar tzf "$sdist" | sed "s|^$prefix/||" | grep -v '/$' | LC_ALL=C sort >"$work/sdist-files"

# glibc_of TEXT: the glibc version X.Y of the first manylinux_X_Y tag in TEXT.
glibc_of() { sed -nE 's/.*manylinux_([0-9]+)_([0-9]+)_.*/\1.\2/p' <<<"$1" | head -n 1; }
# The platform tag in the verdict of `auditwheel show` (its text is wrapped at
# word boundaries, which move with the wheel's name).
show_verdict() {
    tr -s ' \n' ' ' <"$1" |
        sed -nE 's/.*consistent with the following platform tag: "([^"]+)".*/\1/p'
}

# The sdist holds every file of the build (checked below), so its hash and
# the other inputs of the build (wheel_inputs) name the wheels built from it.
wheel_inputs "$python" >"$work/wheel-inputs"
key=$({ sha256sum <"$sdist"; cat "$work/wheel-inputs"; } | sha256sum | cut -c1-16)
cache=$root/build/dist-cache
built=$cache/$key
if [[ -d $built/done ]]; then
    step "reusing the wheels built from this same sdist with the same toolchain and headers ($built)"
else
    step "building the wheel from the tree and the wheel from the sdist, side by side"
    say "built anew for this sdist ($(sha256sum <"$sdist" | cut -c1-16)) and these inputs (cache key $key):"
    sed 's/^/    /' "$work/wheel-inputs"
    rm -rf "$cache"
    mkdir -p "$built"
    cp "$work/wheel-inputs" "$built/inputs"
    # The build folder is kept, so that the compiler can be named.  Warnings
    # are errors here too, as in every build of the test command.
    (cd "$root" && logged wheel-tree "$tools/bin/python" -m pip wheel --no-deps \
        "-Cbuild-dir=$built/tree-build" -Ccmake.define.QUENFOLD_WERROR=ON -w "$built/tree" .) &
    tree_build=$!
    logged wheel-sdist "$tools/bin/python" -m pip wheel --no-deps \
        -Ccmake.define.QUENFOLD_WERROR=ON -w "$built/sdist" "$sdist" &
    sdist_build=$!
    wait "$tree_build" || fail "the wheel from the tree did not build"
    wait "$sdist_build" || fail "the wheel from the sdist did not build"
    describe_toolchain "$built/tree-build" >"$built/toolchain"
    unrepaired=$(only_file wheel "$built"/tree/quenfold-*.whl)
    logged show-unrepaired auditwheel show "$unrepaired"
    plat=$(show_verdict "$work/show-unrepaired.log")
    [[ $plat == manylinux_* ]] || { cat "$work/show-unrepaired.log"; fail "auditwheel show allows no manylinux tag"; }
    step "repairing the wheel with auditwheel to $plat, the oldest tag it allows"
    logged repair auditwheel repair --plat "$plat" -w "$built/repaired" "$unrepaired"
    mkdir "$built/done"
fi
say "the wheel is built with $(cat "$built/toolchain")"
wheel=$(only_file "repaired wheel" "$built"/repaired/quenfold-*.whl)
sdist_wheel=$(only_file "wheel built from the sdist" "$built"/sdist/quenfold-*.whl)

step "auditwheel show $(basename "$wheel")"
auditwheel show "$wheel" | tee "$work/show.log" || fail "auditwheel show"
tag=$(show_verdict "$work/show.log")
[[ $tag == manylinux_* && $(basename "$wheel") == *"$tag"* ]] ||
    fail "the repaired wheel's name does not carry the manylinux tag that auditwheel show gives (${tag:-none})"
say "the repaired wheel is tagged $tag"
glibc=$(glibc_of "$tag")
if ! printf '%s\n%s\n' "$glibc" "$newest_glibc" | sort -C -V; then
    parser=$(chosen_parser "$built/tree-build")
    cause="the wheel reads long decimals with ${parser:-an unknown reader}"
    # fast_float is header-only: it ties the wheel to no newer library version.
    [[ $parser == fast_float ]] ||
        cause+=", as configure found no fast_float headers, which it takes first (Debian: apt-get install $QUENFOLD_FAST_FLOAT_PACKAGE)"
    fail "the repaired wheel needs glibc $glibc ($tag), newer than manylinux_${newest_glibc/./_}:" \
        "the symbol versions that auditwheel show lists above are what ties it there; $cause"
fi

step "twine check"
"$tools/bin/twine" --no-color check --strict "$wheel" "$sdist" || fail "twine check"

step "checking the wheel's contents"
"$tools/bin/python" - "$wheel" "$work/sdist-files" <<'EOF' || fail "wheel contents"
import sys, zipfile

names = [n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/")]
package = sorted(n for n in names if not n.split("/")[0].endswith(".dist-info"))
# The package's Python side is the folder src/quenfold/, as the sdist holds it.
source = [n.strip() for n in open(sys.argv[2]) if n.startswith("src/quenfold/")]
expected = [n.removeprefix("src/") for n in source]
if not expected:
    print("wheel: the sdist holds no file of src/quenfold/", file=sys.stderr)
    sys.exit(1)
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
# (The files of src/quenfold/ are checked against the wheel above.)
for needed in pyproject.toml CMakeLists.txt README.md LICENSE CHANGELOG.md PKG-INFO \
    tools/gen_module_table.py modules/glyphwork/Glyphwork.toml modules/transmute/Transmute.toml \
    modules/glyphwork/Glyphwork.cpp modules/transmute/Transmute.cpp frame/module.cpp \
    tests/conftest.py tests/typing/usage.py tests/typing/mypy.ini; do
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

# check_installed KIND DIST: installs DIST into a fresh venv and runs the
# suite of KIND against it (run_suite).  Output to $work/suite-KIND.log, but
# for the line that says the suite starts, which goes to this script's own
# output, so that it shows when it happens.
check_installed() {
    local kind=$1 dist=$2
    local venv=$work/venv-$kind
    { "$python" -m venv "$venv" &&
        install_group "$venv" test &&
        venv_pip "$venv" install "$dist"; } >"$work/suite-$kind.log" 2>&1 ||
        { echo "could not install the $kind" >>"$work/suite-$kind.log"; return 1; }
    say "the $kind is installed; running its suite with $workers worker$( ((workers == 1)) || echo s)"
    run_suite "$kind" "$(suite_tests "$kind")" >>"$work/suite-$kind.log" 2>&1
}

step "installing the repaired wheel and the sdist's wheel into fresh environments and testing them"
check_installed wheel "$wheel" &
wheel_suite=$!
check_installed sdist "$sdist_wheel" &
sdist_suite=$!
failed=()
# Each suite's counts once it has ended, then both logs.
wait "$wheel_suite" || failed+=(wheel)
say "the suite against the installed wheel: $(pytest_closing "$work/suite-wheel.log")"
wait "$sdist_suite" || failed+=(sdist)
say "the suite against the installed sdist: $(pytest_closing "$work/suite-sdist.log")"
for kind in wheel sdist; do
    step "the suite against the installed $kind"
    cat "$work/suite-$kind.log"
done
((${#failed[@]} == 0)) || fail "the suite failed against the installed ${failed[*]}"

step "all checks passed"
