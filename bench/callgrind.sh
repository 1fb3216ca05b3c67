#!/usr/bin/env bash
# Instructions per call of a quenfold function, its floor and its peer, under callgrind:
#   bench/callgrind.sh FUNCTION [ARG ...] [--profile]     (see callgrind.py)
set -euo pipefail
command -v valgrind >/dev/null || { echo "callgrind.sh needs valgrind" >&2; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
exec "$PY" "$root/bench/callgrind.py" "$@"
