#!/usr/bin/env bash
# Usage: bench/run.sh [--quick] [--json FILE] [--plot FILE.png] [--only NAME,...] [--net]
#                     [--no-typed] [--document] [--check] ...
#
# Runs the benchmark with quenfold installed in a venv (see env.sh); the options
# go to run.py (python3 bench/run.py --help lists them all).  It first installs
# into that venv the dependency group bench-columns (polars, pyarrow and pandas, the
# peers of the column forms) when they are missing, and with --plot or --document the
# group bench-plot (matplotlib).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QUENFOLD_SCRIPT=bench
# shellcheck source=../scripts/lib.sh
source "$root/scripts/lib.sh"
# Every other argument is the bench's own.
answer_help "$0" "$@"
source "$root/bench/env.sh"
if ! "$PY" -c 'import polars, pyarrow, pandas' 2>/dev/null; then
    echo "[bench] installing the dependency group bench-columns (polars, pyarrow, pandas) into the venv" >&2
    "$PY" -m pip install -q "pip>=25.1"
    "$PY" -m pip install -q --group "$root/pyproject.toml:bench-columns" ||
        echo "[bench] polars, pyarrow and pandas could not be installed: their columns stay empty" >&2
fi
for arg in "$@"; do
    if [[ $arg == --plot || $arg == --plot=* || $arg == --document ]] &&
        ! "$PY" -c 'import matplotlib' 2>/dev/null; then
        echo "[bench] installing the dependency group bench-plot (matplotlib) for --plot" >&2
        "$PY" -m pip install -q "pip>=25.1"
        "$PY" -m pip install -q --group "$root/pyproject.toml:bench-plot"
    fi
done
exec "$PY" "$root/bench/run.py" "$@"
