#!/bin/sh
# The Windows installer's and uninstaller's pages under wine64 on an X display (run it under
# a virtual display), driven by key presses as a user drives them, in a Wine prefix of its own:
#   windows-installer-pages-test.sh INSTALLER BUNDLE VERSION WORK_FOLDER
# Cancelled on the licence page, the installer writes no file and no registry key and ends
# with exit code 1; taken through every page, with "Add the renderer to PATH" ticked by the
# keyboard on the components page, it installs the built bundle and the renderer, puts the
# renderer's folder on PATH and registers them;
# over an older registered copy its destination page names the version it replaces, and
# cancelling there changes nothing; the uninstaller, taken through its pages, leaves the
# folders and PATH as they were before the install, the user's files included, and no
# registration.
# A picture of every page is saved as WORK_FOLDER/pages/NN-<page>.png.
set -eu
installer=$1 bundle=$(cd "$2" && pwd) version=$3 work=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
name=$(basename "$bundle" .vst3)
key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$name"
pages=$work/pages

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || fail "no X display: run this on a virtual display (tests/support/on-display.sh)"

rm -rf "$work"
mkdir -p "$pages"
export DARA_WINEPREFIX="$work/prefix" DARA_WINE_DISPLAY=1
wine() { "$root/tools/wine-run" "$@"; }
# Waits until every program of the prefix has ended (an uninstaller runs on from a copy).
settle() { WINEPREFIX="$DARA_WINEPREFIX" "$(command -v wineserver || echo /usr/lib/wine/wineserver)" -w; }
unix_path() { wine winepath -u "$1" 2>/dev/null | tr -d '\r'; }
windows_variable() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
registered() { wine reg query "$key" >"$work/registry.txt" 2>&1; }
system_path() {
    wine reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' /v Path 2>/dev/null | tr -d '\r'
}

# Polls COMMAND... every 0.2 s for up to 60 s; fails with WHAT when it never succeeds.
wait_for() {
    what=$1
    shift
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ "$tries" -le 300 ] || fail "timed out waiting for $what"
        sleep 0.2
    done
}

# Prints the id of a visible top-level window whose name matches PATTERN and is none of the
# ids in KNOWN.
new_window() {
    for id in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
        case " ${2:-} " in
            *" $id "*) ;;
            *) echo "$id"; return 0 ;;
        esac
    done
    return 1
}
window() {
    wait_for "a window named $1" new_window "$@" >/dev/null
    new_window "$@"
}

# Waits until WINDOW shows a page other than the last one looked at, drawn completely (three
# equal pictures in a row, 0.15 s apart), and with a NAME saves it as
# pages/NN-NAME.png.
previous=$work/previous.xwd
: > "$previous"
page=0
settled() {
    sleep 0.15
    xwd -id "$1" -silent > "$work/now.xwd" 2>/dev/null || return 1
    if cmp -s "$work/now.xwd" "$previous" || ! cmp -s "$work/now.xwd" "$work/last.xwd"; then
        same=0
    else
        same=$((same + 1))
    fi
    mv "$work/now.xwd" "$work/last.xwd"
    [ "$same" -ge 2 ]
}
look() {
    same=0
    : > "$work/last.xwd"
    wait_for "the ${2:-next} page" settled "$1"
    mv "$work/last.xwd" "$previous"
    if [ -n "${2:-}" ]; then
        page=$((page + 1))
        shot=$(printf '%s/%02d-%s.png' "$pages" "$page" "$2")
        xwdtopnm "$previous" 2>/dev/null | pnmtopng > "$shot"
        echo "page $shot"
    fi
}
# Presses KEY... in WINDOW, one after the other.
press() {
    timeout 10 xdotool windowfocus --sync "$1" || fail "window $1 does not take the keyboard"
    shift
    xdotool key "$@"
}

# Runs a program of the prefix in the background; finished waits up to 60 s for its end and
# prints its exit code.
start() {
    rm -f "$work/exit-code"
    (rc=0; wine "$@" >>"$work/programs.log" 2>&1 || rc=$?; echo "$rc" > "$work/exit-code") &
}
finished() {
    wait_for "the program to end" test -s "$work/exit-code"
    cat "$work/exit-code"
}

# Starts the installer and takes it past its welcome and licence pages to the components.
setup_to_components() {
    start "$installer"
    setup=$(window "$setup_name")
    look "$setup"
    press "$setup" Return
    look "$setup"
    press "$setup" Return
}

