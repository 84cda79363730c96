#!/bin/sh
# The Linux tarball and its install scripts, against a scratch home whose name has a space:
#   linux-tarball-test.sh TARBALL DEB WORK_FOLDER
# The tarball holds the .deb's files in one folder named as the archive; install.sh puts
# every bundle into ~/.vst3 and ~/.lv2, where lilv finds the LV2 plug-ins, and replaces an
# older copy whole; uninstall.sh removes them and nothing else; --system does the same under
# DESTDIR, readable by every user whatever the umask, and leaves the Debian package's copy in the system folders to the package manager.
# Each script refuses a target it cannot write (a path through a file; a folder
# that is not the user's, as an unprivileged user) with a non-zero exit and leaves everything
# exactly as it was.
set -eu
tarball=$1 deb=$2 work=$3
fail() { echo "FAIL: $*"; exit 1; }
top=$(basename "$tarball" .tar.gz)

rm -rf "$work"
mkdir -p "$work"
tar -xzf "$tarball" -C "$work"
kit="$work/$top"
[ -d "$kit" ] || fail "the tarball has no folder $top: $(tar -tzf "$tarball" | head -n 3)"

echo "== the same files as the .deb"
dpkg-deb -x "$deb" "$work/deb"
diff -r "$work/deb/usr/lib/vst3/Zodaziz.vst3" "$kit/Zodaziz.vst3" || fail "Zodaziz.vst3 differs from the .deb's"
for bundle in Zodaziz.lv2 Zodaziz_Mono.lv2; do
    diff -r "$work/deb/usr/lib/lv2/$bundle" "$kit/$bundle" || fail "$bundle differs from the .deb's"
