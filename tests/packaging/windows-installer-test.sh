#!/bin/sh
# The Windows installer under wine64, in a Wine prefix of its own:
#   windows-installer-test.sh INSTALLER BUNDLE HOST_PROGRAM RENDERER WORK_FOLDER
# A silent install puts exactly the built bundle into the 64-bit Common Files VST3 folder and
# the renderer into the product's folder under Program Files, leaves PATH alone and registers
# the install under Add/Remove Programs; the module loads from there in the host test program,
# processes audio and writes a freeze report that names functions; the installed renderer
# renders a file exactly as the build tree's RENDERER does. A second install over it, with
# /ADDTOPATH, appends the renderer's folder to the system's PATH, and a new process finds the
# renderer by its name (Wine hands a new process only the first 1011 characters of PATH, so
# this PATH is Wine's own; the helper's test holds long ones). A
# silent uninstall removes the bundle, the renderer, the uninstaller, the registration and
# the PATH entry, leaving PATH byte for byte as it was, but none of the user's files; an
# installer that cannot write its target fails, says why and registers nothing.
set -eu
installer=$1 bundle=$(cd "$2" && pwd) host=$3 work=$5
built_renderer=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")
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
environment_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
system_path() { wine reg query "$environment_key" /v Path 2>/dev/null | tr -d '\r'; }

# Renders take.wav into NAME with PROGRAM... (a renderer and what runs it), as the build
# tree's renderer rendered it into built.wav.
render_with() {
    output=$1
    shift
    rm -f "$work/$output"
    (cd "$work" && wine "$@" --threshold -30 take.wav "$output") >"$work/render.log" 2>&1 \
        || fail "$* failed: $(cat "$work/render.log")"
    cmp "$work/$output" "$work/built.wav" || fail "$* renders differently from the build tree's renderer"
}

install_silently() {
    rc=0
    wine "$installer" /S "$@" || rc=$?
    settle
    return $rc
}

common_files=$(windows_variable CommonProgramFiles)   # 64-bit Common Files
installed_bundle="$common_files\\VST3\\$name.vst3"
target=$(unix_path "$installed_bundle")
product_folder="$(windows_variable ProgramFiles)\\Zoda Vizad\\$name"
renderer_name=$(basename "$built_renderer")
installed_renderer=$(unix_path "$product_folder\\$renderer_name")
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

system_path > "$work/path-before.txt"

# A take with sibilant-like noise bursts, and the build tree's render of it.
ffmpeg -nostdin -loglevel error -f lavfi -i "anoisesrc=d=2:c=white:a=0.5:seed=7,volume='if(lt(mod(t,0.5),0.12),1,0.05)':eval=frame" \
    -ac 2 -ar 48000 -c:a pcm_s24le "$work/take.wav"
(cd "$work" && wine "$built_renderer" --threshold -30 take.wav built.wav) >"$work/render.log" 2>&1 \
    || fail "the build tree's renderer failed: $(cat "$work/render.log")"

echo "== silent install"
install_silently || fail "the installer failed (exit code $?)"
diff -r "$bundle" "$target" || fail "the installed bundle differs from the built one"
[ -f "$installed_renderer" ] || fail "no renderer at $installed_renderer"
system_path | cmp -s - "$work/path-before.txt" || fail "the default install changed PATH: $(system_path)"
render_with installed.wav "$product_folder\\$renderer_name"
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

echo "== install again over the installed copy, adding the renderer to PATH"
install_silently /ADDTOPATH || fail "installing over the installed copy failed (exit code $?)"
diff -r "$bundle" "$target" || fail "the bundle differs after the second install"
registered || fail "no uninstall entry after the second install"
expected_path="$(sed -n 's/.*REG_EXPAND_SZ *//p' "$work/path-before.txt");$product_folder"
[ "$(system_path | sed -n 's/.*REG_EXPAND_SZ *//p')" = "$expected_path" ] \
    || fail "PATH is not the old one with the renderer's folder added: $(system_path)"
# A new command prompt, started after the install, finds it by its name.
render_with on-path.wav cmd /c "${renderer_name%.exe}"

echo "== silent uninstall"
wine "$uninstaller" /S || fail "the uninstaller failed"
settle
[ ! -e "$target" ] || fail "the bundle is still there: $(find "$target")"
[ ! -e "$(unix_path "$uninstaller")" ] || fail "the uninstaller is still there"
[ ! -e "$installed_renderer" ] || fail "the renderer is still there"
[ ! -e "$(dirname "$installed_renderer")" ] || fail "the product's folder is still there"
system_path | cmp - "$work/path-before.txt" || fail "PATH is not as it was: $(system_path)"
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
chmod u+w "$target"
rm -f "$target"

echo "== a folder stands where the renderer must go"
mkdir -p "$installed_renderer"
rm -f "$temp/$name-setup.log"
rc=0
install_silently || rc=$?
[ "$rc" -eq 3 ] || fail "the installer's exit code is $rc, not 3"
[ -d "$installed_renderer" ] || fail "the folder in the way was removed"
[ ! -e "$target" ] || fail "the bundle written before the failure is still there: $(find "$target")"
[ ! -e "$(unix_path "$uninstaller")" ] || fail "an unregistered uninstaller was left"
! registered || fail "a failed install registered itself"
grep -q "Cannot write the files" "$temp/$name-setup.log" || fail "the failed install said nothing"
echo "failed as it must, exit code $rc: $(cat "$temp/$name-setup.log")"
echo "PASS"
