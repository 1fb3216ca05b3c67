#!/usr/bin/env bash
# Usage: scripts/install.sh
# The CPython 3.13 used is the one scripts/find-python.sh finds (PYTHON=... picks one);
# CMAKE_BUILD_PARALLEL_LEVEL sets the compile jobs (default: one per core).
#
# Builds quenfold (warnings as errors) into the venv .venv/, names the cmake, the
# compiler, the standard library and the reader of long decimals it was built with,
# and shows it working.
QUENFOLD_SCRIPT=install.sh
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$QUENFOLD_ROOT"

case ${1:-} in
    -h | --help) print_usage "$0"; exit 0 ;;
    "") ;;
    *) die "unknown argument '$1' (scripts/install.sh takes none; see --help)" ;;
esac

venv=.venv
build_dir=build/install

find_python_or_die
ensure_cxx
ensure_cmake
start=$EPOCHREALTIME
prepare_venv "$venv" "$build_dir"
say "building quenfold into $venv/ (build folder $build_dir/)"
build_install "$venv" "$build_dir" || die "the build failed (its output is above)"
say "built and installed in $(seconds_since "$start") s with $(describe_toolchain "$build_dir")"
parser=$(chosen_parser "$build_dir")
if [[ $parser != fast_float ]]; then
    say "note: long decimals are read by ${parser:-an unknown reader}, as the fast_float headers were" \
        "not found (Debian: apt-get install $QUENFOLD_FAST_FLOAT_PACKAGE); scripts/test.sh's dist run needs them"
fi
say "calling it:"
"$venv/bin/python" -P scripts/demo.py || die "quenfold is installed but the demo failed"
say "done: quenfold $("$venv/bin/python" -c 'from importlib.metadata import version; print(version("quenfold"))') is installed in $venv/ (try $venv/bin/python -P scripts/demo.py)"
