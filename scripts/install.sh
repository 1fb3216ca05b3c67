#!/usr/bin/env bash
# Builds quenfold (warnings as errors) into the venv .venv/ and shows it working.
# The CPython 3.13 used is the one scripts/find-python.sh finds (PYTHON=... picks one).
QUENFOLD_SCRIPT=install.sh
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$QUENFOLD_ROOT"

venv=.venv
build_dir=build/install

find_python_or_die
ensure_cmake
start=$EPOCHREALTIME
prepare_venv "$venv" "$build_dir"
say "building quenfold into $venv/ (build folder $build_dir/)"
build_install "$venv" "$build_dir" || die "the build failed (its output is above)"
say "built and installed in $(seconds_since "$start") s; calling it:"
"$venv/bin/python" -P scripts/demo.py || die "quenfold is installed but the demo failed"
say "done: quenfold $("$venv/bin/python" -c 'from importlib.metadata import version; print(version("quenfold"))') is installed in $venv/ (try $venv/bin/python -P scripts/demo.py)"
