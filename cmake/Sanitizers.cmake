# Sanitizer builds of the Linux flavour: the same sources and targets, with every object
# (JUCE's modules included) compiled under the sanitizers named in DARA_SANITIZE, a list in
# -fsanitize= form, for example
#   address,undefined                  memory errors and undefined behaviour (gcc or clang)
#   thread                             data races
#   fuzzer-no-link,address,undefined   clang only: as the first, with the coverage feedback
#                                      the fuzz targets in tests/fuzz are built with
# Undefined behaviour stops the program, so a test or fuzz run that meets it fails.
# tools/sanitizer-build configures the two kinds that tools/test-asan, tools/test-tsan and
# tools/fuzz use.
set(DARA_SANITIZE "" CACHE STRING "Sanitizers for every object of this build, as for -fsanitize=")

set(DARA_BUILD_FUZZERS OFF)

if(DARA_SANITIZE)
    if(NOT DARA_FLAVOUR STREQUAL "linux")
        message(FATAL_ERROR "Sanitizer builds are Linux builds")
    endif()

    string(REPLACE "," ";" _dara_sanitizers "${DARA_SANITIZE}")
    if("fuzzer-no-link" IN_LIST _dara_sanitizers)
        if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
            message(FATAL_ERROR "Fuzz targets need clang's libFuzzer (CMAKE_CXX_COMPILER=clang++)")
        endif()
        set(DARA_BUILD_FUZZERS ON)
    endif()

    # Symbolised reports need frame pointers and line tables, not full debug information.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        set(_dara_line_tables -gline-tables-only)
    else()
        set(_dara_line_tables -g1)
    endif()

    add_compile_options(-fsanitize=${DARA_SANITIZE} -fno-omit-frame-pointer ${_dara_line_tables})
    # Optimised lightly, as the sanitizers' own documentation advises: -O1 keeps the reports'
    # stacks close to the source and compiles in about half the time -O3 takes under
    # instrumentation (JUCE's GUI module: 46 s against 89). JUCE's recommended flags would add
    # -O3 after ours, so dara_sanitizer_optimisation() takes it out once JUCE is found.
    foreach(_dara_language C CXX)
        string(REGEX REPLACE "-O[0-9]" "-O1" CMAKE_${_dara_language}_FLAGS_RELEASE "${CMAKE_${_dara_language}_FLAGS_RELEASE}")
    endforeach()
    if("undefined" IN_LIST _dara_sanitizers)
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
    add_link_options(-fsanitize=${DARA_SANITIZE})
endif()

# In a sanitizer build, JUCE's recommended flags leave the optimisation level to the build's.
function(dara_sanitizer_optimisation)
    if(DARA_SANITIZE)
        get_target_property(_options juce_recommended_config_flags INTERFACE_COMPILE_OPTIONS)
        list(FILTER _options EXCLUDE REGEX "-O3")
        set_target_properties(juce_recommended_config_flags PROPERTIES INTERFACE_COMPILE_OPTIONS "${_options}")
    endif()
endfunction()

# Undefined behaviour in JUCE's code that is no fault of ours is made reportable instead of
# fatal in the one JUCE module source it lives in, so that tools/sanitizers/ubsan.supp can
# name it; the runners stop at any report the file does not name (halt_on_error=1).
function(dara_sanitizer_tolerate source check)
    if(DARA_SANITIZE MATCHES "undefined")
        set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS -fsanitize-recover=${check})
    endif()
endfunction()
