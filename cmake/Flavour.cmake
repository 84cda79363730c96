# Which build flavour this tree is: the native Linux build or the Windows x64 cross build.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(DARA_FLAVOUR windows)
else()
    set(DARA_FLAVOUR linux)
endif()

# Test names carry the flavour, so one CTest run can hold every build's tests; a Linux build
# for another processor than the build host's names that processor too (linux-aarch64.).
set(DARA_TEST_PREFIX "${DARA_FLAVOUR}.")
# DARA_EMULATED_LINUX: such a build, whose programs run here under user-mode emulation
# (qemu-user). The emulator runs one program, not the programs it starts, so that flavour
# runs the tests that need no second program of its own and no display.
set(DARA_EMULATED_LINUX OFF)
if(DARA_FLAVOUR STREQUAL "linux" AND CMAKE_CROSSCOMPILING)
    set(DARA_TEST_PREFIX "${DARA_FLAVOUR}-${CMAKE_SYSTEM_PROCESSOR}.")
    set(DARA_EMULATED_LINUX ON)
endif()

option(DARA_BUILD_TESTS "Build the test programs" ON)

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

find_program(DARA_CCACHE ccache)
if(DARA_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER   ${DARA_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${DARA_CCACHE})
endif()

# No fused multiply-add where the source does not ask for one: GCC and clang fuse a * b + c
# by default on aarch64 (and wherever FMA is enabled), which would round differently from
# x86-64's separate multiply and add and break results that are equal bit for bit across
# targets.
add_compile_options(-ffp-contract=off)

# Warnings for our own sources only; JUCE's module sources keep their own settings.
set(DARA_WARNING_FLAGS -Wall -Wextra)

include(Sanitizers)        # DARA_SANITIZE: sanitizer builds of the Linux flavour
