# shellcheck shell=bash
# Helpers shared by the scripts; sourced, not run.
# The caller sets QUENFOLD_SCRIPT (its own name, for messages) first.

set -euo pipefail

QUENFOLD_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# find-python.sh run as a script sources this file, having defined its functions.
if ! declare -F quenfold_find_python >/dev/null; then
    # shellcheck source=find-python.sh
    source "$QUENFOLD_ROOT/scripts/find-python.sh"
fi

say() { printf '[%s] %s\n' "$QUENFOLD_SCRIPT" "$*"; }
die() {
    printf '[%s] error: %s\n' "$QUENFOLD_SCRIPT" "$*" >&2
    exit 1
}

# Prints the opening comment of the script $1 (its usage), without the "# ".
print_usage() { sed -n '2,/^[^#]*$/s/^# \{0,1\}//p' "$1"; }

# answer_help SCRIPT ARGS...: with -h or --help among ARGS, prints SCRIPT's usage
# and ends the script (for scripts that hand their other arguments on).
answer_help() {
    local script=$1 arg
    shift
    for arg in "$@"; do
        case $arg in
            -h | --help) print_usage "$script"; exit 0 ;;
        esac
    done
}

# Seconds since $1 (an earlier $EPOCHREALTIME), one decimal.
seconds_since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }

# The oldest CMake the build takes: the one CMakeLists.txt asks for.
QUENFOLD_CMAKE_MINIMUM=$(sed -nE 's/^cmake_minimum_required\(VERSION ([0-9.]+).*/\1/p' \
    "$QUENFOLD_ROOT/CMakeLists.txt")

# Sets QUENFOLD_PYTHON to the CPython 3.13 to build with, or stops.
find_python_or_die() {
    QUENFOLD_PYTHON=$(quenfold_find_python) || exit 1
    say "CPython: $QUENFOLD_PYTHON ($("$QUENFOLD_PYTHON" -c 'import platform; print(platform.python_version())'))"
}

# cmake_works CMAKE: CMAKE runs and is at least QUENFOLD_CMAKE_MINIMUM.
cmake_works() {
    local version
    version=$("$1" --version 2>/dev/null | awk 'NR == 1 { print $3 }') || return 1
    [[ -n $version ]] && printf '%s\n%s\n' "$version" "$QUENFOLD_CMAKE_MINIMUM" | sort -C -V -r
}

# Prints the folder of the first working cmake on PATH, in /usr/bin or in
# /usr/local/bin; fails when there is none.
working_cmake_dir() {
    local dir
    local -a dirs
    IFS=: read -ra dirs <<<"$PATH"
    for dir in "${dirs[@]}" /usr/bin /usr/local/bin; do
        if [[ -x $dir/cmake ]] && cmake_works "$dir/cmake"; then
            printf '%s\n' "$dir"
            return 0
        fi
    done
    return 1
}

# The build runs the first cmake on PATH; when that one does not run or is too
# old (a pyenv shim with no version selected, say), puts the folder of the
# first working one in front of PATH.  Says which cmake the build will run
# (its path on PATH and its version).
ensure_cmake() {
    local first dir
    first=$(command -v cmake 2>/dev/null) || first=
    if [[ -z $first ]] || ! cmake_works "$first"; then
        dir=$(working_cmake_dir) ||
            die "no working cmake $QUENFOLD_CMAKE_MINIMUM or newer on PATH (Debian: apt-get install cmake)"
        export PATH="$dir:$PATH"
        say "cmake: ${first:-no cmake on PATH}${first:+ does not run or is older than $QUENFOLD_CMAKE_MINIMUM}; taking $dir/cmake"
    fi
    say "cmake: $(command -v cmake) ($(cmake --version | head -n 1))"
}

# Stops, naming the package, where there is no C++ compiler for the build: the
# one CXX names, else c++ or g++ (what CMake looks for), so that a missing one is
# said before pip runs the build, whose own error names no package.
ensure_cxx() {
    local cxx=${CXX:-}
    if [[ -n $cxx ]]; then
        command -v "${cxx%% *}" >/dev/null 2>&1 ||
            die "CXX=$cxx is no command here; unset it or install that compiler"
    elif ! command -v c++ >/dev/null 2>&1 && ! command -v g++ >/dev/null 2>&1; then
        die "no C++ compiler (c++ or g++) on PATH (Debian 12 and 13: apt-get install g++)"
    fi
}

