#!/usr/bin/env bash
# Usage: scripts/test.sh [-j JOBS] [-- PYTEST_ARGS...]   e.g. scripts/test.sh -- -x -k trim
#   -j JOBS   pytest workers, shared out among the runs (default: one per core);
#             each run's part is rounded up (the sanitizer run's to at least two when JOBS is),
#             so on few cores they are more than JOBS
# CMAKE_BUILD_PARALLEL_LEVEL sets the compile jobs of each of the (up to five)
# builds that run side by side (default: a quarter of JOBS); QUENFOLD_CLANG
# names the compiler of the clang run (default: clang++).
#
# Checks that the C++ sources follow .clang-format (scripts/format.sh), then
# runs the test suite against the installed package in four runs side by side,
# each spreading its tests over pytest-xdist workers:
#   release:   the normal build (warnings as errors) in build/test-release/venv;
#   sanitizer: a build with AddressSanitizer and UBSan in build/test-sanitizer/venv,
#              run by the same CPython with the sanitizer runtimes preloaded;
#   clang:     a build with clang++ and libc++ (warnings as errors) in
#              build/test-clang/venv, without the slow tests; skipped, and
#              said so, where clang++ or libc++ is missing;
#   dist:      the wheel (repaired to manylinux_2_17 or older) and the sdist,
#              each installed into a fresh venv and tested (scripts/check-dist.sh;
#              the slow tests ran already and are left out).
# The long-decimal parser is configure's choice in release and dist (fast_float
# where its headers are found: a warning at the start says when they are not),
# std::from_chars in sanitizer and the interpreter's in clang, so that each
# choice is built and tested; clang also reads the 17 to 24 bytes of a long
# mantissa a word at a time where the others use SSE2 (QUENFOLD_VECTOR_WORDS).
# Every build has warnings as errors.  Each run names the compiler, the
# standard library and the reader it built with.
# Succeeds only when every run that is not skipped passes; a run that collects
# no test fails.  Each run writes its output to build/test-<run>/log, shown
# whole when it ends; meanwhile a line says when each run starts, when its
# build is done and when its tests are (with their counts and times), and the
# dist run's steps show as they come.
QUENFOLD_SCRIPT=test.sh
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$QUENFOLD_ROOT"

jobs=$(nproc)
pytest_args=()
while (($#)); do
    case $1 in
        --) shift; pytest_args=("$@"); break ;;
        -h | --help) print_usage "$0"; exit 0 ;;
        -j | --jobs)
            [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || die "$1 needs a positive number of workers"
            jobs=$2
            shift 2
            ;;
        *) die "unknown argument '$1'; pytest's arguments go after --: scripts/test.sh -- $*" ;;
    esac
done

# A share of the workers, at least one: share N D is N/D rounded up.
share() { echo $((($1 + $2 - 1) / $2)); }
# The sanitizer run is the longest (every call pays for the checks), so it
# gets half the workers, and never fewer than two where there are two: it
# ends last, alone, and a single worker would leave the second core idle
# then; the release run a quarter; the clang run (without the slow tests) and
# each distribution an eighth.
release_workers=$(share "$jobs" 4)
sanitizer_workers=$(share "$jobs" 2)
((sanitizer_workers >= 2 || jobs < 2)) || sanitizer_workers=2
clang_workers=$(share "$jobs" 8)
dist_workers=$(share "$jobs" 8)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(share "$jobs" 4)}

find_python_or_die
ensure_cxx
ensure_cmake
# Configure's auto takes fast_float where its headers are found; without them
# the release and dist runs read long decimals with std::from_chars, whose
# libstdc++ symbols tie the dist run's wheel to glibc 2.34, and that run fails.
if ! fast_float_problem=$(fast_float_found); then
    say "warning: configure takes no fast_float headers ($fast_float_problem): the release and" \
        "dist runs read long decimals with another reader, and the dist run fails where that" \
        "one is std::from_chars of libstdc++"
fi

