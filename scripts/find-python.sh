#!/usr/bin/env bash
# Finds the CPython 3.13 that quenfold is built with and tested under.
#
# Order: $PYTHON if set (then nothing else is tried), python3.13 on PATH,
# ${PYENV_ROOT:-$HOME/.pyenv}/versions/3.13*/bin/python3.13 (newest first),
# /usr/bin/python3.13.  A candidate counts only if it runs and reports CPython
# 3.13; one that fails to run (a pyenv shim without a selected version, say) is
# skipped silently.  The chosen one must also have the venv module (with
# ensurepip) and the C headers (Python.h in sysconfig's include dir).
#
# Run it to print the interpreter's path; or source it and call
# quenfold_find_python, which prints the path and returns 0, or explains on
# stderr and returns 1.

# Prints "ok PATH" (PATH: the interpreter's own executable, so a name or a
# shim becomes a real path), or what it lacks; prints nothing for a candidate
# that does not run or is not CPython 3.13.
_quenfold_probe_python() {
    timeout 60 "$1" -I -c '
import os, sys, sysconfig
if sys.implementation.name != "cpython" or sys.version_info[:2] != (3, 13):
    sys.exit(1)
missing = []
try:
    import venv, ensurepip
    ensurepip.version()
except Exception:
    missing.append("the venv module with ensurepip (Debian: apt-get install python3.13-venv)")
include = sysconfig.get_path("include") or ""
if not os.path.isfile(os.path.join(include, "Python.h")):
    missing.append(f"the C headers: no Python.h in {include!r} (Debian: apt-get install python3.13-dev)")
print("ok " + sys.executable if not missing else "lacks " + "; ".join(missing))
' 2>/dev/null
}

# Prints the candidates in search order, one per line (PYTHON excluded).
_quenfold_python_candidates() {
    local found pyenv_root
    found=$(command -v python3.13 2>/dev/null) && printf '%s\n' "$found"
    pyenv_root=${PYENV_ROOT:-$HOME/.pyenv}
    if [[ -d $pyenv_root/versions ]]; then
        # Newest first: version-aware sort of the folder names, reversed.
        find "$pyenv_root/versions" -mindepth 1 -maxdepth 1 -name '3.13*' -printf '%f\n' \
            2>/dev/null | sort -rV | while read -r version; do
            [[ -x $pyenv_root/versions/$version/bin/python3.13 ]] &&
                printf '%s\n' "$pyenv_root/versions/$version/bin/python3.13"
        done
    fi
    [[ -x /usr/bin/python3.13 ]] && printf '%s\n' /usr/bin/python3.13
    return 0
}

quenfold_find_python() {
    local verdict candidate
    local -a lacking=()
    if [[ -n ${PYTHON:-} ]]; then
        verdict=$(_quenfold_probe_python "$PYTHON")
        if [[ $verdict == "ok "* ]]; then
            printf '%s\n' "${verdict#ok }"
            return 0
        elif [[ -n $verdict ]]; then
            echo "error: PYTHON=$PYTHON is CPython 3.13 but $verdict" >&2
        else
            echo "error: PYTHON=$PYTHON does not run as CPython 3.13." >&2
            echo "Set PYTHON to the path of a CPython 3.13 interpreter, or unset it to search" \
                "python3.13 on PATH, ${PYENV_ROOT:-$HOME/.pyenv}/versions/3.13*/bin and /usr/bin." >&2
        fi
        return 1
    fi
    while read -r candidate; do
        verdict=$(_quenfold_probe_python "$candidate")
        if [[ $verdict == "ok "* ]]; then
            printf '%s\n' "${verdict#ok }"
            return 0
        elif [[ -n $verdict ]]; then
            lacking+=("$candidate $verdict")
        fi
    done < <(_quenfold_python_candidates)
    if ((${#lacking[@]})); then
        echo "error: no usable CPython 3.13: each one found lacks something:" >&2
        printf '  %s\n' "${lacking[@]}" >&2
    else
        echo "error: no CPython 3.13 found. Searched, in this order:" >&2
        echo "  python3.13 on PATH (one that fails to run, such as a pyenv shim, does not count)" >&2
        echo "  ${PYENV_ROOT:-$HOME/.pyenv}/versions/3.13*/bin/python3.13" >&2
        echo "  /usr/bin/python3.13" >&2
    fi
    echo "Install CPython 3.13 with its venv module and headers, or set PYTHON=/path/to/python3.13." >&2
    return 1
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    quenfold_find_python
fi
