# GoogleTest is built from Debian's sources for each flavour, so the Windows test programs
# link a mingw build of it. Test programs run under Wine when cross-compiled (see the
# toolchain file), so CTest runs both flavours the same way.
enable_testing()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# A test program that links a plug-in's shared code (JUCE included) and sees its headers
# and definitions exactly as the plug-in's own sources do.
function(dara_add_plugin_test name plugin)
    add_executable(${name} ${ARGN} ${DARA_ROOT}/tests/support/dara_TestMain.cpp)
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${name}
        PROPERTIES COMPILE_OPTIONS "${DARA_WARNING_FLAGS}")
    target_link_libraries(${name} PRIVATE ${plugin} GTest::gtest)
    target_include_directories(${name} PRIVATE
        ${DARA_ROOT}
        ${DARA_ROOT}/tests
        $<TARGET_PROPERTY:${plugin},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} PRIVATE
        $<TARGET_PROPERTY:${plugin},COMPILE_DEFINITIONS>)
    add_test(NAME ${DARA_TEST_PREFIX}${name} COMMAND ${name})
endfunction()
