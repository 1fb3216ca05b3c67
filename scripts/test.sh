#!/usr/bin/env bash
# Usage: scripts/test.sh [-j JOBS] [-- PYTEST_ARGS...]   e.g. scripts/test.sh -- -x -k trim
#   -j JOBS   pytest workers, shared out among the runs (default: one per core);
#             each run's share is rounded up (the sanitizer run's to at least two when JOBS is),
#             so on few cores they are more than JOBS
# CMAKE_BUILD_PARALLEL_LEVEL sets the compile jobs of each of the (up to five)
# builds that run side by side (default: a quarter of JOBS); QUENFOLD_CLANG
# names the compiler of the clang run (default: clang++).
#
# Checks that the C++ sources follow .clang-format (scripts/format.sh), then
# runs the test suite against the installed package in four runs side by side,
# each spreading its tests over pytest-xdist workers, all but the memory-heavy
# tests (marked bigmem); once every run has ended, the runs' bigmem tests run
# alone, sharing out the memory that tests/bigmem.py names through their lock
# files (two tests marked bigmem(half=True) at once, any other by itself), so
# that the memory they hold is the most the command needs.  At its start it
# reads the memory this machine gives (tests/bigmem.py: MemAvailable, or a
# lower cgroup limit) and says whether that is enough for the bigmem tests,
# which are skipped, with the reason, where it is not.  The runs:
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
# Succeeds only when every run that is not skipped passes, its bigmem tests
# too; a run that collects no test, in neither phase, fails.  Each run writes
# its output to build/test-<run>/log, shown whole when it ends, and that of
# its bigmem tests to build/test-<run>/bigmem-log, shown when they end;
# meanwhile a line says when each run starts, when its build is done and when
# its tests are (with their counts and times), and the dist run's steps show
# as they come.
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

# The memory this machine gives the tests, read once, before anything of the
# command runs: every pytest run below decides from this reading whether its
# bigmem tests can run (tests/bigmem.py holds the figure they need), so none
# is killed for lack of memory and the line here says what they will do.
memory=$("$QUENFOLD_PYTHON" -I tests/bigmem.py) || die "could not read this machine's memory (tests/bigmem.py)"
export QUENFOLD_MEMORY_READING=${memory%%$'\n'*}
say "memory: ${memory#*$'\n'}"
# A bigmem test checks that it runs alone: that no interpreter runs under this
# command beside its own pytest process.
export QUENFOLD_TEST_COMMAND_PID=$$

# The pytest options of every run.  --dist loadgroup keeps the tests of one
# xdist_group (the ones that start a cluster) on one worker, one after the
# other; --strict-markers makes a misspelt mark an error.
common_pytest=(--dist loadgroup --strict-markers)
# The runs side by side leave the bigmem tests out; the phase after them runs
# them and no other, one worker a run, and lists the reason of each skip
# (where the memory falls short, the reason names the figure).  The half
# tests of the release and sanitizer runs then pair up across the two runs;
# a second worker each would make that phase shorter, and hold more memory
# (measured: 10.45 GiB for 9.49).
side_by_side_pytest=(--bigmem=exclude)
alone_pytest=(--bigmem=only -rs)
alone_workers=1
# The runs work in the background: each reports the outcome of its tests side
# by side in one file, and that of its bigmem tests in another.
outcome_file() { echo "build/test-$1/outcome"; }
bigmem_outcome_file() { echo "build/test-$1/bigmem-outcome"; }

# What each run of the tree (release, sanitizer, clang) builds with (NAME_pip:
# pip's -C options) and runs its tests with (NAME_env: VARIABLE=VALUE;
# NAME_pytest: pytest's options), in both phases.
release_pip=(-Ccmake.define.QUENFOLD_FLOAT_PARSER=auto)
release_env=()
release_pytest=()
# The interpreter's own allocations are not the modules': leaks are not
# reported, and PYTHONMALLOC=malloc lets ASan see every object allocation.
# Freed blocks stay poisoned until 64 MiB of later frees (ASan's default of
# 256 MiB per process, times the workers, would be most of the run's memory).
# The build keeps debug information, so the reports name source lines.
# pytest captures only sys.stdout/sys.stderr here, so that a sanitizer's
# report, written to file descriptor 2 just before the process ends, shows.
sanitizer_pip=(-Ccmake.define.QUENFOLD_SANITIZE=ON -Ccmake.build-type=RelWithDebInfo
    -Ccmake.define.QUENFOLD_FLOAT_PARSER=from_chars)
