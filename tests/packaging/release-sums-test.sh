#!/bin/sh
# The release folder and its SHA256SUMS, from small stand-in files:
#   release-sums-test.sh RELEASE_SCRIPT WORK_FOLDER
# With every file built, SHA256SUMS lists all three and checks out; on a machine that did not
# build the Windows installer it lists what exists, says what it left out, and lists no
# earlier run's files; with nothing built it fails.
set -eu
release=$1 work=$2
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work"
built="$work/built files"
out="$work/release folder"
mkdir -p "$built"
printf 'installer' > "$built/Zodaziz-9.9.9-win64-setup.exe"
printf 'deb' > "$built/zodaziz_9.9.9_amd64.deb"
printf 'tarball' > "$built/Zodaziz-9.9.9-linux-x86_64.tar.gz"
set -- "$built/Zodaziz-9.9.9-win64-setup.exe" "$built/zodaziz_9.9.9_amd64.deb" "$built/Zodaziz-9.9.9-linux-x86_64.tar.gz"

# listed: the names SHA256SUMS lists, sorted, on one line; the folder must check out.
listed() {
    (cd "$out" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not check out"
    sed 's/^[0-9a-f]\{64\}  //' "$out/SHA256SUMS" | LC_ALL=C sort | tr '\n' ' '
}

echo "== every file built"
sh "$release" "$out" "$@" || fail "the release failed"
[ "$(listed)" = "Zodaziz-9.9.9-linux-x86_64.tar.gz Zodaziz-9.9.9-win64-setup.exe zodaziz_9.9.9_amd64.deb " ] \
    || fail "SHA256SUMS lists $(listed)"
grep -q "^$(printf 'deb' | sha256sum | cut -d' ' -f1)  zodaziz_9.9.9_amd64.deb$" "$out/SHA256SUMS" \
    || fail "the .deb's checksum is not its contents': $(cat "$out/SHA256SUMS")"

echo "== no Windows installer, and an earlier run's files in the folder"
rm "$built/Zodaziz-9.9.9-win64-setup.exe"
echo old > "$out/zodaziz_9.9.8_amd64.deb"
sh "$release" "$out" "$@" 2>"$work/notes.txt" || fail "the release failed without the installer"
[ "$(listed)" = "Zodaziz-9.9.9-linux-x86_64.tar.gz zodaziz_9.9.9_amd64.deb " ] || fail "SHA256SUMS lists $(listed)"
[ "$(LC_ALL=C ls "$out" | tr '\n' ' ')" = "SHA256SUMS Zodaziz-9.9.9-linux-x86_64.tar.gz zodaziz_9.9.9_amd64.deb " ] \
    || fail "the folder holds $(ls "$out")"
grep -q "win64-setup.exe was not built" "$work/notes.txt" || fail "the missing installer went unmentioned"

echo "== nothing built"
rm "$built"/*
rc=0
sh "$release" "$out" "$@" 2>/dev/null || rc=$?
[ "$rc" -ne 0 ] || fail "a release of nothing succeeded"
echo "PASS"
