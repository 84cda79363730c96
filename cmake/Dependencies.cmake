# JUCE from the system package, and the image codecs its graphics module needs.
# Debian's JUCE ships without the bundled zlib/libpng/libjpeg sources, so they are linked
# from the platform: static builds carried by the module on Windows and on Linux (where
# FreeType joins them), the system libraries in the Linux sanitizer builds, which test the
# code and never ship.
if(DARA_FLAVOUR STREQUAL "windows" AND NOT JUCE_DIR)
    # The host's JUCE package serves the cross build too; juceaide runs natively.
    file(GLOB _dara_juce_dirs /usr/lib/*-linux-gnu/cmake/JUCE-7.0.5)
    list(GET _dara_juce_dirs 0 JUCE_DIR)
endif()

find_package(JUCE 7.0.5 CONFIG REQUIRED)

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
