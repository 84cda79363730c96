# GoogleTest is built from Debian's sources for each flavour, so the Windows test programs
# link a mingw build of it. Test programs run under Wine when cross-compiled (see the
# toolchain file), so CTest runs both flavours the same way.
enable_testing()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Every test runs in a scratch home of its own (tests/support/own-home.sh: home, XDG and
# temporary folders, and under Wine a prefix of its own), made fresh and removed after a pass,
# so that no test sees another's files and CTest may run them side by side. As add_test, with
# NAME without the flavour's prefix; a target's name first in COMMAND runs that program of this
# build (through the emulator when cross-compiled).
function(dara_add_test)
    # The arguments are read one by one: an argument that holds a list (a compiler command
    # handed to a script as -D "COMPILER=a;b") must reach the test as one argument.
    set(name "")
    set(where "")
    set(command "")
    set(mode "")
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE 0 ${last})
        set(argument "${ARGV${i}}")
        if(mode STREQUAL "" AND argument MATCHES "^(NAME|WORKING_DIRECTORY|COMMAND)$")
            set(mode ${argument})
            continue()
        endif()
        if(mode STREQUAL "NAME")
            set(name "${argument}")
            set(mode "")
        elseif(mode STREQUAL "WORKING_DIRECTORY")
            set(where WORKING_DIRECTORY "${argument}")
            set(mode "")
        elseif(mode STREQUAL "COMMAND")
            if(command STREQUAL "" AND TARGET "${argument}")
                set(command ${CMAKE_CROSSCOMPILING_EMULATOR} "$<TARGET_FILE:${argument}>")
            else()
                string(REPLACE ";" "\\;" argument "${argument}")
                list(APPEND command "${argument}")
            endif()
        endif()
    endforeach()
    add_test(NAME ${DARA_TEST_PREFIX}${name} ${where}
        COMMAND sh ${DARA_ROOT}/tests/support/own-home.sh ${CMAKE_BINARY_DIR}/test-homes/${name} ${command})
endfunction()

# The start of a command that runs a program on a virtual display of its own
# (tests/support/on-display.sh: Xvfb picks a free display number itself, so tests started side
# by side never race for one).
function(dara_virtual_display_command result)
    find_program(DARA_XVFB Xvfb REQUIRED)
    set(${result} sh ${DARA_ROOT}/tests/support/on-display.sh 1280x1024x24 PARENT_SCOPE)
endfunction()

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
    # Test programs of one plug-in share one precompiled header, unless the caller says
    # (DARA_TEST_WITHOUT_PRECOMPILED_HEADER) that further definitions reach this one's sources.
    if(NOT DARA_TEST_WITHOUT_PRECOMPILED_HEADER)
        dara_precompile_headers(${name} WITH_GTEST SHARED_AS ${plugin}_tests)
    endif()
    if(NOT DARA_TEST_ON_DISPLAY)
        dara_add_test(NAME ${name} COMMAND ${name})
    endif()
endfunction()

# The same for a test program whose editor lives in a real window: it runs on a virtual
# display of its own (the Windows build under Wine, told to keep that display).
function(dara_add_windowed_plugin_test name plugin)
    set(DARA_TEST_ON_DISPLAY ON)
    dara_add_plugin_test(${name} ${plugin} ${ARGN})
    dara_virtual_display_command(on_display)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        # Under Wine the test has a prefix of its own, so a desktop of its own on its display.
        dara_add_test(NAME ${name} COMMAND ${on_display}
                 env DARA_WINE_DISPLAY=1 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
    else()
        dara_add_test(NAME ${name} COMMAND ${on_display} $<TARGET_FILE:${name}>)
    endif()
endfunction()
