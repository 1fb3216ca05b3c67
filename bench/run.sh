#!/usr/bin/env bash
# Runs the benchmark with quenfold installed in a venv (see env.sh); options go to run.py.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
exec "$PY" "$root/bench/run.py" "$@"