sanitizer_runtimes=()
for runtime in libasan.so libubsan.so; do
    path=$(g++ -print-file-name="$runtime")
    [[ $path == /* && -e $path ]] ||
        die "g++ has no $runtime (Debian: apt-get install g++, which brings libasan and libubsan)"
    sanitizer_runtimes+=("$path")
done

# The pytest options of every run.  --dist loadgroup keeps the tests of one
# xdist_group (the ones that need GiBs of memory) on one worker, one after
# the other; --strict-markers makes a misspelt mark an error.
common_pytest=(--dist loadgroup --strict-markers)
# run_suite runs in the background: it reports its outcome in this file.
outcome_file() { echo "build/test-$1/outcome"; }

# run_suite NAME WORKERS [VARIABLE=VALUE... PYTEST_OPTION...] -- PIP_OPTIONS...
# Builds into build/test-NAME/{venv,cmake} and runs the suite there with the
# VARIABLEs set; the build's and pytest's output go to build/test-NAME/log.
run_suite() {
    local name=$1 workers=$2 start tests_start rc toolchain
    local dir=build/test-$name
    local venv=$dir/venv log=$dir/log outcome
    local -a run_env=() run_options=()
    shift 2
    while [[ $1 != -- ]]; do
        if [[ $1 =~ ^[A-Z_][A-Z0-9_]*= ]]; then run_env+=("$1"); else run_options+=("$1"); fi
        shift
    done
    shift
    outcome=$(outcome_file "$name")
    mkdir -p "$dir"
    rm -f "$outcome"

    start=$EPOCHREALTIME
    say "$name: building (output in $log)"
    if ! (prepare_venv "$venv" "$dir/cmake" && build_install "$venv" "$dir/cmake" "$@") >"$log" 2>&1; then
        printf 'FAILED: the build failed (its output is in %s)\nbuilt with %s\n' "$log" \
            "$(describe_toolchain "$dir/cmake")" >"$outcome"
        say "$name: the build failed"
        return
    fi
    toolchain=$(describe_toolchain "$dir/cmake")
    say "$name: built with $toolchain in $(seconds_since "$start") s; testing with $workers worker$( ((workers == 1)) || echo s)" |
        tee -a "$log"
    tests_start=$EPOCHREALTIME
    set +e
    # The C++ tests of numbers/ build with the configuration of the run's own build folder.
    env "${run_env[@]}" QUENFOLD_BUILD_FOLDER="$QUENFOLD_ROOT/$dir/cmake" \
        "$venv/bin/python" -P -m pytest tests -n "$workers" "${common_pytest[@]}" \
        "${run_options[@]}" "${pytest_args[@]}" >>"$log" 2>&1
    rc=$?
    set -e
    local closing
    closing=$(pytest_closing "$log")
    case $rc in
        0) echo "passed: ${closing:-?}" ;;
        5) echo "FAILED: no test was collected (pytest exit 5)" ;;
        *) echo "FAILED (pytest exit $rc): ${closing:-no closing line (crashed?)}" ;;
    esac >"$outcome"
    echo "built with $toolchain" >>"$outcome"
    say "$name: tests $(head -n 1 "$outcome"); tests $(seconds_since "$tests_start") s, run $(seconds_since "$start") s"
}

run_dist() {
    local dir=build/test-dist start rc
    local outcome
    outcome=$(outcome_file dist)
    mkdir -p "$dir"
    rm -f "$outcome"
    start=$EPOCHREALTIME
    say "dist: building the sdist and the wheels (output in $dir/log)"
    # check-dist.sh's own lines (its steps, the builds, each suite's counts)
    # show as they come; the rest of its output is in the log.
    set +e
    PYTHON=$QUENFOLD_PYTHON bash scripts/check-dist.sh -j "$dist_workers" -- \
        -m "not slow" "${common_pytest[@]}" "${pytest_args[@]}" 2>&1 | tee "$dir/log" |
        sed -un "s/^\[check-dist.sh\] \(== \)\{0,1\}/[$QUENFOLD_SCRIPT] dist: /p"
    rc=${PIPESTATUS[0]}
    set -e
    # check-dist.sh names the repaired wheel's tag and the wheel's compiler.
    local tag toolchain
    tag=$(sed -n 's/.*the repaired wheel is tagged \([^ ]*\).*/\1/p' "$dir/log" | tail -n 1)
    toolchain=$(sed -n 's/.*the wheel is built with \(.*\)$/\1/p' "$dir/log" | tail -n 1)
    if ((rc == 0)); then
        echo "passed: wheel (${tag:-tag not found}) and sdist ($(seconds_since "$start") s)"
    else
        # check-dist.sh stops at its first failure, with one error line.
        local error
        error=$(sed -n 's/^\[check-dist.sh\] error: //p' "$dir/log" | tail -n 1)
        echo "FAILED: ${error:+$error; }see scripts/check-dist.sh's output in $dir/log"
    fi >"$outcome"
    echo "built with ${toolchain:-an unknown compiler (see $dir/log)}" >>"$outcome"
}

say "== format check =="
if bash scripts/format.sh --check; then
    format_outcome="passed"
else
    format_outcome="FAILED: run scripts/format.sh"
fi

start=$EPOCHREALTIME
say "== release, sanitizer, clang and dist runs, side by side =="
declare -A run_of
run_suite release "$release_workers" -- -Ccmake.define.QUENFOLD_FLOAT_PARSER=auto &
run_of[$!]=release
# The interpreter's own allocations are not the modules': leaks are not
# reported, and PYTHONMALLOC=malloc lets ASan see every object allocation.
# Freed blocks stay poisoned until 64 MiB of later frees (ASan's default of
# 256 MiB per process, times the workers, would be most of the run's memory).
# The build keeps debug information, so the reports name source lines.
# pytest captures only sys.stdout/sys.stderr here, so that a sanitizer's
# report, written to file descriptor 2 just before the process ends, shows.
run_suite sanitizer "$sanitizer_workers" \
    LD_PRELOAD="${sanitizer_runtimes[*]}" PYTHONMALLOC=malloc \
    ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=64 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 --capture=sys \
    -- -Ccmake.define.QUENFOLD_SANITIZE=ON -Ccmake.build-type=RelWithDebInfo \
    -Ccmake.define.QUENFOLD_FLOAT_PARSER=from_chars &
run_of[$!]=sanitizer
# The same flag for compiling and linking: the library then needs libc++'s
# runtime, not libstdc++'s.
if clang_problem=$(clang_libcxx_problem); then
    run_suite clang "$clang_workers" -m "not slow" -- \
        "-Ccmake.define.CMAKE_CXX_COMPILER=$QUENFOLD_CLANG" \
        "-Ccmake.define.CMAKE_CXX_FLAGS=$QUENFOLD_CLANG_FLAGS" \
        "-Ccmake.define.CMAKE_MODULE_LINKER_FLAGS=$QUENFOLD_CLANG_FLAGS" \
        "-Ccmake.define.CMAKE_EXE_LINKER_FLAGS=$QUENFOLD_CLANG_FLAGS" \
        -Ccmake.define.QUENFOLD_FLOAT_PARSER=interpreter -Ccmake.define.QUENFOLD_VECTOR_WORDS=OFF &
    run_of[$!]=clang
else
    mkdir -p build/test-clang
    echo "skipped: $clang_problem (Debian: apt-get install ${QUENFOLD_CLANG_PACKAGES[*]})" \
        >"$(outcome_file clang)"
    say "clang: $(cat "$(outcome_file clang)")"
fi
run_dist &
run_of[$!]=dist

# A line at least every 30 s while the runs go: each run not yet ended, with the
# share of its tests that pytest's progress shows in its log.
progress_lines() {
    local name left shown
    while sleep 30; do
        left=()
        for name in "$@"; do
            [[ -e $(outcome_file "$name") ]] && continue
            shown=$(grep -ao '\[ *[0-9]*%\]' "build/test-$name/log" 2>/dev/null | tail -n 1 |
                tr -d '[] ') || true
            left+=("$name${shown:+ ($shown of its tests)}")
        done
        ((${#left[@]})) || return 0
        local IFS=,
        say "still going after $(seconds_since "$start") s: ${left[*]}"
    done
}
progress_lines "${run_of[@]}" &
progress=$!
trap 'kill "$progress" 2>/dev/null || true' EXIT

# Each run's log is shown whole as soon as the run ends.
while ((${#run_of[@]})); do
    finished=
    wait -n -p finished || true
    [[ -n $finished && -n ${run_of[$finished]:-} ]] || continue
    name=${run_of[$finished]}
    unset "run_of[$finished]"
    say "---- $name run: build/test-$name/log ----"
    cat "build/test-$name/log"
    say "---- end of the $name run ----"
done
kill "$progress" 2>/dev/null || true

outcome() { cat "$(outcome_file "$1")" 2>/dev/null || echo "FAILED: stopped before its end (see build/test-$1/log)"; }
# summarise LABEL RUN: the run's outcome after its label, its compiler below.
summarise() {
    local first rest
    { IFS= read -r first; rest=$(cat); } < <(outcome "$2")
    say "$(printf '%-27s %s' "$1:" "$first")"
    [[ -z $rest ]] || say "$(printf '%-27s %s' "" "$rest")"
}
say "== summary (the runs took $(seconds_since "$start") s side by side) =="
say "format (clang-format):      $format_outcome"
summarise "release (-Werror)" release
summarise "sanitizer (ASan+UBSan)" sanitizer
summarise "clang (libc++, -Werror)" clang
summarise "dist (wheel and sdist)" dist
failed=0
[[ $format_outcome == passed ]] || failed=1
for name in release sanitizer clang dist; do
    case $(outcome "$name") in
        passed* | skipped*) ;;
        *) failed=1 ;;
    esac
done
if ((failed)); then
    say "FAILED: not every run passed"
    exit 1
fi
if [[ $(outcome clang) == skipped* ]]; then
    say "OK: every run passed but the clang run, which was skipped (above: why and how to get it)"
else
    say "OK: every run passed"
fi
