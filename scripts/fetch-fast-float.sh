#!/usr/bin/env bash
# Usage: scripts/fetch-fast-float.sh PREFIX
# QUENFOLD_FAST_FLOAT_DEB=FILE takes that copy of the package; otherwise
# QUENFOLD_DEBIAN_MIRROR=URL names the Debian mirror (the folder holding pool/)
# to download it from.  Either way it must have the pinned SHA-256.
#
# Puts the fast_float headers that the test command builds with, those of Debian's
# package libfast-float-dev 3.9.0-1, into PREFIX/include/fast_float/, where
# configure finds them (PREFIX a system prefix, or on CMAKE_PREFIX_PATH).  For
# the builds whose system brings no such package: the release wheels of
# [tool.cibuildwheel] in pyproject.toml, whose environment names the mirror.
# The package's SHA-256 is checked before it is opened; only its headers are
# taken, and nothing in it is run.  Needs curl (for a download), ar, tar with
# xz, and sha256sum or shasum: a missing one is named before anything is done.
QUENFOLD_SCRIPT=fetch-fast-float.sh
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

case ${1:-} in
    -h | --help) print_usage "$0"; exit 0 ;;
    "") die "name the prefix to put the headers under (see --help)" ;;
esac
prefix=$1

# The package, pinned by its name and version and checked by its hash (the
# one Debian's package index gives for it).
deb=libfast-float-dev_3.9.0-1_amd64.deb
pool_path=pool/main/f/fast-float/$deb
sha256=2ec2a50472c2e99e3b5fdc776c2dca645ca760bac24c6624cc2a220db1b7d16d

[[ -n ${QUENFOLD_FAST_FLOAT_DEB:-}${QUENFOLD_DEBIAN_MIRROR:-} ]] ||
    die "give QUENFOLD_FAST_FLOAT_DEB (a copy of $deb) or QUENFOLD_DEBIAN_MIRROR" \
        "(a Debian mirror, which holds $pool_path)"

# What it runs, each with the Debian package that brings it, looked for first,
# so that a missing one is named before anything is fetched or made.
needed=(ar:binutils tar:tar xz:xz-utils)
[[ -n ${QUENFOLD_FAST_FLOAT_DEB:-} ]] || needed+=(curl:curl)
lacking=()
for pair in "${needed[@]}"; do
    command -v "${pair%%:*}" >/dev/null || lacking+=("${pair%%:*} (Debian: apt-get install ${pair#*:})")
done
command -v sha256sum >/dev/null || command -v shasum >/dev/null ||
    lacking+=("sha256sum or shasum (Debian: apt-get install coreutils)")
((${#lacking[@]} == 0)) || die "needs, and does not find on PATH: ${lacking[*]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/quenfold-fast-float.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [[ -n ${QUENFOLD_FAST_FLOAT_DEB:-} ]]; then
    cp "$QUENFOLD_FAST_FLOAT_DEB" "$work/$deb" || die "cannot read $QUENFOLD_FAST_FLOAT_DEB"
else
    url=${QUENFOLD_DEBIAN_MIRROR%/}/$pool_path
    say "downloading $url"
    curl -fsSL --retry 3 -o "$work/$deb" "$url" || die "could not download $url"
fi
if command -v sha256sum >/dev/null; then
    digest=$(sha256sum <"$work/$deb")
else
    digest=$(shasum -a 256 <"$work/$deb")
fi
[[ ${digest%% *} == "$sha256" ]] ||
    die "$deb has the SHA-256 ${digest%% *}, not $sha256: not used"

# A .deb is an ar archive whose member data.tar.xz holds the files.
(cd "$work" && ar x "$deb" data.tar.xz) || die "$deb holds no data.tar.xz"
mkdir -p "$work/data" "$prefix/include"
tar -xJf "$work/data.tar.xz" -C "$work/data" ./usr/include/fast_float ||
    die "$deb holds no usr/include/fast_float"
rm -rf "$prefix/include/fast_float"
cp -R "$work/data/usr/include/fast_float" "$prefix/include/"
say "the fast_float headers of $deb are in $prefix/include/fast_float"
