#!/bin/sh
# Builds static mingw-w64 libpng and libjpeg from Debian's source packages.
# usage: build-mingw-image-libs.sh PREFIX WORKDIR TOOLCHAIN_FILE
# The machine needs deb-src entries (tools/setup adds them) and dpkg-dev.
set -eu
prefix=$1 work=$2 toolchain=$3
mkdir -p "$work" "$prefix"
cd "$work"

fetch() {
    ls -d "$1"-*/ >/dev/null 2>&1 || apt-get source -qq "$1" >/dev/null
    ls -d "$1"-*/ | head -n 1
}

png_src=$(fetch libpng1.6)
cmake -S "$png_src" -B png-build -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON >/dev/null
cmake --build png-build --target install -j2 >/dev/null

jpeg_src=$(fetch libjpeg-turbo)
cmake -S "$jpeg_src" -B jpeg-build -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF >/dev/null
cmake --build jpeg-build --target install -j2 >/dev/null

# JUCE's loader reads the library's internals and shares Windows' own 'boolean' type.
cp "$jpeg_src/jpegint.h" "$prefix/include/"
if ! grep -q DARA_JPEG_BOOLEAN "$prefix/include/jconfig.h"; then
    cat >> "$prefix/include/jconfig.h" <<'CONF'

/* DARA_JPEG_BOOLEAN: one 'boolean' for libjpeg and Windows' rpcndr.h */
#ifndef HAVE_BOOLEAN
#define HAVE_BOOLEAN
#endif
typedef unsigned char boolean;
CONF
fi
[ -f "$prefix/lib/libjpeg.a" ] && [ -f "$prefix/lib/libpng16.a" ]
