#!/usr/bin/env bash
# Usage: scripts/find-python.sh     prints the interpreter's path (PYTHON=... checks that one)
#
# Finds the CPython 3.13 that quenfold is built with and tested under.
#
# Order: $PYTHON if set (then nothing else is tried), python3.13 on PATH,
# ${PYENV_ROOT:-$HOME/.pyenv}/versions/3.13*/bin/python3.13 (newest first),
# /usr/bin/python3.13.  A candidate counts only if it runs and reports CPython
# 3.13; one that fails to run (a pyenv shim without a selected version, say) is
# skipped silently.  The chosen one must also have what the test command
# needs of it: the venv module with ensurepip, the C headers (Python.h in
# sysconfig's include dir), and the modules sqlite3 (the stub check), ctypes
# (the tests call the C API), ssl (pip reaches PyPI) and zlib (ensurepip).
# One that lacks any is refused, with each missing part named.
#
# Every script finds its interpreter here: it sources this file and calls
# quenfold_find_python, which prints the path and returns 0, or explains on
# stderr and returns 1.  The messages carry the prefix [$QUENFOLD_SCRIPT] of
# the script that asks (lib.sh sets it).

# Prints "ok PATH" (PATH: the interpreter's own executable, so a name or a
# shim becomes a real path), "lacks WHAT" for a CPython 3.13 that lacks
# something, "other NAME VERSION" for another Python (CPython 3.11.7, say);
# prints nothing for a candidate that does not run as Python at all.
_quenfold_probe_python() {
    timeout 60 "$1" -I -c '
import os, platform, sys, sysconfig
if sys.implementation.name != "cpython" or sys.version_info[:2] != (3, 13):
    print("other", platform.python_implementation(), platform.python_version())
    sys.exit()
missing = []
try:
    import venv, ensurepip
    ensurepip.version()
except Exception:
    missing.append("the venv module with ensurepip (Debian: apt-get install python3.13-venv)")
include = sysconfig.get_paths()["include"]
if not os.path.isfile(os.path.join(include, "Python.h")):
    missing.append(f"the C headers: no Python.h in {include!r} (Debian: apt-get install python3.13-dev)")
# Debian'"'"'s python3.13 has these modules; a CPython built from source has each
# only when its library'"'"'s headers were there at its configure.
for module, package in [("sqlite3", "libsqlite3-dev"), ("ctypes", "libffi-dev"),
                        ("ssl", "libssl-dev"), ("zlib", "zlib1g-dev")]:
    try:
        __import__(module)
    except ImportError:
        missing.append(f"the module {module} (built from source: {package} before its configure)")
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

# One line on stderr with the asking script's prefix, as its other lines have.
_quenfold_python_error() { printf '[%s] %s\n' "${QUENFOLD_SCRIPT:-find-python.sh}" "$*" >&2; }

quenfold_find_python() {
    local verdict candidate
    local -a lacking=()
    if [[ -n ${PYTHON:-} ]]; then
        verdict=$(_quenfold_probe_python "$PYTHON")
        if [[ $verdict == "ok "* ]]; then
            printf '%s\n' "${verdict#ok }"
            return 0
        elif [[ $verdict == "lacks "* ]]; then
            _quenfold_python_error "error: PYTHON=$PYTHON is CPython 3.13 but $verdict"
        elif [[ $verdict == "other "* ]]; then
            _quenfold_python_error "error: PYTHON=$PYTHON is ${verdict#other }, not CPython 3.13."
        else
            _quenfold_python_error "error: PYTHON=$PYTHON does not run as Python."
        fi
        _quenfold_python_error "Set PYTHON to the path of a CPython 3.13 interpreter, or unset it" \
            "to search python3.13 on PATH, ${PYENV_ROOT:-$HOME/.pyenv}/versions/3.13*/bin and /usr/bin."
        return 1
    fi
    while read -r candidate; do
        verdict=$(_quenfold_probe_python "$candidate")
        if [[ $verdict == "ok "* ]]; then
            printf '%s\n' "${verdict#ok }"
            return 0
        elif [[ $verdict == "lacks "* ]]; then
            lacking+=("$candidate $verdict")
        fi
    done < <(_quenfold_python_candidates | awk '!seen[$0]++')  # each once
    if ((${#lacking[@]})); then
        _quenfold_python_error "error: no usable CPython 3.13: each one found lacks something:"
        printf '  %s\n' "${lacking[@]}" >&2
    else
        _quenfold_python_error "error: no CPython 3.13 found. Searched, in this order:"
        echo "  python3.13 on PATH (one that fails to run, such as a pyenv shim, does not count)" >&2
        echo "  ${PYENV_ROOT:-$HOME/.pyenv}/versions/3.13*/bin/python3.13" >&2
        echo "  /usr/bin/python3.13" >&2
    fi
    _quenfold_python_error "Install CPython 3.13 with its venv module and headers," \
        "or set PYTHON=/path/to/python3.13."
    return 1
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    QUENFOLD_SCRIPT=find-python.sh
    # shellcheck source=lib.sh
    source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
    case ${1:-} in
        -h | --help) print_usage "$0" ;;
        "") quenfold_find_python || exit 1 ;;
        *) _quenfold_python_error "error: unknown argument '$1' (see --help)"; exit 2 ;;
    esac
fi
