# The Linux module carries its own zlib, libpng, libjpeg and FreeType, so it loads on any
# distribution whatever its sonames: static, position-independent builds from Debian's own
# source packages with every symbol hidden, made once and cached in the build tree (nothing
# third-party lives in the repository).
set(DARA_LINUX_DEPS_DIR "${CMAKE_BINARY_DIR}/portable-deps" CACHE PATH "Cache of the Linux module's static libraries")
set(_prefix "${DARA_LINUX_DEPS_DIR}/install")
set(_archives libpng16.a libjpeg.a libz.a)   # in link order: libpng needs zlib

# Built again when the script that builds them changes.
set(_script "${CMAKE_CURRENT_LIST_DIR}/build-image-libs.sh")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_script}")
file(SHA256 "${_script}" _script_hash)
set(_stamp "${_prefix}/built-by.sha256")
set(_built_by "")
if(EXISTS "${_stamp}")
    file(READ "${_stamp}" _built_by)
endif()

if(NOT _built_by STREQUAL _script_hash)
    message(STATUS "Building zlib, libpng, libjpeg and FreeType in ${DARA_LINUX_DEPS_DIR}")
    file(REMOVE_RECURSE "${_prefix}")
    set(_cross)
    if(CMAKE_CROSSCOMPILING)
        # The same libraries for the target processor, with the same compiler as the module.
        set(_cross ${CMAKE_COMMAND} -E env "CC=${CMAKE_C_COMPILER}" "CHOST=${DARA_CROSS_TRIPLE}" --)
        set(_toolchain "${CMAKE_TOOLCHAIN_FILE}")
    endif()
    execute_process(COMMAND ${_cross} sh "${_script}" "${_prefix}" "${DARA_LINUX_DEPS_DIR}/src" ${_toolchain}
        RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "Building the Linux module's static libraries failed (see the output above)")
    endif()
    file(WRITE "${_stamp}" "${_script_hash}")
endif()

list(TRANSFORM _archives PREPEND "${_prefix}/lib/")
target_include_directories(dara_image_codecs INTERFACE "${_prefix}/include")
target_link_libraries(dara_image_codecs INTERFACE ${_archives})

# JUCE itself links the system's zlib into its core module, libpng and libjpeg into every
# plug-in and program, and FreeType into its graphics module: point all of them at ours.
get_target_property(_core_libs juce_core INTERFACE_LINK_LIBRARIES)
list(TRANSFORM _core_libs REPLACE "^z$" "${_prefix}/lib/libz.a")
set_target_properties(juce_core PROPERTIES INTERFACE_LINK_LIBRARIES "${_core_libs}")
set_target_properties(pkgconfig_JUCE_IMG_LINUX_DEPS PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_prefix}/include"
    INTERFACE_LINK_LIBRARIES "${_archives}"
    INTERFACE_LINK_OPTIONS ""
    INTERFACE_COMPILE_OPTIONS "")
set_target_properties(pkgconfig_juce_graphics_LINUX_DEPS PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_prefix}/include/freetype2"
    INTERFACE_LINK_LIBRARIES "${_prefix}/lib/libfreetype.a;${_prefix}/lib/libz.a"
    INTERFACE_LINK_OPTIONS ""
    INTERFACE_COMPILE_OPTIONS "")
