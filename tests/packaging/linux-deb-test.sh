#!/bin/sh
# The Debian package, unpacked into a scratch root:
#   linux-deb-test.sh DEB VERSION HOST_PROGRAM LV2_TOOLS_PROGRAM WORK_FOLDER
# It holds the files it must, where hosts and users look for them; it asks for exactly the
# packages whose libraries its programs and modules need, glibc no newer than they use; the
# VST3 and both LV2 plug-ins load and process audio from the scratch root, in JUCE's hosting
# and in lilv's command-line hosts; the renderer runs from there; its man page renders
# without a warning and documents every option of the renderer's --help.
# A package of another architecture (the aarch64 flavour's) is tested the same way, with its
# own programs run under emulation: DEB_HOST_ARCH names its architecture, DARA_RUN_PROGRAM the
# command that runs its programs, OBJDUMP the binutils that read them. lilv's command-line
# hosts are the build machine's and load no module of another architecture: LV2_TOOLS_PROGRAM
# is then "-", and the LV2 plug-ins are loaded by the JUCE host (whose lilv is built in) alone.
set -eu
deb=$1 version=$2 host=$3 lv2_tools=$4 work=$5
fail() { echo "FAIL: $*"; exit 1; }
arch=${DEB_HOST_ARCH:-$(dpkg --print-architecture)}
run=${DARA_RUN_PROGRAM:-}
objdump=${OBJDUMP:-objdump}
case $arch in
    amd64) processor=x86_64 machine=i386:x86-64 recommends=libdw1 ;;   # libdw names functions in freeze reports
    arm64) processor=aarch64 machine=aarch64 recommends="" ;;          # threads are not captured there
    *) fail "no test for architecture $arch" ;;
esac

rm -rf "$work"
mkdir -p "$work/home"
root="$work/root"
dpkg-deb -x "$deb" "$root"
field() { dpkg-deb -f "$deb" "$1"; }

echo "== identity"
[ "$(field Package)" = zodaziz ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), the build's is $version"
[ "$(field Architecture)" = "$arch" ] || fail "architecture $(field Architecture), not $arch"
[ "$(field Recommends)" = "$recommends" ] || fail "recommends '$(field Recommends)', not '$recommends'"

echo "== files"
for file in \
    usr/lib/vst3/Zodaziz.vst3/Contents/$processor-linux/Zodaziz.so \
    usr/lib/lv2/Zodaziz.lv2/manifest.ttl \
    usr/lib/lv2/Zodaziz.lv2/libZodaziz.so \
    usr/lib/lv2/Zodaziz_Mono.lv2/manifest.ttl \
    usr/lib/lv2/Zodaziz_Mono.lv2/Zodaziz_Mono.so \
    usr/bin/zodaziz-render \
    usr/share/man/man1/zodaziz-render.1.gz \
    usr/share/doc/zodaziz/copyright \
    usr/share/doc/zodaziz/changelog.gz
do
    [ -f "$root/$file" ] || fail "no /$file"
done
ls "$root/usr/lib/vst3/Zodaziz.vst3/Contents/Resources/Snapshots/"*_snapshot.png >/dev/null \
    || fail "the VST3 bundle has no snapshot of the editor"
[ -x "$root/usr/bin/zodaziz-render" ] || fail "the renderer is not executable"
zcat "$root/usr/share/doc/zodaziz/changelog.gz" | head -n 1 | grep -q "^zodaziz ($version)" \
    || fail "the changelog's newest entry is not $version"
grep -q "^License: GPL-3" "$root/usr/share/doc/zodaziz/copyright" || fail "the copyright names no GPL-3"
others=$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')
[ -z "$others" ] || fail "files not owned by root: $others"