# Wine draws the title bars itself, as Windows does: the pictures show captions and icons.
# A caret that does not blink lets a page's picture hold still.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null
wine reg add 'HKCU\Control Panel\Desktop' /v CursorBlinkRate /t REG_SZ /d -1 /f >/dev/null
program_files=$(unix_path "$(windows_variable ProgramFiles)")
common_files=$(unix_path "$(windows_variable CommonProgramFiles)")
target="$common_files/VST3/$name.vst3"
appdata=$(unix_path "$(windows_variable APPDATA)")
setup_name="^$name $version Setup\$"
uninstall_name="^$name $version Uninstall\$"

# What the confirm page promises to keep: presets, the editor's size, logs and freeze reports.
user_files="Zoda Vizad/$name/Presets/Mine.vevoduvori
Zoda Vizad/$name/ui-scale.txt
Zoda Vizad/diag/$name-1.log
Zoda Vizad/diag/freeze-$name-1-2.dmp"
echo "$user_files" | while IFS= read -r file; do
    mkdir -p "$appdata/$(dirname "$file")"
    echo "made by the user" > "$appdata/$file"
done
# Every file and folder the installer could touch (Common Files lies in Program Files), with
# the user's files.
listing() { find "$program_files" "$appdata" | sort; }
listing > "$work/files-before.txt"
system_path > "$work/path-before.txt"

echo "== cancel on the licence page: no file, no registry key, exit code 1"
start "$installer"
setup=$(window "$setup_name")
look "$setup" welcome
press "$setup" Return
look "$setup" licence
press "$setup" Escape
question=$(window "$setup_name" "$setup")
look "$question" cancel-question
press "$question" Return
rc=$(finished)
[ "$rc" -eq 1 ] || fail "cancelling ended with exit code $rc, not 1"
listing | diff "$work/files-before.txt" - || fail "the cancelled installer wrote files"
! registered || fail "the cancelled installer registered itself"

echo "== install through every page, the renderer added to PATH by the keyboard"
setup_to_components
look "$setup" components
# The list of components has the keyboard; its third line is PATH.
press "$setup" Down Down space
look "$setup" components-path-ticked
press "$setup" Return
look "$setup" destination
[ ! -e "$target" ] || fail "the bundle was written before Install was pressed"
press "$setup" Return
wait_for "the uninstall entry" registered
look "$setup" progress
press "$setup" Return
look "$setup" finish
press "$setup" Return
rc=$(finished)
[ "$rc" -eq 0 ] || fail "the installer ended with exit code $rc"
diff -r "$bundle" "$target" || fail "the installed bundle differs from the built one"
registered || fail "no uninstall entry $key"
grep -q "DisplayVersion.*$version" "$work/registry.txt" || fail "the uninstall entry lacks version $version"
[ -f "$program_files/Zoda Vizad/$name/zodaziz-render.exe" ] || fail "the renderer was not installed"
system_path | grep -qF "Zoda Vizad\\$name" || fail "the renderer's folder is not on PATH: $(system_path)"
uninstaller=$(sed -n 's/.*UninstallString.*REG_SZ *"\(.*\)"\r*$/\1/p' "$work/registry.txt")

echo "== over an older copy: the destination page names it; cancelling there changes nothing"
wine reg add "$key" /v DisplayVersion /t REG_SZ /d 0.9.0 /f >/dev/null
setup_to_components
look "$setup"
press "$setup" Return
look "$setup" destination-over-0.9.0
press "$setup" Escape
question=$(window "$setup_name" "$setup")
look "$question"
press "$question" Return
rc=$(finished)
[ "$rc" -eq 1 ] || fail "cancelling ended with exit code $rc, not 1"
registered || fail "cancelling removed the uninstall entry"
grep -q "DisplayVersion.*0\\.9\\.0" "$work/registry.txt" \
    || fail "cancelling changed the uninstall entry: $(cat "$work/registry.txt")"

echo "== uninstall through its pages: all as before the install, the user's files kept, PATH as it was"
start "$uninstaller"
remover=$(window "$uninstall_name")
look "$remover" uninstall-confirm
press "$remover" Return
wait_for "the uninstall entry to go" eval '! registered'
look "$remover" uninstall-progress
press "$remover" Return
look "$remover" uninstall-finish
press "$remover" Return
settle
! registered || fail "the uninstall entry is still there"
# The VST3 folder, made for the bundle, stays for other plug-ins.
listing | grep -vx "$common_files/VST3" | diff "$work/files-before.txt" - \
    || fail "the uninstaller left files behind or removed some of the user's"
grep -q "made by the user" "$appdata/Zoda Vizad/$name/ui-scale.txt" || fail "the user's files changed"
system_path | cmp - "$work/path-before.txt" || fail "PATH is not as it was: $(system_path)"

echo "pictures of the pages: $pages"
echo "PASS"
