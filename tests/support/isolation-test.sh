#!/bin/sh
# The suite's isolation, held to what the tests rely on when they run side by side: a scratch
# home that starts empty, holds every folder a program writes to, goes after a pass and stays
# after a failure; and virtual displays started at the same moment that never share a number.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "isolation-test: $*" >&2; exit 1; }

home="$work/home-of-a-test"
mkdir -p "$home/config"
echo "from an earlier run" > "$home/config/left-over"

# Every folder a program may write to lies inside the home, and nothing of an earlier run is there.
sh "$here/own-home.sh" "$home" sh -c '
    for folder in "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" \
                  "$XDG_RUNTIME_DIR" "$TMPDIR" "$DARA_TEST_HOME"; do
        case "$folder" in "$0"|"$0"/*) ;; *) echo "outside the home: $folder"; exit 1 ;; esac
        [ -d "$folder" ] || { echo "missing: $folder"; exit 1; }
    done
    [ ! -e "$XDG_CONFIG_HOME/left-over" ] || { echo "an earlier run is left"; exit 1; }
    touch "$TMPDIR/scratch"' "$home" || fail "the home is not the test's own"
[ ! -e "$home" ] || fail "the home stays after a pass"

status=0
sh "$here/own-home.sh" "$home" sh -c 'touch "$XDG_DATA_HOME/evidence"; exit 3' || status=$?
[ "$status" -eq 3 ] || fail "the command's exit code $status came back instead of 3"
[ -f "$home/data/evidence" ] || fail "the home of a failed test was not kept"

# Four displays asked for at once: four different numbers. While they are up, a test without
# a display of its own reaches none of them, not even through the ":0" that JUCE opens when
# DISPLAY is empty (when another test's display ends, such a program would be ended with it).
for i in 1 2 3 4; do
    sh "$here/on-display.sh" 320x240x24 sh -c 'echo "$DISPLAY" > "$0"; sleep 2' "$work/display-$i" &
done
tries=0
until [ "$(cat "$work"/display-* 2>/dev/null | wc -l)" -eq 4 ]; do
    tries=$((tries + 1))
    [ "$tries" -le 600 ] || fail "the displays did not start"
    sleep 0.05
done
sh "$here/own-home.sh" "$home" sh -c '
    [ -n "$DISPLAY" ] || { echo "DISPLAY is empty, so JUCE opens :0"; exit 1; }
    ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 || { echo "$DISPLAY is a live display"; exit 1; }' \
    || fail "a test without a display of its own can reach another test's"
wait
[ "$(cat "$work"/display-* | sort -u | wc -l)" -eq 4 ] || fail "displays shared: $(cat "$work"/display-*)"
echo "isolation-test: homes and displays are each test's own"
