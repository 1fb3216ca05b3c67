#!/usr/bin/env bash
# Usage: scripts/format.sh [--check]
#
# Formats the C++ sources with the project's .clang-format, or with --check
# fails when a file is not formatted.  clang-format comes from PyPI, pinned, so
# every machine formats alike.
QUENFOLD_SCRIPT=format.sh
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$QUENFOLD_ROOT"

case ${1:-} in
    -h | --help) print_usage "$0"; exit 0 ;;
    "" | --check) ;;
    *) die "unknown argument '$1' (see --help)" ;;
esac

version=23.1.5
venv=build/format-venv
if [[ ! -x $venv/bin/clang-format ]] || [[ $("$venv/bin/clang-format" --version) != *"$version"* ]]; then
    find_python_or_die
    "$QUENFOLD_PYTHON" -m venv "$venv" || die "could not make the venv $venv"
    venv_pip "$venv" install "clang-format==$version" || die "could not install clang-format"
fi
mapfile -t sources < <(git ls-files '*.cpp' '*.hpp')
if [[ ${1:-} == --check ]]; then
    "$venv/bin/clang-format" --dry-run -Werror "${sources[@]}" ||
        die "these sources are not formatted: run scripts/format.sh"
    say "all ${#sources[@]} C++ sources are formatted"
else
    "$venv/bin/clang-format" -i "${sources[@]}"
fi
