#!/bin/sh
# Gathers the release files into one folder with their checksums:
#   release.sh FOLDER FILE...
# The files an earlier run left in FOLDER go first, so no stale version stays listed. A FILE
# that was not built (the Windows installer of a machine that built only Linux) is left out,
# with a note; FOLDER/SHA256SUMS lists the others, for `sha256sum -c SHA256SUMS` there.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 FOLDER FILE..." >&2; exit 2; }
out=$1
shift

mkdir -p "$out"
find "$out" -maxdepth 1 -type f -exec rm -f {} +
copied=""
for file in "$@"; do
    if [ -f "$file" ]; then
        cp "$file" "$out/"
        copied=1
    else
        echo "$(basename "$0"): $file was not built; left out of the release" >&2
    fi
done
[ -n "$copied" ] || { echo "$(basename "$0"): none of the release files was built" >&2; exit 1; }

cd "$out"
set --
for file in *; do
    set -- "$@" "$file"
done
sha256sum -- "$@" > SHA256SUMS
