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

# The sources are the tracked ones: without git or a clone there is no list, and
# a check of no file would pass whatever the sources hold.
command -v git >/dev/null 2>&1 ||
    die "git is needed to list the C++ sources (Debian: apt-get install git)"
listing=$(git ls-files '*.cpp' '*.hpp' 2>&1) ||
    die "the C++ sources are listed by git, which says: $listing (is $QUENFOLD_ROOT a clone?)"
mapfile -t sources <<<"$listing"
[[ -n $listing ]] || die "git lists no C++ sources in $QUENFOLD_ROOT"

version=23.1.5
venv=build/format-venv
if [[ ! -x $venv/bin/clang-format ]] || [[ $("$venv/bin/clang-format" --version) != *"$version"* ]]; then
    find_python_or_die
    "$QUENFOLD_PYTHON" -m venv "$venv" || die "could not make the venv $venv"
    venv_pip "$venv" install "clang-format==$version" || die "could not install clang-format"
fi
if [[ ${1:-} == --check ]]; then
    "$venv/bin/clang-format" --dry-run -Werror "${sources[@]}" ||
        die "these sources are not formatted: run scripts/format.sh"
    say "all ${#sources[@]} C++ sources are formatted"
else
    "$venv/bin/clang-format" -i "${sources[@]}"
fi
