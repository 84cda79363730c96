#!/bin/sh
# The Windows installer under wine64, in a Wine prefix of its own:
#   windows-installer-test.sh INSTALLER BUNDLE HOST_PROGRAM WORK_FOLDER
# A silent install puts exactly the built bundle into the 64-bit Common Files VST3 folder and
# registers it under Add/Remove Programs; the module loads from there in the host test program,
# processes audio and writes a freeze report that names functions; a second install over it
# succeeds; a silent uninstall removes the bundle, the uninstaller and the registration but
# none of the user's files; an installer that cannot write its target fails, says why and
# registers nothing.
set -eu
installer=$1 bundle=$(cd "$2" && pwd) host=$3 work=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
name=$(basename "$bundle" .vst3)
key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$name"

rm -rf "$work"
mkdir -p "$work"
export DARA_WINEPREFIX="$work/prefix"
wine() { "$root/tools/wine-run" "$@"; }
# Waits until every program of the prefix has ended (an uninstaller runs on from a copy).
settle() { WINEPREFIX="$DARA_WINEPREFIX" "$(command -v wineserver || echo /usr/lib/wine/wineserver)" -w; }
unix_path() { wine winepath -u "$1" 2>/dev/null | tr -d '\r'; }
windows_variable() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
fail() { echo "FAIL: $*"; exit 1; }
registered() { wine reg query "$key" >"$work/registry.txt" 2>&1; }

install_silently() {
    rc=0
    wine "$installer" /S || rc=$?
    settle
    return $rc
}

common_files=$(windows_variable CommonProgramFiles)   # 64-bit Common Files
installed_bundle="$common_files\\VST3\\$name.vst3"
target=$(unix_path "$installed_bundle")
appdata=$(unix_path "$(windows_variable APPDATA)")
temp=$(unix_path "$(windows_variable TEMP)")
echo "installing into $installed_bundle ($target)"

# What the user has made before: a preset, the editor's scale and a diagnostic log.
user_files="Zoda Vizad/$name/Presets/Mine.vevoduvori
Zoda Vizad/$name/ui-scale.txt
Zoda Vizad/diag/$name-1.log"
echo "$user_files" | while IFS= read -r file; do
    mkdir -p "$appdata/$(dirname "$file")"
    echo "made by the user" > "$appdata/$file"
done

echo "== silent install"
install_silently || fail "the installer failed (exit code $?)"
diff -r "$bundle" "$target" || fail "the installed bundle differs from the built one"
registered || fail "no uninstall entry $key"
cat "$work/registry.txt"
for value in "DisplayName.*$name" "DisplayVersion.*[0-9]\\.[0-9]" "Publisher.*Zoda Vizad" \
             "InstallLocation.*VST3\\\\$name\\.vst3" "EstimatedSize.*0x" "UninstallString.*Uninstall $name\\.exe"; do
    grep -q "$value" "$work/registry.txt" || fail "the uninstall entry lacks $value"
done
uninstaller=$(sed -n 's/.*UninstallString.*REG_SZ *"\(.*\)"\r*$/\1/p' "$work/registry.txt")

echo "== the installed module in the host: audio, and a freeze report from its own PDB"
sh "$root/tests/support/on-display.sh" 1280x1024x24 env DARA_WINE_DISPLAY=1 "$root/tools/wine-run" "$host" \
    "--plugin=$installed_bundle\\Contents\\x86_64-win\\$name.vst3" \
    --gtest_filter='VST3Module.ReportsItsIdentity:HostedPlugin.QuietAudioComesOutThroughTheCrossoverAllpassForAnyBlockSize:FreezeReportFromBundle.*' \
    || fail "the installed module failed in the host"
settle

echo "== install again over the installed copy"
install_silently || fail "installing over the installed copy failed (exit code $?)"
diff -r "$bundle" "$target" || fail "the bundle differs after the second install"
registered || fail "no uninstall entry after the second install"

echo "== silent uninstall"
wine "$uninstaller" /S || fail "the uninstaller failed"
settle
[ ! -e "$target" ] || fail "the bundle is still there: $(find "$target")"
[ ! -e "$(unix_path "$uninstaller")" ] || fail "the uninstaller is still there"
! registered || fail "the uninstall entry is still there"
echo "$user_files" | while IFS= read -r file; do
    [ -f "$appdata/$file" ] || fail "the uninstaller removed the user's $file"
done
ls "$appdata/Zoda Vizad/diag/"*.dmp >/dev/null || fail "the freeze report's minidump is gone"

echo "== a file stands where the bundle's folder must go"
mkdir -p "$(dirname "$target")"
echo "not a folder" > "$target"
chmod a-w "$target"
rm -f "$temp/$name-setup.log"
rc=0
install_silently || rc=$?
[ "$rc" -ne 0 ] || fail "the installer reported success"
[ -f "$target" ] || fail "the file in the way was replaced"
! registered || fail "a failed install registered itself"
grep -q "Cannot install" "$temp/$name-setup.log" || fail "the failed install said nothing"
echo "failed as it must, exit code $rc: $(cat "$temp/$name-setup.log")"
echo "PASS"
