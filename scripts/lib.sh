# shellcheck shell=bash
# Helpers shared by the scripts; sourced, not run.
# The caller sets QUENFOLD_SCRIPT (its own name, for messages) first.

set -euo pipefail

QUENFOLD_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=find-python.sh
source "$QUENFOLD_ROOT/scripts/find-python.sh"

say() { printf '[%s] %s\n' "$QUENFOLD_SCRIPT" "$*"; }
die() {
    printf '[%s] error: %s\n' "$QUENFOLD_SCRIPT" "$*" >&2
    exit 1
}

# Prints the opening comment of the script $1 (its usage), without the "# ".
print_usage() { sed -n '2,/^[^#]*$/s/^# \{0,1\}//p' "$1"; }

# Seconds since $1 (an earlier $EPOCHREALTIME), one decimal.
seconds_since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }

# Sets QUENFOLD_PYTHON to the CPython 3.13 to build with, or stops.
find_python_or_die() {
    QUENFOLD_PYTHON=$(quenfold_find_python) || exit 1
    say "CPython: $QUENFOLD_PYTHON ($("$QUENFOLD_PYTHON" -c 'import platform; print(platform.python_version())'))"
}

_cmake_works() {
    local version
    version=$("$1" --version 2>/dev/null | awk 'NR == 1 { print $3 }') || return 1
    [[ -n $version ]] && printf '%s\n3.21\n' "$version" | sort -C -V -r
}

# The build runs the first cmake on PATH; when that one does not run or is
# older than 3.21 (a pyenv shim with no version selected, say), puts the folder
# of the first working one found on PATH or in /usr/bin in front of PATH.
ensure_cmake() {
    local first dir
    first=$(command -v cmake 2>/dev/null) || first=
    [[ -n $first ]] && _cmake_works "$first" && return 0
    local -a dirs
    IFS=: read -ra dirs <<<"$PATH"
    for dir in "${dirs[@]}" /usr/bin /usr/local/bin; do
        if [[ -x $dir/cmake ]] && _cmake_works "$dir/cmake"; then
            export PATH="$dir:$PATH"
            say "cmake: using $dir/cmake (${first:-no cmake on PATH} does not run or is older than 3.21)"
            return 0
        fi
    done
    die "no working cmake 3.21 or newer on PATH (Debian: apt-get install cmake)"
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
