# Precompiled headers. Most of the time one of our sources takes to compile goes into parsing
# JUCE's headers (and GoogleTest's), which every source of a target parses anew: a GUI test
# takes 21 s, 13 of them in the parser. The targets with many such sources compile those
# headers once instead, and targets compiled with the same flags share one precompiled copy.
#
#   dara_precompile_headers(<target> [WITH_GTEST] [SHARED_AS <name>] [HEADERS <header>...])
#
# JUCE's processors module (with the GUI module it stands on) is always in it; WITH_GTEST adds
# GoogleTest, HEADERS further headers the target's sources include.
# SHARED_AS: the first target to ask for <name> compiles the headers, every later one reuses
# its copy (and must be compiled with the same definitions and options).
#
# JUCE's module sources, where a target compiles one, set their switches before they include
# their module, so they keep compiling without it. DARA_PRECOMPILED_HEADERS=OFF builds
# without any, as a check that every source includes what it uses.
option(DARA_PRECOMPILED_HEADERS "Precompile JUCE's and GoogleTest's headers for our sources" ON)

# The JUCE module sources (a module's units are the sources at its top level, installed or in
# our patched copy) into <result>.
function(dara_juce_module_units result)
    get_target_property(modules juce_core INTERFACE_JUCE_MODULE_PATH)
    file(GLOB units
        ${modules}/juce_*/juce_*.c ${modules}/juce_*/juce_*.cpp
        ${CMAKE_BINARY_DIR}/juce-patched/juce_*/juce_*.cpp)
    set(${result} ${units} PARENT_SCOPE)
endfunction()

function(dara_precompile_headers target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "WITH_GTEST" "SHARED_AS" "HEADERS")
    if(NOT DARA_PRECOMPILED_HEADERS)
        return()
    endif()

    dara_juce_module_units(module_units)
    set_source_files_properties(${module_units} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)

    if(arg_SHARED_AS)
        get_property(owner GLOBAL PROPERTY DARA_PRECOMPILED_${arg_SHARED_AS})
        if(owner)
            target_precompile_headers(${target} REUSE_FROM ${owner})
            return()
        endif()
        set_property(GLOBAL PROPERTY DARA_PRECOMPILED_${arg_SHARED_AS} ${target})
    endif()

    set(headers <juce_audio_processors/juce_audio_processors.h>)
    if(arg_WITH_GTEST)
        list(APPEND headers <gtest/gtest.h>)
    endif()
    list(APPEND headers ${arg_HEADERS})
    # For C++ sources only; a header's closing > would end the generator expression.
    list(TRANSFORM headers REPLACE ">$" "$<ANGLE-R>")
    list(TRANSFORM headers REPLACE "^(.+)$" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
    target_precompile_headers(${target} PRIVATE ${headers})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # Without a timestamp in it, the precompiled copy is the same file in every build, so
        # the compiler cache can serve the sources compiled against it.
        target_compile_options(${target} PRIVATE
            "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
    endif()
endfunction()
