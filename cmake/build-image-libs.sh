#!/bin/sh
# Builds static image and font libraries from Debian's own source packages, for a module that
# carries its own copies instead of depending on the machine's:
#   build-image-libs.sh PREFIX WORKDIR [TOOLCHAIN_FILE]
# For Linux (natively, or with a toolchain file for another processor): zlib, libpng,
# libjpeg-turbo and FreeType, position-independent, with every symbol hidden.
# With a toolchain file for Windows (mingw-w64): libpng and libjpeg-turbo (zlib comes from
# libz-mingw-w64-dev; JUCE draws Windows fonts without FreeType).
# A cross build for Linux names its C compiler in CC and the target in CHOST, for zlib's own
# configure script.
# The machine needs deb-src entries (tools/setup adds them) and dpkg-dev.
set -eu
prefix=$1 work=$2 toolchain=${3:-}
jobs=${DARA_JOBS:-$(nproc)}
windows=false
if [ -n "$toolchain" ] && grep -q 'CMAKE_SYSTEM_NAME Windows' "$toolchain"; then
    windows=true
fi
mkdir -p "$work" "$prefix"
cd "$work"

fetch() {
    ls -d "$1"-*/ >/dev/null 2>&1 || apt-get source -qq "$1" >/dev/null
    ls -d "$1"-*/ | head -n 1
}

# One static library from a CMake source tree: build_with_cmake SOURCE BUILD_DIR OPTIONS...
build_with_cmake() {
    src=$1 dir=$2
    shift 2
    if ! $windows; then
        # Our zlib, named outright: a cross build's find_package would look for it only
        # under the target's system root.
        set -- -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_C_FLAGS=-fvisibility=hidden \
            -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" "$@"
    fi
    if [ -n "$toolchain" ]; then
        set -- -DCMAKE_TOOLCHAIN_FILE="$toolchain" "$@"
    fi
    # Through ccache where the machine has it, as our own sources are: a new build tree then
    # takes the objects from the cache.
    if command -v ccache >/dev/null; then
        set -- -DCMAKE_C_COMPILER_LAUNCHER=ccache "$@"
    fi
    cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DCMAKE_PREFIX_PATH="$prefix" "$@" >/dev/null
    cmake --build "$dir" --target install -j "$jobs" >/dev/null
}

if ! $windows; then
    zlib_src=$(fetch zlib)
    (cd "$zlib_src" && CFLAGS="-O2 -fPIC -fvisibility=hidden" ./configure --static --prefix="$prefix" >/dev/null \
        && make -j "$jobs" install >/dev/null)
fi

build_with_cmake "$(fetch libpng1.6)" png-build \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON

jpeg_src=$(fetch libjpeg-turbo)
build_with_cmake "$jpeg_src" jpeg-build \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
# JUCE's loader reads the library's internals.
cp "$jpeg_src/jpegint.h" "$prefix/include/"

if ! $windows; then
    # With our own zlib (FreeType's bundled copy would clash with it); JUCE needs none of
    # the other compressed or colour font formats.
    build_with_cmake "$(fetch freetype)" freetype-build -DBUILD_SHARED_LIBS=OFF \
        -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
        -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
    for lib in libz.a libpng16.a libjpeg.a libfreetype.a; do [ -f "$prefix/lib/$lib" ]; done
    exit 0
fi

# With mingw, JUCE's loader shares Windows' own 'boolean' type with the library.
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