# The commands that the scripts and the tests call besides the compilers, cmake
# and what every Debian has (bash, coreutils, grep, sed, tar, ...), each with
# the Debian package that brings it: xz for scripts/fetch-fast-float.sh, ar
# for it and nm for the tests of the libraries' exports, git for the lists of
# tracked files, unshare and mount for the tests' private mount namespaces,
# valgrind (with its callgrind.h) for the tests that count a column's instructions.
declare -A QUENFOLD_TOOL_PACKAGES=([xz]=xz-utils [ar]=binutils [nm]=binutils [git]=git
    [unshare]=util-linux [mount]=mount [valgrind]=valgrind)

# missing_tool_packages: the package of each of those commands that is not on
# PATH, one a line, each package once.
missing_tool_packages() {
    local tool
    for tool in "${!QUENFOLD_TOOL_PACKAGES[@]}"; do
        command -v "$tool" >/dev/null 2>&1 || echo "${QUENFOLD_TOOL_PACKAGES[$tool]}"
    done | LC_ALL=C sort -u
}

# The second toolchain of the test command: clang++ (or QUENFOLD_CLANG) with
# LLVM's standard library.
QUENFOLD_CLANG=${QUENFOLD_CLANG:-clang++}
QUENFOLD_CLANG_PACKAGES=(clang libc++-dev libc++abi-dev)
QUENFOLD_CLANG_FLAGS=-stdlib=libc++

# Prints why QUENFOLD_CLANG cannot build and run a C++20 program with libc++
# (nothing, and succeeds, when it can).
clang_libcxx_problem() {
    local work rc=0
    if ! command -v "$QUENFOLD_CLANG" >/dev/null 2>&1; then
        echo "no $QUENFOLD_CLANG on PATH"
        return 1
    fi
    work=$(mktemp -d "${TMPDIR:-/tmp}/quenfold-clang.XXXXXX")
    printf '#include <string>\nint main() { return std::string("ok").size() == 2 ? 0 : 1; }\n' \
        >"$work/probe.cpp"
    if ! "$QUENFOLD_CLANG" -std=c++20 $QUENFOLD_CLANG_FLAGS "$work/probe.cpp" -o "$work/probe" \
        >"$work/log" 2>&1; then
        echo "$QUENFOLD_CLANG $QUENFOLD_CLANG_FLAGS cannot build a program: $(grep -m 1 -E 'error' "$work/log" || head -n 1 "$work/log")"
        rc=1
    elif ! "$work/probe"; then
        echo "a program built by $QUENFOLD_CLANG $QUENFOLD_CLANG_FLAGS does not run (no libc++ runtime?)"
        rc=1
    fi
    rm -rf "$work"
    return "$rc"
}

# The fuzz target of numbers/ (tests/test_numbers_cpp.py) needs clang's libFuzzer, which
# Debian ships apart from clang (Debian 13's clang only recommends it).
QUENFOLD_FUZZER_PACKAGE=libclang-rt-dev

# Prints why QUENFOLD_CLANG cannot link a libFuzzer target (nothing, and succeeds, when it can).
clang_fuzzer_problem() {
    local work rc=0
    if ! command -v "$QUENFOLD_CLANG" >/dev/null 2>&1; then
        echo "no $QUENFOLD_CLANG on PATH"
        return 1
    fi
    work=$(mktemp -d "${TMPDIR:-/tmp}/quenfold-fuzzer.XXXXXX")
    printf '#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
' \
        >"$work/probe.cpp"
    if ! "$QUENFOLD_CLANG" -std=c++20 -fsanitize=fuzzer,address,undefined "$work/probe.cpp" \
        -o "$work/probe" >"$work/log" 2>&1; then
        echo "$QUENFOLD_CLANG cannot link -fsanitize=fuzzer: $(grep -m 1 -E 'error' "$work/log" || head -n 1 "$work/log")"
        rc=1
    fi
    rm -rf "$work"
    return "$rc"
}

# The reader of long decimals that keeps the wheel's symbols old enough for
# manylinux_2_17 is fast_float (header-only), from this Debian package.
QUENFOLD_FAST_FLOAT_PACKAGE=libfast-float-dev

