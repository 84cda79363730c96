# Cross-compiles the Windows x64 flavour with clang and lld for the mingw-w64 target, against
# mingw-w64's headers and the posix-thread libstdc++ and winpthread of the mingw GCC package.
# clang writes CodeView debug information and lld collects it into a PDB next to every linked
# program: Windows' own debuggers and symbol handler read PDB files, not DWARF.
# The JUCE package and juceaide are taken from the build host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DARA_MINGW_TRIPLE x86_64-w64-mingw32)
set(DARA_MINGW_SYSROOT /usr/${DARA_MINGW_TRIPLE})

set(CMAKE_C_COMPILER   clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET   ${DARA_MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${DARA_MINGW_TRIPLE})
# Without a sysroot clang's mingw driver would search the build host's own headers.
set(CMAKE_SYSROOT ${DARA_MINGW_SYSROOT})

set(CMAKE_FIND_ROOT_PATH ${DARA_MINGW_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# LLVM's binary tools read and write COFF objects; the host's GNU ones do not.
foreach(tool AR RANLIB OBJCOPY NM)
    string(TOLOWER ${tool} name)
    find_program(CMAKE_${tool} NAMES llvm-${name} llvm-${name}-14 REQUIRED)
endforeach()
find_program(CMAKE_OBJDUMP NAMES ${DARA_MINGW_TRIPLE}-objdump llvm-objdump REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-windres llvm-windres-14 REQUIRED)
set(CMAKE_RC_FLAGS_INIT "--target=${DARA_MINGW_TRIPLE} -I ${DARA_MINGW_SYSROOT}/include")

# The C++ standard library and libgcc of the posix-thread mingw GCC: clang does not find
# their folder by itself.
file(GLOB DARA_MINGW_GCC_DIRS /usr/lib/gcc/${DARA_MINGW_TRIPLE}/*-posix)
list(SORT DARA_MINGW_GCC_DIRS COMPARE NATURAL ORDER DESCENDING)
list(GET DARA_MINGW_GCC_DIRS 0 DARA_MINGW_GCC_DIR)
set(DARA_MINGW_CXX_INCLUDES
    "-isystem ${DARA_MINGW_GCC_DIR}/include/c++ -isystem ${DARA_MINGW_GCC_DIR}/include/c++/${DARA_MINGW_TRIPLE}")

# The target is named in the flags too: some third-party builds run the bare compiler with
# CMAKE_C_FLAGS for a preprocessing step (libpng does).
set(CMAKE_C_FLAGS_INIT   "--target=${DARA_MINGW_TRIPLE} -g -gcodeview")
set(CMAKE_CXX_FLAGS_INIT "--target=${DARA_MINGW_TRIPLE} -g -gcodeview ${DARA_MINGW_CXX_INCLUDES}")

# Everything a program needs is linked in, so Windows' own DLLs are its only imports; libgcc's
# emulated thread-local storage calls into winpthread, hence -lpthread. An empty --pdb= writes
# each program's PDB next to it. (The compile flags above reach the link too, where clang
# would call -gcodeview unused.)
set(DARA_MINGW_LINK "-fuse-ld=lld -static -L${DARA_MINGW_GCC_DIR} -lpthread -Wl,--pdb= -Wno-unused-command-line-argument")
set(CMAKE_EXE_LINKER_FLAGS_INIT    "${DARA_MINGW_LINK}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${DARA_MINGW_LINK}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${DARA_MINGW_LINK}")

# Test executables run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)
