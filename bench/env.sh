# Sourced by run.sh and callgrind.sh, after scripts/lib.sh: sets PY to a Python that has quenfold installed.
# Reuses the checkout's .venv (or $QUENFOLD_VENV) when quenfold imports there; otherwise makes
# the venv with the CPython 3.13 that scripts/find-python.sh finds (PYTHON=... picks one) and
# builds and installs the checkout into it.
# QUENFOLD_REINSTALL=1 rebuilds and reinstalls, after a change to the C++ sources.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
venv=${QUENFOLD_VENV:-$root/.venv}
PY=$venv/bin/python
if [[ ! -x $PY ]]; then
    base=$(quenfold_find_python) || exit 1
    "$base" -m venv "$venv"
fi
# -P keeps the working directory off sys.path, so the source tree cannot stand in for the package.
if [[ ${QUENFOLD_REINSTALL:-0} == 1 ]] ||
    ! "$PY" -P -c 'import quenfold.Glyphwork, quenfold.Transmute' 2>/dev/null; then
    echo "[bench] installing quenfold from $root into $venv" >&2
    install_group "$venv" build
    # Unstripped, so that callgrind.sh --profile can name the library's functions.
    "$PY" -m pip install -q --no-build-isolation -Cbuild-dir="$root/build/cmake-bench" \
        -Cinstall.strip=false "$root"
fi
# fastnumbers, the second peer of the number functions: the dependency group bench.
if ! "$PY" -c 'import fastnumbers' 2>/dev/null; then
    echo "[bench] installing the dependency group bench (fastnumbers) into $venv" >&2
    "$PY" -m pip install -q "pip>=25.1" && "$PY" -m pip install -q --group "$root/pyproject.toml:bench" ||
        echo "[bench] fastnumbers could not be installed: its columns stay empty" >&2
fi
