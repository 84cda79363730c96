# JUCE from the system package, and the image codecs its graphics module needs.
# Debian's JUCE ships without the bundled zlib/libpng/libjpeg sources, so they are linked
# from the platform: static builds carried by the module on Windows and on Linux (where
# FreeType joins them), the system libraries in the Linux sanitizer builds, which test the
# code and never ship.
if(CMAKE_CROSSCOMPILING AND NOT JUCE_DIR)
    # The host's JUCE package serves the cross builds too; juceaide runs natively.
    file(GLOB _dara_juce_dirs /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake/JUCE-7.0.5)
    list(GET _dara_juce_dirs 0 JUCE_DIR)
endif()

find_package(JUCE 7.0.5 CONFIG REQUIRED)
dara_sanitizer_optimisation()

add_library(dara_image_codecs INTERFACE)

if(DARA_FLAVOUR STREQUAL "windows")
    include(MingwImageLibs)
elseif(DARA_SANITIZE)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(DARA_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
    target_link_libraries(dara_image_codecs INTERFACE PkgConfig::DARA_CODECS)
else()
    include(PortableLinuxLibs)
endif()

# SIMDe, the header-only library behind dara's four-float vector type: SSE2 on x86-64, NEON
# on ARM. Debian installs it straight into the host's include folder, which a cross compiler
# must not search as a whole (the host's C library headers live there too): the build sees
# the one folder through a link of its own.
find_path(DARA_SIMDE_ROOT simde/x86/sse2.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_simde_include "${CMAKE_BINARY_DIR}/simde-include")
file(MAKE_DIRECTORY "${_simde_include}")
file(CREATE_LINK "${DARA_SIMDE_ROOT}/simde" "${_simde_include}/simde" SYMBOLIC)
add_library(dara_simde INTERFACE)
target_include_directories(dara_simde SYSTEM INTERFACE "${_simde_include}")
