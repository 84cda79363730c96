#!/bin/sh
# Runs a test command in a scratch home of its own, so that tests may run side by side:
#
#   own-home.sh FOLDER COMMAND [ARGUMENT...]
#
# FOLDER is made fresh (anything left there by an earlier run is removed first) and holds the
# test's home, configuration, data, cache, runtime and temporary folders. Programs run under
# Wine get a Wine prefix of their own inside it too (see tools/wine-run), so %APPDATA% and
# %LOCALAPPDATA% are the test's alone. After a pass the folder is removed; after a failure it
# stays, to be looked at.
set -eu
home=$1
shift
case $home in
    /*) ;;
    *) echo "own-home.sh: the folder must be an absolute path" >&2; exit 2 ;;
esac

rm -rf "$home"
mkdir -p "$home/home" "$home/config" "$home/data" "$home/cache" "$home/state" "$home/tmp" "$home/runtime"
chmod 700 "$home/runtime"

export HOME="$home/home"
export XDG_CONFIG_HOME="$home/config"
export XDG_DATA_HOME="$home/data"
export XDG_CACHE_HOME="$home/cache"
export XDG_STATE_HOME="$home/state"
export XDG_RUNTIME_DIR="$home/runtime"
export TMPDIR="$home/tmp"
export DARA_TEST_HOME="$home"
# No display but its own: a test that needs one starts it (on-display.sh sets DISPLAY for
# what it runs). Without DISPLAY, JUCE (and so a plug-in loaded by lilv's hosts) opens ":0",
# which may be another test's virtual display; when that test ends, the X connection breaks
# and the program is ended. ":-1" names no display at all, so such programs run headless.
export DISPLAY=":-1"

status=0
"$@" || status=$?

# A Wine prefix's server outlives the program by a few seconds: end it with the test.
if [ -d "$home/wine" ]; then
    WINEPREFIX="$home/wine" "$(command -v wineserver || echo /usr/lib/wine/wineserver)" -k 2>/dev/null || true
fi
if [ "$status" -eq 0 ]; then
    rm -rf "$home"
fi
exit "$status"
