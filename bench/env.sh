# Sourced by run.sh and callgrind.sh: sets PY to a Python that has quenfold installed.
# Reuses the checkout's .venv (or $QUENFOLD_VENV) when quenfold imports there; otherwise makes
# the venv with $PYTHON (default python3.13) and builds and installs the checkout into it.
# QUENFOLD_REINSTALL=1 rebuilds and reinstalls, after a change to the C++ sources.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
venv=${QUENFOLD_VENV:-$root/.venv}
PY=$venv/bin/python
if [[ ! -x $PY ]]; then
    base=${PYTHON:-}
    if [[ -z $base ]]; then
        # A pyenv shim exists even where no 3.13 is selected; ask pyenv for one then.
        for candidate in python3.13 "$(pyenv root 2>/dev/null)"/versions/3.13*/bin/python3.13; do
            if "$candidate" -c '' 2>/dev/null; then base=$candidate; break; fi
        done
    fi
    [[ -n $base ]] || { echo "no python3.13 found; set PYTHON" >&2; exit 1; }
    "$base" -m venv "$venv"
fi
# -P keeps the working directory off sys.path, so the source tree cannot stand in for the package.
if [[ ${QUENFOLD_REINSTALL:-0} == 1 ]] ||
    ! "$PY" -P -c 'import quenfold.Glyphwork, quenfold.Transmute' 2>/dev/null; then
    echo "installing quenfold from $root into $venv" >&2
    "$PY" -m pip install -q scikit-build-core
    # Unstripped, so that callgrind.sh --profile can name the library's functions.
    "$PY" -m pip install -q --no-build-isolation -Cbuild-dir="$root/build/cmake-bench" \
        -Cinstall.strip=false "$root"
fi
