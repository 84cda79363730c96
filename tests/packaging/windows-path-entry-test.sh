#!/bin/sh
# The installer's PATH helper under wine64, in the test's own Wine prefix:
#   windows-path-entry-test.sh PATH_ENTRY_EXE
# For each PATH below (longer than the installer's 1024-character strings, with %variables%,
# with and without a final ';', REG_SZ and REG_EXPAND_SZ, none at all), in the user's and the
# machine's environment: add appends the folder and nothing else, a second add in other
# letters with a final '\' changes nothing, has finds it, and remove gives the value back
# byte for byte, type included. An entry written as %ProgramFiles%\... names the folder too.
# Wrong arguments are refused with exit code 2 and change nothing.
set -eu
helper=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
wine() { "$root/tools/wine-run" "$@"; }
fail() { echo "FAIL: $*"; exit 1; }

folder='C:\Program Files\Zoda Vizad\Zodaziz'
same_folder_otherwise='c:\PROGRAM FILES\zoda vizad\zodaziz\'
long=$(seq -f 'C:\Tools\tool%03g' -s ';' 1 90)

key_of() {
    case $1 in
        user) echo 'HKCU\Environment' ;;
        machine) echo 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' ;;
    esac
}
# The Path value as reg prints it (type and text), or nothing when there is none.
value() { wine reg query "$(key_of "$1")" /v Path 2>/dev/null | tr -d '\r' | sed -n 's/^ *Path *//p'; }
set_value() {
    if [ -z "$3" ]; then
        wine reg delete "$(key_of "$1")" /v Path /f >/dev/null 2>&1 || true
    else
        wine reg add "$(key_of "$1")" /v Path /t "$2" /d "$3" /f >/dev/null
    fi
}
run() {
    rc=0
    wine "$helper" "$@" >"${DARA_TEST_HOME:-/tmp}/helper.log" 2>&1 || rc=$?
    echo "$rc"
}

# scope | type | PATH before | PATH after add
cases="user|REG_EXPAND_SZ|%SystemRoot%\\bin;$long;|%SystemRoot%\\bin;$long;$folder;
user|REG_SZ|C:\\bin;$long|C:\\bin;$long;$folder
user|REG_EXPAND_SZ||$folder
machine|REG_EXPAND_SZ|%SystemRoot%\\system32;%SystemRoot%;$long|%SystemRoot%\\system32;%SystemRoot%;$long;$folder"

echo "$cases" | while IFS='|' read -r scope type before after; do
    echo "== $scope, $type, ${#before} characters"
    set_value "$scope" "$type" "$before"
    original=$(value "$scope")
    [ "$(run has "$scope" "$folder")" = 1 ] || fail "has found the folder in: $before"
    [ "$(run add "$scope" "$folder")" = 0 ] || fail "add failed: $(cat "$DARA_TEST_HOME/helper.log")"
    [ "$(value "$scope")" = "$type    $after" ] || fail "after add: $(value "$scope")"
    [ "$(run add "$scope" "$same_folder_otherwise")" = 0 ] || fail "the second add failed"
    [ "$(value "$scope")" = "$type    $after" ] || fail "the second add changed PATH: $(value "$scope")"
    [ "$(run has "$scope" "\"$same_folder_otherwise\"")" = 0 ] || fail "has did not find the folder"
    [ "$(run remove "$scope" "$folder")" = 0 ] || fail "remove failed"
    [ "$(value "$scope")" = "$original" ] || fail "after remove: $(value "$scope"), not $original"
done

echo "== an entry written with a variable names the folder"
set_value user REG_EXPAND_SZ 'C:\bin;%ProgramFiles%\Zoda Vizad\Zodaziz;D:\x'
[ "$(run has user "$folder")" = 0 ] || fail "has did not expand the entry"
[ "$(run add user "$folder")" = 0 ] && [ "$(value user)" = 'REG_EXPAND_SZ    C:\bin;%ProgramFiles%\Zoda Vizad\Zodaziz;D:\x' ] \
    || fail "add appended a folder that was there: $(value user)"
[ "$(run remove user "$folder")" = 0 ] && [ "$(value user)" = 'REG_EXPAND_SZ    C:\bin;D:\x' ] \
    || fail "remove: $(value user)"

echo "== wrong arguments"
set_value user REG_EXPAND_SZ 'C:\bin'
for arguments in 'append user C:\\bin2' 'add everyone C:\\bin2' 'add user "C:\\a;C:\\b"' 'add user' 'has user ""'; do
    # shellcheck disable=SC2086 # the words of each case are its arguments
    [ "$(eval run $arguments)" = 2 ] || fail "accepted: $arguments"
done
[ "$(value user)" = 'REG_EXPAND_SZ    C:\bin' ] || fail "a refused call changed PATH: $(value user)"
echo "PASS"
