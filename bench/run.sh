#!/usr/bin/env bash
# Usage: bench/run.sh [--quick] [--json FILE] [--plot FILE.png] [--only NAME,...] [--net]
#                     [--document] [--check] ...
#
# Runs the benchmark with quenfold installed in a venv (see env.sh); the options
# go to run.py (python3 bench/run.py --help lists them all).  With --plot or
# --document it first installs the dependency group bench-plot (matplotlib) into
# that venv.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QUENFOLD_SCRIPT=bench
# shellcheck source=../scripts/lib.sh
source "$root/scripts/lib.sh"
# Every other argument is the bench's own.
answer_help "$0" "$@"
source "$root/bench/env.sh"
for arg in "$@"; do
    if [[ $arg == --plot || $arg == --plot=* || $arg == --document ]] &&
        ! "$PY" -c 'import matplotlib' 2>/dev/null; then
        echo "[bench] installing the dependency group bench-plot (matplotlib) for --plot" >&2
        "$PY" -m pip install -q "pip>=25.1"
        "$PY" -m pip install -q --group "$root/pyproject.toml:bench-plot"
    fi
done
exec "$PY" "$root/bench/run.py" "$@"
