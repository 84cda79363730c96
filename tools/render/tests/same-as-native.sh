#!/bin/sh
# The renderer of a cross-built flavour against the build host's own on a sibilant stereo
# file: both outputs must agree within TOLERANCE.
#   same-as-native.sh NATIVE_BUILD WORK TOLERANCE RENDERER_COMMAND...
# NATIVE_BUILD is the build host's Linux build tree (its renderer and zodaziz_sibilant_pair);
# RENDERER_COMMAND runs the renderer under test (an emulator and the program).
set -eu
native=$1 work=$2 tolerance=$3
shift 3
pair="$native/tools/render/tests/zodaziz_sibilant_pair"
reference="$native/tools/render/zodaziz-render"
for program in "$pair" "$reference"; do
    if [ ! -x "$program" ]; then
        echo "missing $program: build the Linux flavour first" >&2
        exit 1
    fi
done

rm -rf "$work"
mkdir -p "$work"
export XDG_CONFIG_HOME="$work/home"
"$pair" make "$work/sibilant.wav"
for settings in "" "--threshold -40" "--freq 4000 --range 6" "--listen" "--bypass"; do
    # shellcheck disable=SC2086 # the settings are words
    "$reference" "$work/sibilant.wav" "$work/native.wav" $settings >/dev/null
    # shellcheck disable=SC2086
    "$@" "$work/sibilant.wav" "$work/cross.wav" $settings >/dev/null
    printf '%-24s ' "${settings:-defaults}"
    "$pair" compare "$work/native.wav" "$work/cross.wav" "$tolerance"
done
