# Compiles SOURCE with HEADER included, the include folders INCLUDES and the definitions
# DEFINITIONS (lists), using COMPILER (the compiler and its target flags). REACHABLE=yes: the
# source must compile. REACHABLE=no: it must fail, and fail because HEADER is not found.
set(arguments ${COMPILER} -fsyntax-only)
foreach(folder IN LISTS INCLUDES)
    list(APPEND arguments -I${folder})
endforeach()
foreach(definition IN LISTS DEFINITIONS)
    list(APPEND arguments -D${definition})
endforeach()
list(APPEND arguments "-DDARA_PROBE_HEADER=<${HEADER}>" ${SOURCE})

execute_process(COMMAND ${arguments} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

string(REGEX MATCH "'?${HEADER}'? ?(file )?not found|${HEADER}: No such file" missing "${output}")
if(REACHABLE STREQUAL "yes")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${HEADER} should be within reach, but the probe did not compile:\n${output}")
    endif()
    message(STATUS "${HEADER} is within reach")
else()
    if(result EQUAL 0)
        message(FATAL_ERROR "${HEADER} is a floor up, but the probe including it compiled")
    endif()
    if(NOT missing)
        message(FATAL_ERROR "the probe failed, but not for want of ${HEADER}:\n${output}")
    endif()
    message(STATUS "out of reach, as it must be: ${missing}")
endif()