echo "== dependencies, read from the binaries themselves"
multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
needed_packages=""
newest_glibc=0
find "$root" -type f > "$work/files.txt"
while IFS= read -r file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    "$objdump" -f "$file" | grep -q "architecture: $machine," \
        || fail "${file#"$root"} is not built for $machine: $("$objdump" -f "$file" | grep architecture)"
    for soname in $("$objdump" -p "$file" | awk '$1 == "NEEDED" { print $2 }'); do
        owner=$(dpkg -S "/lib/$multiarch/$soname" "/usr/lib/$multiarch/$soname" 2>/dev/null | head -n 1 | cut -d: -f1) \
            || true
        [ -n "$owner" ] || fail "no installed package holds $soname, which ${file#"$root"} needs"
        needed_packages="$needed_packages $owner"
    done
    glibc=$("$objdump" -T "$file" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
    [ -z "$glibc" ] || newest_glibc=$(printf '%s\n%s\n' "$newest_glibc" "$glibc" | sort -V | tail -n 1)
done < "$work/files.txt"
needed=$(echo "$needed_packages" | tr ' ' '\n' | sed '/^$/d' | sort -u)
depends=$(field Depends)
stated=$(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u)
echo "Depends: $depends"
echo "needed by the binaries: $(echo "$needed" | tr '\n' ' ')(glibc $newest_glibc)"
[ "$stated" = "$needed" ] || fail "the package depends on $(echo "$stated" | tr '\n' ' '), its binaries need $(echo "$needed" | tr '\n' ' ')"
echo "$depends" | grep -q "libc6 (>= $newest_glibc)" || fail "the glibc floor is not $newest_glibc"

echo "== the LV2 plug-ins in lilv's hosts, found on LV2_PATH in the scratch root"
export LV2_PATH="$root/usr/lib/lv2" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
listed=$(lv2ls | sort | tr '\n' ' ')
[ "$listed" = "https://zodavizad.com/plugins/zodaziz https://zodavizad.com/plugins/zodaziz-mono " ] \
    || fail "lv2ls lists '$listed'"
if [ "$lv2_tools" != - ]; then
    "$lv2_tools" || fail "lilv's hosts failed on the installed LV2 plug-ins"
fi

echo "== the VST3 and LV2 plug-ins in the JUCE host"
# shellcheck disable=SC2086 # the run command is words
sh "$(dirname "$0")/../support/on-display.sh" 1280x1024x24 $run "$host" \
    "--plugin=$root/usr/lib/vst3/Zodaziz.vst3/Contents/$processor-linux/Zodaziz.so" \
    "--lv2-bundle=$root/usr/lib/lv2/Zodaziz.lv2" \
    --gtest_filter='VST3Module.ReportsItsIdentity:VST3Module.BundleCarriesSnapshots*:HostedPlugin.QuietAudioComesOutThroughTheCrossoverAllpassForAnyBlockSize:LV2Hosted.ShowsTheFiveParametersWithTheirRangesAndDefaults:LV2Hosted.SoundsAsTheVst3ModuleForEachSetting:LV2HostedMono.*' \
    || fail "the installed plug-ins failed in the host"

echo "== the renderer and its man page"
# shellcheck disable=SC2086 # the run command is words
renderer() { $run "$root/usr/bin/zodaziz-render" "$@"; }
presets=$(renderer --list-presets) || fail "the installed renderer does not run"
echo "$presets" | grep -q "Vocals - Broadcast" || fail "the installed renderer lists no factory presets: $presets"
page="$work/man.txt"
MANWIDTH=200 man -E ascii --warnings -l "$root/usr/share/man/man1/zodaziz-render.1.gz" >"$page" 2>"$work/man-warnings.txt" \
    || fail "man cannot render the page"
[ ! -s "$work/man-warnings.txt" ] || fail "man warns: $(cat "$work/man-warnings.txt")"
for section in NAME SYNOPSIS DESCRIPTION; do
    grep -q "^$section" "$page" || fail "the man page has no $section"
done
grep -q "zodaziz-render - de-ess audio files" "$page" || fail "the man page's NAME line: $(sed -n 2,4p "$page")"
grep -q "$version" "$page" || fail "the man page does not name version $version"
for option in $(renderer --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "^ *$option" "$page" || fail "the man page does not describe $option"
done
echo "PASS"
