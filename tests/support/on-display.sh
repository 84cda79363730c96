#!/bin/sh
# Runs a command on a virtual X display of its own:
#
#   on-display.sh WIDTHxHEIGHTxDEPTH COMMAND [ARGUMENT...]
#
# Xvfb picks the display number itself (-displayfd), taking its lock atomically, so commands
# started side by side never reach for the same display, as `xvfb-run -a` can. The display
# ends with the command, whose exit code this returns.
set -eu
screen=$1
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" >"$work/log" 2>&1 &
server=$!

# The number arrives with a newline once the display takes connections.
tries=0
until grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ] || ! kill -0 "$server" 2>/dev/null; then
        echo "on-display.sh: no virtual display could be started:" >&2
        cat "$work/log" >&2
        exit 1
    fi
    sleep 0.05
done

status=0
DISPLAY=":$(cat "$work/display")" "$@" || status=$?
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
exit "$status"