# fast_float_probe: what configure would find of the fast_float headers, asked
# of configure's own lookup (cmake/fast_float.cmake, made by the small project
# scripts/fast-float-probe/ with the first cmake on PATH and the compiler,
# flags and CMAKE_PREFIX_PATH of the environment).  Prints two lines: the
# folder that holds fast_float/ (empty when none), then "usable" or why the
# build would not take them.
fast_float_probe() {
    local work
    work=$(mktemp -d "${TMPDIR:-/tmp}/quenfold-fast-float-probe.XXXXXX")
    if cmake -S "$QUENFOLD_ROOT/scripts/fast-float-probe" -B "$work" \
        "-DQUENFOLD_CMAKE_MINIMUM=$QUENFOLD_CMAKE_MINIMUM" >"$work/log" 2>&1; then
        cat "$work/fast_float.txt"
    else
        printf '\n%s\n' "the probe's configure failed: $(grep -m 1 -i 'error' "$work/log" ||
            head -n 1 "$work/log")"
    fi
    rm -rf "$work"
}

# fast_float_found: whether configure takes the fast_float headers; when not,
# prints why.
fast_float_found() {
    local folder verdict
    { IFS= read -r folder; IFS= read -r verdict; } < <(fast_float_probe)
    [[ $verdict == usable ]] && return 0
    printf '%s\n' "$verdict"
    return 1
}

# chosen_parser BUILD_DIR: the reader of long decimals that the last configure
# of the CMake build in BUILD_DIR chose (nothing when it chose none).
chosen_parser() {
    sed -n 's/^QUENFOLD_FLOAT_PARSER_CHOSEN:INTERNAL=//p' "$1/CMakeCache.txt" 2>/dev/null || true
}