sanitizer_env=("LD_PRELOAD=${sanitizer_runtimes[*]}" PYTHONMALLOC=malloc
    ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=64 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
sanitizer_pytest=(--capture=sys)
# The same flag for compiling and linking: the library then needs libc++'s
# runtime, not libstdc++'s.
clang_pip=("-Ccmake.define.CMAKE_CXX_COMPILER=$QUENFOLD_CLANG"
    "-Ccmake.define.CMAKE_CXX_FLAGS=$QUENFOLD_CLANG_FLAGS"
    "-Ccmake.define.CMAKE_MODULE_LINKER_FLAGS=$QUENFOLD_CLANG_FLAGS"
    "-Ccmake.define.CMAKE_EXE_LINKER_FLAGS=$QUENFOLD_CLANG_FLAGS"
    -Ccmake.define.QUENFOLD_FLOAT_PARSER=interpreter -Ccmake.define.QUENFOLD_VECTOR_WORDS=OFF)
clang_env=()
clang_pytest=(-m "not slow")
# The dist run's suites: its venvs live in this folder until the command ends,
# so that its bigmem tests can run there after the other runs.
dist_pytest=(-m "not slow")
dist_work=$(mktemp -d "${TMPDIR:-/tmp}/quenfold-dist.XXXXXX")
background=()
cleanup() {
    ((${#background[@]} == 0)) || kill "${background[@]}" 2>/dev/null || true
    rm -rf "$dist_work"
}
trap cleanup EXIT

# run_pytest NAME WORKERS PYTEST_OPTIONS...: the suite in the run NAME's venv,
# with that run's variables and options.
run_pytest() {
    local name=$1 workers=$2
    local -n variables=${name}_env options=${name}_pytest
    shift 2
    # The C++ tests of numbers/ build with the configuration of the run's own build folder.
    env "${variables[@]}" QUENFOLD_BUILD_FOLDER="$QUENFOLD_ROOT/build/test-$name/cmake" \
        "build/test-$name/venv/bin/python" -P -m pytest tests -n "$workers" \
        "${common_pytest[@]}" "${options[@]}" "$@" "${pytest_args[@]}"
}

# pytest_outcome RC LOG: the outcome line of a pytest run that ended with RC.
pytest_outcome() {
    local closing
    closing=$(pytest_closing "$2")
    case $1 in
        0) echo "passed: ${closing:-?}" ;;
        5) echo "none: no test was collected (pytest exit 5)" ;;
        *) echo "FAILED (pytest exit $1): ${closing:-no closing line (crashed?)}" ;;
    esac
}

# run_suite NAME WORKERS: builds the run NAME into build/test-NAME/{venv,cmake}
# and runs there its tests but the bigmem ones; the build's and pytest's
# output go to build/test-NAME/log.
run_suite() {
    local name=$1 workers=$2 start tests_start rc toolchain
    local dir=build/test-$name
    local venv=$dir/venv log=$dir/log outcome
    local -n pip_options=${name}_pip
    outcome=$(outcome_file "$name")
    mkdir -p "$dir"
    rm -f "$outcome" "$(bigmem_outcome_file "$name")"

    start=$EPOCHREALTIME
    say "$name: building (output in $log)"
    if ! (prepare_venv "$venv" "$dir/cmake" && build_install "$venv" "$dir/cmake" "${pip_options[@]}") >"$log" 2>&1; then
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
    run_pytest "$name" "$workers" "${side_by_side_pytest[@]}" >>"$log" 2>&1
    rc=$?
    set -e
    { pytest_outcome "$rc" "$log"; echo "built with $toolchain"; } >"$outcome"
    say "$name: tests $(head -n 1 "$outcome"); tests $(seconds_since "$tests_start") s, run $(seconds_since "$start") s"
}

run_dist() {
    local dir=build/test-dist start rc
    local outcome
    outcome=$(outcome_file dist)
    mkdir -p "$dir"
    rm -f "$outcome" "$(bigmem_outcome_file dist)"
    start=$EPOCHREALTIME
    say "dist: building the sdist and the wheels (output in $dir/log)"
    # check-dist.sh's own lines (its steps, the builds, each suite's counts)
    # show as they come; the rest of its output is in the log.
    set +e
    PYTHON=$QUENFOLD_PYTHON bash scripts/check-dist.sh -j "$dist_workers" --work "$dist_work" -- \
        "${dist_pytest[@]}" "${common_pytest[@]}" "${side_by_side_pytest[@]}" "${pytest_args[@]}" 2>&1 |
        tee "$dir/log" | sed -un "s/^\[check-dist.sh\] \(== \)\{0,1\}/[$QUENFOLD_SCRIPT] dist: /p"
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

# run_bigmem NAME: the bigmem tests of the run NAME, alone on the machine; the
# output goes to build/test-NAME/bigmem-log.
run_bigmem() {
    local name=$1 start=$EPOCHREALTIME rc
    local log=build/test-$name/bigmem-log outcome
    outcome=$(bigmem_outcome_file "$name")
    say "$name: its bigmem tests, alone (output in $log)"
    set +e
    if [[ $name == dist ]]; then
        # The wheel's suite, then the sdist's, in the venvs of the run above.
        PYTHON=$QUENFOLD_PYTHON bash scripts/check-dist.sh -j "$alone_workers" --rerun-suites "$dist_work" -- \
            "${dist_pytest[@]}" "${common_pytest[@]}" "${alone_pytest[@]}" "${pytest_args[@]}" >"$log" 2>&1
        rc=$?
        if ((rc == 0)) && (($(grep -c '^\[check-dist.sh\] the suite against the installed .*: no test was collected$' "$log") == 2)); then
            echo "none: no test was collected"
        elif ((rc == 0)); then
            echo "passed: $(sed -n 's/^\[check-dist.sh\] the suite against the installed \(wheel\|sdist\): /\1: /p' "$log" |
                paste -sd ';' | sed 's/;/; /g')"
        else
            echo "FAILED: $(sed -n 's/^\[check-dist.sh\] error: //p' "$log" | tail -n 1); see $log"
        fi >"$outcome"
    else
        run_pytest "$name" "$alone_workers" "${alone_pytest[@]}" >"$log" 2>&1
        rc=$?
        pytest_outcome "$rc" "$log" >"$outcome"
    fi
    set -e
    say "$name: bigmem tests $(cat "$outcome"); $(seconds_since "$start") s"
}

# progress_lines LABEL:OUTCOME:LOG...: a line at least every 30 s while the
# runs go, naming each one not yet ended (its OUTCOME file is not there yet),
# with the share of its tests that pytest's progress shows in its LOG.
progress_lines() {
    local item label outcome log shown
    local -a left
    while sleep 30; do
        left=()
        for item in "$@"; do
            IFS=: read -r label outcome log <<<"$item"
            [[ -e $outcome ]] && continue
            shown=$(grep -ao '\[ *[0-9]*%\]' "$log" 2>/dev/null | tail -n 1 | tr -d '[] ') || true
            left+=("$label${shown:+ ($shown of its tests)}")
        done
        ((${#left[@]})) || return 0
        local IFS=,
        say "still going after $(seconds_since "$start") s: ${left[*]}"
    done
}

say "== format check =="
if bash scripts/format.sh --check; then
    format_outcome="passed"
else
    format_outcome="FAILED: run scripts/format.sh"
fi

start=$EPOCHREALTIME
say "== release, sanitizer, clang and dist runs, side by side, without the bigmem tests =="
declare -A run_of
run_suite release "$release_workers" &
run_of[$!]=release
run_suite sanitizer "$sanitizer_workers" &
run_of[$!]=sanitizer
if clang_problem=$(clang_libcxx_problem); then
    run_suite clang "$clang_workers" &
    run_of[$!]=clang
else
    mkdir -p build/test-clang
    echo "skipped: $clang_problem (Debian: apt-get install ${QUENFOLD_CLANG_PACKAGES[*]})" \
        >"$(outcome_file clang)"
    rm -f "$(bigmem_outcome_file clang)"
    say "clang: $(cat "$(outcome_file clang)")"
fi
run_dist &
run_of[$!]=dist

watched=()
for name in "${run_of[@]}"; do
    watched+=("$name:$(outcome_file "$name"):build/test-$name/log")
done
progress_lines "${watched[@]}" &
background+=($!)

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
kill "${background[@]}" 2>/dev/null || true
background=()
side_by_side_seconds=$(seconds_since "$start")

# Every run has ended, and with it every pytest worker and every build: now
# the bigmem tests of each run whose tests passed, the runs side by side
# again.  Their lock files let two tests marked bigmem(half=True) run at once,
# any other alone, so that they never hold more than the figure of
# tests/bigmem.py.  QUENFOLD_TEST_PHASE tells the bigmem test that checks it
# runs alone which interpreters beside it are bigmem tests too.
start=$EPOCHREALTIME
say "== the bigmem tests of each run, alone: the runs side by side, their lock files share the memory out =="
declare -A bigmem_of
watched=()
for name in release sanitizer clang dist; do
    case $(head -n 1 "$(outcome_file "$name")" 2>/dev/null) in
        passed* | none*) ;;
        *) continue ;;
    esac
    (export QUENFOLD_TEST_PHASE=bigmem; run_bigmem "$name") &
    bigmem_of[$!]=$name
    watched+=("$name's bigmem tests:$(bigmem_outcome_file "$name"):build/test-$name/bigmem-log")
done
if ((${#watched[@]})); then
    progress_lines "${watched[@]}" &
    background+=($!)
fi
while ((${#bigmem_of[@]})); do
    finished=
    wait -n -p finished || true
    [[ -n $finished && -n ${bigmem_of[$finished]:-} ]] || continue
    name=${bigmem_of[$finished]}
    unset "bigmem_of[$finished]"
    say "---- $name run's bigmem tests: build/test-$name/bigmem-log ----"
    cat "build/test-$name/bigmem-log"
    say "---- end of the $name run's bigmem tests ----"
done
kill "${background[@]}" 2>/dev/null || true
background=()
alone_seconds=$(seconds_since "$start")

outcome() { cat "$(outcome_file "$1")" 2>/dev/null || echo "FAILED: stopped before its end (see build/test-$1/log)"; }
# bigmem_outcome NAME: the outcome of the run's bigmem tests; nothing for a
# skipped run.
bigmem_outcome() {
    local first
    first=$(outcome "$1" | head -n 1)
    case $first in
        skipped*) ;;
        passed* | none*)
            cat "$(bigmem_outcome_file "$1")" 2>/dev/null ||
                echo "FAILED: stopped before their end (see build/test-$1/bigmem-log)" ;;
        *) echo "not run: the run failed before them" ;;
    esac
}
# run_passed NAME: whether the run passed (or was skipped): both phases passed,
# or one passed and the other collected no test.
run_passed() {
    local first bigmem
    first=$(outcome "$1" | head -n 1)
    bigmem=$(bigmem_outcome "$1")
    case $first in
        skipped*) return 0 ;;
        passed*) [[ $bigmem == passed* || $bigmem == none* ]] ;;
        none*) [[ $bigmem == passed* ]] ;;
        *) return 1 ;;
    esac
}
# summarise LABEL RUN: the run's outcome after its label, that of its bigmem
# tests and its compiler below.
summarise() {
    local first rest bigmem
    { IFS= read -r first; rest=$(cat); } < <(outcome "$2")
    bigmem=$(bigmem_outcome "$2")
    say "$(printf '%-27s %s' "$1:" "$first")"
    [[ -z $bigmem ]] || say "$(printf '%-27s %s' "" "bigmem tests: $bigmem")"
    [[ -z $rest ]] || say "$(printf '%-27s %s' "" "$rest")"
    if [[ $first == none* && $bigmem == none* ]]; then
        say "$(printf '%-27s %s' "" "FAILED: no test was collected in either phase")"
    fi
}
say "== summary (the runs took $side_by_side_seconds s side by side, then their bigmem tests $alone_seconds s) =="
say "format (clang-format):      $format_outcome"
summarise "release (-Werror)" release
summarise "sanitizer (ASan+UBSan)" sanitizer
summarise "clang (libc++, -Werror)" clang
summarise "dist (wheel and sdist)" dist
failed=0
[[ $format_outcome == passed ]] || failed=1
for name in release sanitizer clang dist; do
    run_passed "$name" || failed=1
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
