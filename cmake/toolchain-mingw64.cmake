# Cross-compiles the Windows x64 flavour with mingw-w64 (posix thread model).
# The JUCE package and juceaide are taken from the build host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DARA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${DARA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DARA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${DARA_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DARA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Everything the module needs is linked in; Windows' own DLLs are the only imports.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test executables run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)
