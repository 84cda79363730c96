# Static libpng and libjpeg for the mingw flavour, built once from Debian's own source
# packages and cached in the build tree (nothing third-party lives in the repository).
set(DARA_MINGW_DEPS_DIR "${CMAKE_BINARY_DIR}/mingw-deps" CACHE PATH "Cache of the mingw image codecs")
set(_prefix "${DARA_MINGW_DEPS_DIR}/install")

if(NOT EXISTS "${_prefix}/lib/libpng16.a" OR NOT EXISTS "${_prefix}/lib/libjpeg.a")
    message(STATUS "Building libpng and libjpeg for mingw in ${DARA_MINGW_DEPS_DIR}")
    execute_process(
        COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/build-image-libs.sh"
                "${_prefix}" "${DARA_MINGW_DEPS_DIR}/src" "${CMAKE_TOOLCHAIN_FILE}"
        RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "Building the mingw image codecs failed (see the output above)")
    endif()
endif()

find_library(DARA_MINGW_ZLIB NAMES libz.a REQUIRED)

target_include_directories(dara_image_codecs INTERFACE "${_prefix}/include")
target_link_libraries(dara_image_codecs INTERFACE
    "${_prefix}/lib/libpng16.a" "${_prefix}/lib/libjpeg.a" "${DARA_MINGW_ZLIB}")
