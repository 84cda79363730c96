#!/bin/sh
# Makes the Linux release packages from built bundles and the built renderer:
#   make-packages.sh VERSION RENDERER DEB TARBALL WORK VST3_BUNDLE LV2_BUNDLE...
# WORK holds debian/control and copyright, configured by the build (cmake/LinuxRelease.cmake).
#   DEB      the Debian package: the VST3 bundle in /usr/lib/vst3, the LV2 bundles in
#            /usr/lib/lv2, the renderer in /usr/bin with its man page, the copyright and the
#            changelog in /usr/share/doc/<package>; its dependencies are read from the
#            binaries themselves by dpkg-shlibdeps.
#   TARBALL  the same files in one folder, with install.sh and uninstall.sh.
# Dates inside both (files, man page) are the date of the newest changelog entry, so the same
# sources make the same packages.
# A cross build says so in the environment: STRIP, its toolchain's strip; DARA_RUN_PROGRAM,
# the command that runs its programs here (an emulator and its options); DEB_HOST_ARCH, the
# Debian architecture the package is for, whose libraries its dependencies are read against.
set -eu
[ $# -ge 7 ] || { echo "usage: $0 VERSION RENDERER DEB TARBALL WORK VST3_BUNDLE LV2_BUNDLE..." >&2; exit 2; }
version=$1 renderer=$2 deb=$3 tarball=$4 work=$5 vst3=$(cd "$6" && pwd)
shift 6   # the LV2 bundles remain
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
changelog="$here/changelog"
package=$(sed -n 's/^Package: *//p' "$work/debian/control")
product=$(sed -n 's/^Upstream-Name: *//p' "$work/copyright")

logged=$(dpkg-parsechangelog -l "$changelog" -S Version)
if [ "$logged" != "$version" ]; then
    echo "$changelog: the newest entry is $logged, the build's version is $version: add an entry" >&2
    exit 1
fi
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$changelog" -S Timestamp)
export SOURCE_DATE_EPOCH

# The renderer as shipped: without its symbol table (the plug-in modules keep theirs, from
# which their freeze reports name functions).
renderer_name=$(basename "$renderer")
mkdir -p "$work/bin"
shipped_renderer="$work/bin/$renderer_name"
${STRIP:-strip} --strip-unneeded --remove-section=.comment --remove-section=.note -o "$shipped_renderer" "$renderer"

# The man page, from the renderer's own --help, reshaped where help2man would misread it
# (help-for-man.awk). The renderer runs with a home of its own: nothing of the builder's is
# read or written.
mkdir -p "$work/home" "$work/man"
help_program="$work/man/$renderer_name"
printf '#!/bin/sh\n%s "%s" "$@" | awk -f "%s"\n' "${DARA_RUN_PROGRAM:-}" "$shipped_renderer" "$here/help-for-man.awk" > "$help_program"
chmod 0755 "$help_program"
man_page="$work/$renderer_name.1"
HOME="$work/home" XDG_CONFIG_HOME="$work/home" \
help2man --no-info --section=1 --version-string="$version" \
    --name="de-ess audio files with the $product processor" \
    --source="$product $version" --output="$man_page" "$help_program"

# Every file of either package gets the changelog's date and plain modes.
settle() {
    find "$1" -type d -exec chmod 0755 {} +
    find "$1" -type f -exec chmod 0644 {} +
    find "$1" -newermt "@$SOURCE_DATE_EPOCH" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# The Debian package.
stage="$work/deb"
rm -rf "$stage"
doc="$stage/usr/share/doc/$package"
mkdir -p "$stage/usr/lib/vst3" "$stage/usr/lib/lv2" "$stage/usr/bin" "$stage/usr/share/man/man1" \
         "$doc" "$stage/usr/share/lintian/overrides"
cp -R "$vst3" "$stage/usr/lib/vst3/"
cp -R "$@" "$stage/usr/lib/lv2/"
cp "$shipped_renderer" "$stage/usr/bin/"
gzip -9n -c "$man_page" > "$stage/usr/share/man/man1/$renderer_name.1.gz"
cp "$work/copyright" "$doc/copyright"
gzip -9n -c "$changelog" > "$doc/changelog.gz"
cp "$here/lintian-overrides" "$stage/usr/share/lintian/overrides/$package"
settle "$stage"
chmod 0755 "$stage/usr/bin/$renderer_name"

mkdir -p "$stage/DEBIAN"
(
    cd "$work"
    cp "$changelog" debian/changelog
    rm -f debian/substvars
    find "$stage/usr" -type f \( -name '*.so' -o -path '*/usr/bin/*' \) -exec \
        dpkg-shlibdeps -Tdebian/substvars {} +
    dpkg-gencontrol -p"$package" -P"$stage" -Tdebian/substvars -fdebian/files
)
(cd "$stage" && find usr -type f -exec md5sum {} + | LC_ALL=C sort -k 2) > "$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
mkdir -p "$(dirname "$deb")"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null

# The tarball: one folder named as the archive, with the scripts that install its bundles.
top=$(basename "$tarball" .tar.gz)
tree="$work/tar/$top"
rm -rf "$work/tar"
mkdir -p "$tree"
cp -R "$vst3" "$@" "$tree/"
cp "$shipped_renderer" "$man_page" "$tree/"
cp "$root/LICENSE" "$tree/LICENSE"
cp "$changelog" "$tree/changelog"
cp "$here/install.sh" "$here/uninstall.sh" "$tree/"
settle "$tree"
chmod 0755 "$tree/$renderer_name" "$tree/install.sh" "$tree/uninstall.sh"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    -C "$work/tar" -cf - "$top" | gzip -9n > "$tarball"
