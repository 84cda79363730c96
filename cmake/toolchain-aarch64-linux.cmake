# Cross-compiles the Linux aarch64 flavour with Debian's cross toolchain
# (crossbuild-essential-arm64): GCC for aarch64 against the aarch64 glibc installed beside it.
# The JUCE package, juceaide and the architecture-independent headers (X11, SIMDe) are the
# build host's. Programs built here run under user-mode emulation (qemu-user), which is how
# CTest runs the tests and how the build runs its own helpers (the LV2 description writer,
# the snapshot painter).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(DARA_CROSS_TRIPLE aarch64-linux-gnu)
set(DARA_CROSS_SYSROOT /usr/${DARA_CROSS_TRIPLE})

set(CMAKE_C_COMPILER   ${DARA_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${DARA_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH ${DARA_CROSS_SYSROOT} /usr/lib/${DARA_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config answers for aarch64 libraries only (the :arm64 packages' .pc files).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${DARA_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The programs' dynamic loader is the cross toolchain's, under -L. Its C library must come
# from the same place: the loader also searches the multiarch folders, where the :arm64
# packages (libFLAC's and X11's dependencies) install a C library of another build, and a
# loader with a foreign C library hangs in the first pthread_create.
find_program(DARA_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DARA_QEMU_AARCH64} -L ${DARA_CROSS_SYSROOT}
    -E LD_LIBRARY_PATH=${DARA_CROSS_SYSROOT}/lib)