# fast_float_headers: the verdict of fast_float_probe, then each header of the
# folder it found, with its hash.
fast_float_headers() {
    local folder verdict
    { IFS= read -r folder; IFS= read -r verdict; } < <(fast_float_probe)
    printf '%s\n' "$verdict"
    [[ -z $folder ]] || sha256sum "${folder%/}"/fast_float/*.h
}

# wheel_inputs PYTHON: what a wheel built from an sdist depends on besides the
# sdist, a line each: the interpreter PYTHON; the compiler that CMake takes
# (CXX, else c++), its version and a hash of the macros that it and its
# standard library define (which change with either); cmake; the fast_float
# headers that configure finds, which decide the reader of long decimals it
# picks; and the environment that steers a build.
wheel_inputs() {
    local python=$1 cxx=${CXX:-c++} path
    echo "python: $("$python" -c 'import sys; print(sys.version)')"
    path=$(command -v "$cxx") || path="$cxx (not found)"
    echo "compiler: $path -> $(readlink -f "$path"): $("$cxx" --version 2>&1 | head -n 1)"
    # shellcheck disable=SC2086 # the flags are words
    echo "compiler and library macros: $(printf '#include <version>\n' |
        "$cxx" -std=c++20 ${CXXFLAGS:-} -x c++ -E -dM - 2>&1 | LC_ALL=C sort | sha256sum | cut -c1-16)"
    echo "cmake: $(cmake --version 2>&1 | head -n 1)"
    echo "fast_float headers, as configure finds them:"
    fast_float_headers | sed 's/^/  /'
    env | grep -E '^(CXX|CXXFLAGS|CPPFLAGS|LDFLAGS|CMAKE_[A-Z_]+|SKBUILD_[A-Z_]+)=' | LC_ALL=C sort || true
}

# describe_toolchain BUILD_DIR: the compiler and C++ standard library that the
# CMake build in BUILD_DIR uses, as "g++ 12.2.0, libstdc++ 12", read from the
# macros they define, the reader of long decimals that its configure chose, and
# the cmake that configured it, with its version and path.
describe_toolchain() {
    local cache=$1/CMakeCache.txt compiler flags macros name library
    compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache" 2>/dev/null || true)
    [[ -n $compiler ]] || { echo "unknown (no CMake cache in $1)"; return 0; }
    flags=$(sed -n 's/^CMAKE_CXX_FLAGS:[A-Z]*=//p' "$cache")
    # shellcheck disable=SC2086 # the flags are words
    macros=$(printf '#include <version>\n' | "$compiler" -std=c++20 $flags -x c++ -E -dM - 2>/dev/null)
    # _quenfold_macro NAME: the value that the line "#define NAME VALUE" gives.
    _quenfold_macro() { awk -v name="$1" '$1 == "#define" && $2 == name { print $3 }' <<<"$macros"; }
    if [[ -n $(_quenfold_macro __clang__) ]]; then
        name="clang++ $(_quenfold_macro __clang_major__).$(_quenfold_macro __clang_minor__).$(_quenfold_macro __clang_patchlevel__)"
    elif [[ -n $(_quenfold_macro __GNUC__) ]]; then
        name="g++ $(_quenfold_macro __GNUC__).$(_quenfold_macro __GNUC_MINOR__).$(_quenfold_macro __GNUC_PATCHLEVEL__)"
    else
        name=$compiler
    fi
    local libcpp
    libcpp=$(_quenfold_macro _LIBCPP_VERSION)
    if [[ -n $libcpp ]]; then
        # MMmmm up to LLVM 15, MMmmpp from 16 on.
        library="libc++ $((libcpp >= 160000 ? libcpp / 10000 : libcpp / 1000))"
    elif [[ -n $(_quenfold_macro _GLIBCXX_RELEASE) ]]; then
        library="libstdc++ $(_quenfold_macro _GLIBCXX_RELEASE)"
    else
        library="an unknown C++ standard library"
    fi
    local parser cmake version part
    parser=$(chosen_parser "$1")
    # The cmake that configured the folder, as it recorded itself (a shim's
    # target, not the shim).
    cmake=$(sed -n 's/^CMAKE_COMMAND:INTERNAL=//p' "$cache")
    version=
    for part in MAJOR MINOR PATCH; do
        version+=${version:+.}$(sed -n "s/^CMAKE_CACHE_${part}_VERSION:INTERNAL=//p" "$cache")
    done
    echo "$name, $library${parser:+, long decimals read by $parser}${cmake:+, cmake $version ($cmake)}"
}

# pytest_closing LOG: pytest's closing line in LOG, its counts and time
# ("3273 passed, 4 skipped in 372.19s"), without the ='s; nothing when there is none.
pytest_closing() {
    grep -E '(passed|failed|error|skipped|deselected|no tests ran).* in [0-9.]+s' "$1" |
        tail -n 1 | sed -E 's/^=+ //; s/ =+$//' || true
}

# pip that prints errors (with the build's output when it fails) and nothing else.
venv_pip() {
    local venv=$1
    shift
    "$venv/bin/python" -m pip -qq --disable-pip-version-check "$@"
}

# install_group VENV GROUP: installs the dependency group GROUP of
# pyproject.toml into VENV, with a pip new enough to read such groups.
install_group() {
    local venv=$1 group=$2
    venv_pip "$venv" install "pip>=25.1" &&
        venv_pip "$venv" install --group "$QUENFOLD_ROOT/pyproject.toml:$group"
}

# prepare_venv VENV BUILD_DIR [GROUP]: makes VENV from QUENFOLD_PYTHON unless
# it is already there and was made from that same interpreter (otherwise VENV
# and the folder BUILD_DIR, which records the interpreter, are made anew), then
# installs the dependency group GROUP (default: dev, the build backend and the
# test tools) into it.
prepare_venv() {
    local venv=$1 build_dir=$2 group=${3:-dev}
    local identity='import sys; print(sys.base_prefix, sys.version)'
    if [[ -e $venv ]]; then
        if [[ $("$venv/bin/python" -c "$identity" 2>/dev/null) != "$("$QUENFOLD_PYTHON" -c "$identity")" ]]; then
            say "$venv was made from another interpreter: making it and $build_dir anew"
            rm -rf "$venv" "$build_dir"
        fi
    fi
    if [[ ! -e $venv ]]; then
        "$QUENFOLD_PYTHON" -m venv "$venv" || die "could not make the venv $venv"
    fi
    install_group "$venv" "$group" || die "could not install the group $group of pyproject.toml into $venv"
}

# build_install VENV BUILD_DIR [pip -C options...]: builds quenfold from the
# tree with warnings as errors and installs it into VENV.  BUILD_DIR is kept,
# so a rebuild compiles only what changed.  The compile jobs are
# CMAKE_BUILD_PARALLEL_LEVEL's (default: one per core).
build_install() {
    local venv=$1 build_dir=$2
    shift 2
    export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
    (cd "$QUENFOLD_ROOT" && venv_pip "$venv" install --no-build-isolation \
        "-Cbuild-dir=$build_dir" -Ccmake.define.QUENFOLD_WERROR=ON "$@" .)
}
