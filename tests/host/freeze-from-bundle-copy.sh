#!/bin/sh
# Loads a Windows module from a copy of its bundle, as on a machine without the build tree,
# and runs the host's freeze-report test on it under Wine with a virtual display:
#   freeze-from-bundle-copy.sh BUNDLE BUILD_TREE_PDB HOST_PROGRAM WORK_FOLDER
# The build tree's PDB is moved aside for the run (and put back after), so the report's
# names can only come from the PDB inside the bundle.
set -eu
bundle=$(cd "$1" && pwd) full_pdb=$2 host=$3 work=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
name=$(basename "$bundle" .vst3)

rm -rf "$work"
mkdir -p "$work"
cp -r "$bundle" "$work/"
[ -f "$work/$name.vst3/Contents/x86_64-win/$name.pdb" ] || { echo "the bundle carries no $name.pdb"; exit 1; }

hidden="$full_pdb.hidden-for-test"
mv "$full_pdb" "$hidden"
trap 'if [ -f "$hidden" ]; then mv "$hidden" "$full_pdb"; fi' EXIT
trap 'exit 1' INT TERM

cd "$work"
sh "$root/tests/support/on-display.sh" 1280x1024x24 env DARA_WINE_DISPLAY=1 "$root/tools/wine-run" "$host" \
    "--plugin=$work/$name.vst3/Contents/x86_64-win/$name.vst3" --gtest_filter='FreezeReportFromBundle.*'
