#!/bin/sh
# Removes the plug-in bundles that install.sh installed:
#   ./uninstall.sh            from this user's ~/.vst3 and ~/.lv2
#   ./uninstall.sh --system   from /usr/lib/vst3 and /usr/lib/lv2 (under $DESTDIR when set)
# The folders themselves, other plug-ins and the user's presets, editor scale and logs (under
# ~/.config/Zoda Vizad) stay. Every bundle is first moved aside within its folder; only when
# all could be moved are they deleted, so a folder that cannot be written leaves every bundle
# in place.
set -eu
me=$(basename "$0")
vst3_bundles="Zodaziz.vst3"
lv2_bundles="Zodaziz.lv2 Zodaziz_Mono.lv2"

usage() {
    echo "usage: $me [--system]"
    echo "  removes $vst3_bundles and $lv2_bundles from this user's ~/.vst3 and ~/.lv2,"
    echo "  or with --system from /usr/lib/vst3 and /usr/lib/lv2"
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
    vst3_dir="${DESTDIR:-}/usr/lib/vst3"
    lv2_dir="${DESTDIR:-}/usr/lib/lv2"
    # The system folders may hold the Debian package's copy, which only the package manager
    # may change.
    if [ -z "${DESTDIR:-}" ] && command -v dpkg-query >/dev/null 2>&1 &&
       owner=$(dpkg-query -S "$vst3_dir/Zodaziz.vst3" 2>/dev/null); then
        echo "$me: $vst3_dir/Zodaziz.vst3 belongs to the package ${owner%%:*}: use the package manager (apt remove ${owner%%:*}); nothing was removed" >&2
        exit 1
    fi
else
    [ -n "${HOME:-}" ] || { echo "$me: HOME is not set; nothing was removed" >&2; exit 1; }
    vst3_dir="$HOME/.vst3"
    lv2_dir="$HOME/.lv2"
fi

installed() { [ -e "$1" ] || [ -L "$1" ]; }

# Each folder's bundles go into a hidden folder of its own, made only when there is something
# to remove.
vst3_aside="$vst3_dir/.zodaziz-uninstall.$$"
lv2_aside="$lv2_dir/.zodaziz-uninstall.$$"
put_back() {
    for bundle in $vst3_bundles; do
        ! installed "$vst3_aside/$bundle" || mv "$vst3_aside/$bundle" "$vst3_dir/$bundle" || true
    done
    for bundle in $lv2_bundles; do
        ! installed "$lv2_aside/$bundle" || mv "$lv2_aside/$bundle" "$lv2_dir/$bundle" || true
    done
    rmdir "$vst3_aside" "$lv2_aside" 2>/dev/null || true
}
refuse() {
    put_back
    echo "$me: cannot write to $1; nothing was removed" >&2
    exit 1
}
move_aside() {
    dir=$1 aside=$2 bundle=$3
    installed "$dir/$bundle" || return 0
    if [ ! -d "$aside" ]; then
        mkdir "$aside" || return 1
    fi
    mv "$dir/$bundle" "$aside/$bundle"
}

for bundle in $vst3_bundles; do
    move_aside "$vst3_dir" "$vst3_aside" "$bundle" || refuse "$vst3_dir"
done
for bundle in $lv2_bundles; do
    move_aside "$lv2_dir" "$lv2_aside" "$bundle" || refuse "$lv2_dir"
done

removed=""
for aside in "$vst3_aside" "$lv2_aside"; do
    [ -d "$aside" ] || continue
    for bundle in $vst3_bundles $lv2_bundles; do
        if installed "$aside/$bundle"; then
            echo "removed $(dirname "$aside")/$bundle"
            removed=1
        fi
    done
    rm -rf "$aside"
done
[ -n "$removed" ] || echo "$me: nothing to remove in $vst3_dir or $lv2_dir"
