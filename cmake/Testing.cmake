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
        ${DARA_ROOT}/tests
        $<TARGET_PROPERTY:${plugin},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} PRIVATE
        $<TARGET_PROPERTY:${plugin},COMPILE_DEFINITIONS>)
    if(NOT DARA_TEST_ON_DISPLAY)
        add_test(NAME ${DARA_TEST_PREFIX}${name} COMMAND ${name})
    endif()
endfunction()

# The same for a test program whose editor lives in a real window: it runs on a virtual
# display of its own (the Windows build under Wine, told to keep that display).
function(dara_add_windowed_plugin_test name plugin)
    set(DARA_TEST_ON_DISPLAY ON)
    dara_add_plugin_test(${name} ${plugin} ${ARGN})
    find_program(DARA_XVFB_RUN xvfb-run REQUIRED)
    set(screen -a -s "-screen 0 1280x1024x24")
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        add_test(NAME ${DARA_TEST_PREFIX}${name} COMMAND ${DARA_XVFB_RUN} ${screen}
                 env DARA_WINE_DISPLAY=1 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
        # Wine's processes of one prefix share a desktop, whose display is the first one's.
        set_tests_properties(${DARA_TEST_PREFIX}${name} PROPERTIES RUN_SERIAL ON)
    else()
        add_test(NAME ${DARA_TEST_PREFIX}${name} COMMAND ${DARA_XVFB_RUN} ${screen} $<TARGET_FILE:${name}>)
    endif()
endfunction()