done
cmp "$work/deb/usr/bin/zodaziz-render" "$kit/zodaziz-render" || fail "the renderer differs from the .deb's"
zcat "$work/deb/usr/share/man/man1/zodaziz-render.1.gz" | cmp - "$kit/zodaziz-render.1" || fail "the man page differs"
zcat "$work/deb/usr/share/doc/zodaziz/changelog.gz" | cmp - "$kit/changelog" || fail "the changelog differs"
grep -q "GNU GENERAL PUBLIC LICENSE" "$kit/LICENSE" || fail "no licence"
[ -x "$kit/install.sh" ] && [ -x "$kit/uninstall.sh" ] || fail "the scripts are not executable"
bundles=$(cd "$kit" && ls -d ./*.vst3 ./*.lv2 | sed 's|^\./||')
[ "$(echo "$bundles" | wc -l)" -eq 3 ] || fail "the tarball's bundles: $bundles"

# A listing of every file and folder under a tree with its size and mode: equal before and
# after means nothing changed.
snapshot() { (cd "$1" && find . -exec stat -c '%n %s %a' {} + | LC_ALL=C sort); }
installed_as_shipped() {   # installed_as_shipped VST3_FOLDER LV2_FOLDER
    for bundle in $bundles; do
        case "$bundle" in *.vst3) dir=$1 ;; *) dir=$2 ;; esac
        diff -r "$kit/$bundle" "$dir/$bundle" >/dev/null || fail "$dir/$bundle is not the shipped bundle"
    done
    leftovers=$(find "$1" "$2" -maxdepth 1 -name '.zodaziz-*')
    [ -z "$leftovers" ] || fail "left behind: $leftovers"
}

home="$work/scratch home"
mkdir -p "$home"
export HOME="$home"

echo "== install for this user, into folders that do not exist yet"
"$kit/install.sh" || fail "install.sh failed"
installed_as_shipped "$home/.vst3" "$home/.lv2"
listed=$(LV2_PATH="$home/.lv2" lv2ls | sort | tr '\n' ' ')
[ "$listed" = "https://zodavizad.com/plugins/zodaziz https://zodavizad.com/plugins/zodaziz-mono " ] \
    || fail "lv2ls finds '$listed' in ~/.lv2"

echo "== install over an older copy: it is replaced whole, other plug-ins stay"
echo stale > "$home/.vst3/Zodaziz.vst3/Contents/stale-file"
echo older > "$home/.lv2/Zodaziz.lv2/manifest.ttl"
mkdir -p "$home/.vst3/Other.vst3" && echo other > "$home/.vst3/Other.vst3/module"
"$kit/install.sh" || fail "installing over an older copy failed"
installed_as_shipped "$home/.vst3" "$home/.lv2"
[ ! -e "$home/.vst3/Zodaziz.vst3/Contents/stale-file" ] || fail "the older copy's file stayed"

echo "== uninstall"
"$kit/uninstall.sh" || fail "uninstall.sh failed"
for bundle in $bundles; do
    [ ! -e "$home/.vst3/$bundle" ] && [ ! -e "$home/.lv2/$bundle" ] || fail "$bundle is still installed"
done
[ "$(cat "$home/.vst3/Other.vst3/module")" = other ] || fail "another plug-in was touched"
[ -z "$(find "$home/.vst3" "$home/.lv2" -maxdepth 1 -name '.zodaziz-*')" ] || fail "uninstall left a folder behind"
"$kit/uninstall.sh" >"$work/again.txt" || fail "uninstalling what is not installed failed"
grep -q "nothing to remove" "$work/again.txt" || fail "a second uninstall said: $(cat "$work/again.txt")"

echo "== --system, under DESTDIR"
(umask 077 && DESTDIR="$work/destdir" "$kit/install.sh" --system) || fail "install.sh --system failed"
installed_as_shipped "$work/destdir/usr/lib/vst3" "$work/destdir/usr/lib/lv2"
private=$(find "$work/destdir/usr" ! -perm -0444)
[ -z "$private" ] || fail "--system installed files not every user can read: $private"
[ ! -e "$home/.vst3/Zodaziz.vst3" ] || fail "--system installed into the home"
DESTDIR="$work/destdir" "$kit/uninstall.sh" --system || fail "uninstall.sh --system failed"
[ -z "$(find "$work/destdir/usr/lib/vst3" "$work/destdir/usr/lib/lv2" -mindepth 1)" ] || fail "--system uninstall left bundles"

echo "== refusals"
"$kit/install.sh" --bogus 2>/dev/null && fail "an unknown option was accepted"

# Unprivileged cases run as nobody when the test runs as root (whom permission bits do not
# stop), in a folder nobody can reach; a folder is taken from that user by giving it to root
# (or, when the test runs unprivileged, by taking its write permission).
if [ "$(id -u)" -eq 0 ]; then
    as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$HOME" "$@"; }
    give() { chown -R 65534 "$1"; }
    take() { chown -R 0 "$1"; chmod 0755 "$1"; }
else
    as_user() { "$@"; }
    give() { chmod -R u+w "$1"; }
    take() { chmod a-w "$1"; }
fi
open=$(mktemp -d)
trap 'chmod -R u+w "$open"; rm -rf "$open"' EXIT
chmod 0755 "$open"
cp -R "$kit" "$open/kit"

# refused WHAT TREE COMMAND...: the command must fail, say which folder it cannot write to, and
# leave TREE exactly as it was.
refused() {
    what=$1 tree=$2
    shift 2
    before=$(snapshot "$tree")
    rc=0
    "$@" >"$work/refusal.txt" 2>&1 || rc=$?
    cat "$work/refusal.txt"
    [ "$rc" -ne 0 ] || fail "$what: the script reported success"
    grep -q "cannot write to" "$work/refusal.txt" || fail "$what: the refusal says not why"
    [ "$before" = "$(snapshot "$tree")" ] || fail "$what: the tree changed"
    echo "refused as it must ($what), exit code $rc"
}

# ~/.lv2 is a file: ~/.vst3 must not be made either.
home="$open/path through a file"
mkdir -p "$home" && echo "not a folder" > "$home/.lv2"
HOME="$home" refused "HOME/.lv2 is a file" "$home" "$open/kit/install.sh"

# The user's ~/.vst3 holds an older copy; ~/.lv2 is not the user's: the older copy stays.
home="$open/home not writable"
mkdir -p "$home/.vst3/Zodaziz.vst3" "$home/.lv2"
echo older > "$home/.vst3/Zodaziz.vst3/module"
give "$home" && take "$home/.lv2"
HOME="$home" refused "HOME/.lv2 not the user's, install" "$home" as_user "$open/kit/install.sh"

# Installed in both, ~/.lv2 not the user's: uninstall removes nothing.
give "$home/.lv2" && HOME="$home" as_user "$open/kit/install.sh" && take "$home/.lv2"
HOME="$home" refused "HOME/.lv2 not the user's, uninstall" "$home" as_user "$open/kit/uninstall.sh"

# --system into folders that are not the user's.
mkdir -p "$open/system/usr/lib" && take "$open/system/usr/lib"
DESTDIR="$open/system" refused "--system as a user" "$open/system" as_user "$open/kit/install.sh" --system
# The system folders hold the Debian package's copy (as a stand-in dpkg-query says): neither
# script touches it, and they say why. Run unprivileged, so a script that missed it could
# not change the machine either.
mkdir -p "$open/bin"
printf '#!/bin/sh\n[ "$1" = -S ] && [ "$2" = /usr/lib/vst3/Zodaziz.vst3 ] && echo "zodaziz: $2"\n' > "$open/bin/dpkg-query"
chmod 0755 "$open/bin/dpkg-query"
for script in install.sh uninstall.sh; do
    rc=0
    PATH="$open/bin:$PATH" as_user "$open/kit/$script" --system >"$work/refusal.txt" 2>&1 || rc=$?
    cat "$work/refusal.txt"
    [ "$rc" -ne 0 ] || fail "$script --system went past the package's copy"
    grep -q "belongs to the package zodaziz" "$work/refusal.txt" || fail "$script --system did not name the package"
done
echo "PASS"
