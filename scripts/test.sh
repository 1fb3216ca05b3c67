#!/usr/bin/env bash
# Checks that the C++ sources follow .clang-format (scripts/format.sh), then
# runs the whole test suite against the installed package:
#   release:   the normal build (warnings as errors) in build/test-release/venv;
#   sanitizer: a build with AddressSanitizer and UBSan in build/test-sanitize/venv,
#              run by the same CPython with the sanitizer runtimes preloaded;
#   dist:      a wheel and an sdist, each installed into a fresh venv and tested
#              (scripts/check-dist.sh; the slow tests ran already and are left out).
# Succeeds only when every run passes; a run that collects no test fails.
#
# Usage: scripts/test.sh [-- PYTEST_ARGS...]   e.g. scripts/test.sh -- -x -k trim
QUENFOLD_SCRIPT=test.sh
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$QUENFOLD_ROOT"

pytest_args=()
if (($#)); then
    case $1 in
        --) shift; pytest_args=("$@") ;;
        -h | --help) sed -n '2,9s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) die "unknown argument '$1'; pytest's arguments go after --: scripts/test.sh -- $*" ;;
    esac
fi
# pytest's output goes through tee, so keep its colours for a terminal.
color=()
[[ -t 1 ]] && color=(--color=yes)

find_python_or_die
ensure_cmake

sanitizer_runtimes=()
for runtime in libasan.so libubsan.so; do
    path=$(g++ -print-file-name="$runtime")
    [[ $path == /* && -e $path ]] ||
        die "g++ has no $runtime (Debian: apt-get install g++, which brings libasan and libubsan)"
    sanitizer_runtimes+=("$path")
done

declare -A outcome
failed=0

# run_suite NAME VENV BUILD_DIR [NAME=VALUE... [--capture=sys]] -- PIP_OPTIONS...
# (the words before -- that hold no "=" are pytest options of this run)
run_suite() {
    local name=$1 venv=$2 build_dir=$3 start tests_start rc
    local -a run_env=() run_options=()
    shift 3
    while [[ $1 != -- ]]; do
        if [[ $1 == -* ]]; then run_options+=("$1"); else run_env+=("$1"); fi
        shift
    done
    shift
    local log=${build_dir%/*}/pytest.log

    say "== $name run =="
    start=$EPOCHREALTIME
    prepare_venv "$venv" "$build_dir"
    if ! build_install "$venv" "$build_dir" "$@"; then
        outcome[$name]="FAILED: the build failed (its output is above)"
        failed=1
        return
    fi
    say "$name: venv and build ready in $(seconds_since "$start") s; running the tests"
    tests_start=$EPOCHREALTIME
    set +e
    env "${run_env[@]}" "$venv/bin/python" -P -m pytest tests "${color[@]}" "${run_options[@]}" \
        "${pytest_args[@]}" \
        2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
    set -e
    local closing
    closing=$(sed -E 's/\x1b\[[0-9;]*m//g' "$log" |
        grep -E '(passed|failed|error|skipped|deselected|no tests ran).* in [0-9.]+s' |
        tail -n 1 | sed -E 's/^=+ //; s/ =+$//' || true)
    case $rc in
        0) outcome[$name]="passed: ${closing:-?}" ;;
        5) outcome[$name]="FAILED: no test was collected (pytest exit 5)"; failed=1 ;;
        *) outcome[$name]="FAILED (pytest exit $rc): ${closing:-no closing line (crashed?)}"; failed=1 ;;
    esac
    say "$name run ${outcome[$name]} (tests $(seconds_since "$tests_start") s, run $(seconds_since "$start") s)"
}

say "== format check =="
if bash "$QUENFOLD_ROOT/scripts/format.sh" --check; then
    outcome[format]="passed"
else
    outcome[format]="FAILED: run scripts/format.sh"
    failed=1
fi

run_suite release build/test-release/venv build/test-release/cmake --
if [[ ${outcome[release]} == *"build failed"* ]]; then
    say "sanitizer run skipped: its build would fail the same way"
    outcome[sanitizer]="FAILED: not run, the release build failed"
else
    # The interpreter's own allocations are not the modules': leaks are not
    # reported, and PYTHONMALLOC=malloc lets ASan see every object allocation.
    # The build keeps debug information, so the reports name source lines.
    # pytest captures only sys.stdout/sys.stderr here, so that a sanitizer's
    # report, written to file descriptor 2 just before the process ends, shows.
    run_suite sanitizer build/test-sanitize/venv build/test-sanitize/cmake \
        LD_PRELOAD="${sanitizer_runtimes[*]}" PYTHONMALLOC=malloc ASAN_OPTIONS=detect_leaks=0 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 --capture=sys \
        -- -Ccmake.define.QUENFOLD_SANITIZE=ON -Ccmake.build-type=RelWithDebInfo
fi

say "== dist run =="
if ((failed)); then
    outcome[dist]="FAILED: not run, an earlier run failed"
else
    dist_start=$EPOCHREALTIME
    if PYTHON=$QUENFOLD_PYTHON bash "$QUENFOLD_ROOT/scripts/check-dist.sh" -m "not slow" "${pytest_args[@]}"; then
        outcome[dist]="passed: wheel and sdist ($(seconds_since "$dist_start") s)"
    else
        outcome[dist]="FAILED: see scripts/check-dist.sh's output above"
        failed=1
    fi
fi

say "== summary =="
say "format (clang-format):      ${outcome[format]}"
say "release (-Werror):          ${outcome[release]}"
say "sanitizer (ASan+UBSan):     ${outcome[sanitizer]}"
say "dist (wheel and sdist):     ${outcome[dist]}"
if ((failed)); then
    say "FAILED: not every run passed"
    exit 1
fi
say "OK: every run passed"
