#!/bin/sh
# Installs the plug-in bundles that sit beside this script:
#   ./install.sh            for this user: ~/.vst3 and ~/.lv2
#   ./install.sh --system   for every user: /usr/lib/vst3 and /usr/lib/lv2 (as root; a staged
#                           install puts them under $DESTDIR)
# A copy already installed there is replaced. Each bundle is first copied into a hidden
# folder beside its target and only then renamed into place, so a folder that cannot be
# written stops the install before any bundle has changed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
me=$(basename "$0")
vst3_bundles="Zodaziz.vst3"
lv2_bundles="Zodaziz.lv2 Zodaziz_Mono.lv2"

usage() {
    echo "usage: $me [--system]"
    echo "  installs $vst3_bundles and $lv2_bundles for this user (~/.vst3, ~/.lv2),"
    echo "  or with --system for every user (/usr/lib/vst3, /usr/lib/lv2)"
}

system=""
case "${1:-}" in
    "") ;;
    --system) system=1 ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
esac
[ $# -le 1 ] || { usage >&2; exit 2; }

if [ -n "$system" ]; then
    umask 022   # every user's hosts read what goes here, whatever the installing shell's umask
    vst3_dir="${DESTDIR:-}/usr/lib/vst3"
    lv2_dir="${DESTDIR:-}/usr/lib/lv2"
    # The system folders may hold the Debian package's copy, which only the package manager
    # may change.
    if [ -z "${DESTDIR:-}" ] && command -v dpkg-query >/dev/null 2>&1 &&
       owner=$(dpkg-query -S "$vst3_dir/Zodaziz.vst3" 2>/dev/null); then
        echo "$me: $vst3_dir/Zodaziz.vst3 belongs to the package ${owner%%:*}: use the package manager (apt remove ${owner%%:*}); nothing was installed" >&2
        exit 1
    fi
else
    [ -n "${HOME:-}" ] || { echo "$me: HOME is not set; nothing was installed" >&2; exit 1; }
    vst3_dir="$HOME/.vst3"
    lv2_dir="$HOME/.lv2"
fi

for bundle in $vst3_bundles $lv2_bundles; do
    [ -d "$here/$bundle" ] || { echo "$me: $here/$bundle is missing; nothing was installed" >&2; exit 1; }
done

# What this run has made, undone if it stops: the first folder it had to create on the way to
# each target, and each target's staging folder.
vst3_created="" lv2_created="" vst3_stage="" lv2_stage=""
undo() {
    for made in "$vst3_stage" "$lv2_stage" "$vst3_created" "$lv2_created"; do
        [ -z "$made" ] || rm -rf "$made" 2>/dev/null || true
    done
}
refuse() {
    undo
    echo "$me: cannot write to $1; nothing was installed" >&2
    exit 1
}

# The topmost folder that `mkdir -p DIR` would create, or nothing when DIR exists.
first_missing() {
    missing="" dir=$1
    while [ ! -e "$dir" ] && [ ! -L "$dir" ]; do
        missing=$dir
        dir=$(dirname "$dir")
    done
    printf '%s' "$missing"
}

# Stage: every copy is made before anything already installed is touched.
vst3_created=$(first_missing "$vst3_dir")
mkdir -p "$vst3_dir" && [ -d "$vst3_dir" ] || refuse "$vst3_dir"
vst3_stage="$vst3_dir/.zodaziz-install.$$"
mkdir "$vst3_stage" || { vst3_stage=""; refuse "$vst3_dir"; }

lv2_created=$(first_missing "$lv2_dir")
mkdir -p "$lv2_dir" && [ -d "$lv2_dir" ] || refuse "$lv2_dir"
lv2_stage="$lv2_dir/.zodaziz-install.$$"
mkdir "$lv2_stage" || { lv2_stage=""; refuse "$lv2_dir"; }

for bundle in $vst3_bundles; do
    cp -R "$here/$bundle" "$vst3_stage/" || refuse "$vst3_dir"
done
for bundle in $lv2_bundles; do
    cp -R "$here/$bundle" "$lv2_stage/" || refuse "$lv2_dir"
done

# Swap: an installed copy is moved into the staging folder and the new one renamed into
# place. These are renames within folders this run has just written to; should one still
# fail, every bundle swapped so far is put back as it was.
swap() {
    dir=$1 stage=$2 bundle=$3
    mkdir -p "$stage/old" || return 1
    if [ -e "$dir/$bundle" ] || [ -L "$dir/$bundle" ]; then
        mv "$dir/$bundle" "$stage/old/$bundle" || return 1
    fi
    mv "$stage/$bundle" "$dir/$bundle"
}
unswap() {
    dir=$1 stage=$2 bundle=$3
    if [ ! -e "$stage/$bundle" ]; then
        rm -rf "${dir:?}/$bundle"
    fi
    if [ -e "$stage/old/$bundle" ] || [ -L "$stage/old/$bundle" ]; then
        mv "$stage/old/$bundle" "$dir/$bundle"
    fi
}
put_back() {
    for bundle in $vst3_bundles; do unswap "$vst3_dir" "$vst3_stage" "$bundle" || true; done
    for bundle in $lv2_bundles; do unswap "$lv2_dir" "$lv2_stage" "$bundle" || true; done
}

for bundle in $vst3_bundles; do
    swap "$vst3_dir" "$vst3_stage" "$bundle" || { put_back; refuse "$vst3_dir"; }
done
for bundle in $lv2_bundles; do
    swap "$lv2_dir" "$lv2_stage" "$bundle" || { put_back; refuse "$lv2_dir"; }
done
rm -rf "$vst3_stage" "$lv2_stage"

for bundle in $vst3_bundles; do echo "installed $vst3_dir/$bundle"; done
for bundle in $lv2_bundles; do echo "installed $lv2_dir/$bundle"; done
