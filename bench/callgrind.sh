#!/usr/bin/env bash
# Usage: bench/callgrind.sh FUNCTION [ARG ...] [--case LABEL] [--profile]
#
# Instructions per call of a quenfold function, its floor and its peer, under
# callgrind (see callgrind.py), with quenfold installed in a venv (see env.sh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QUENFOLD_SCRIPT=bench
# shellcheck source=../scripts/lib.sh
source "$root/scripts/lib.sh"
# Every other argument is the bench's own.
answer_help "$0" "$@"
command -v valgrind >/dev/null || { echo "callgrind.sh needs valgrind" >&2; exit 1; }
source "$root/bench/env.sh"
exec "$PY" "$root/bench/callgrind.py" "$@"
