# dara_patched_copy() against a small stand-in for an installed package:
#   cmake -DDARA_CMAKE_DIR=<repo>/cmake -DWORK=<scratch folder> -P PatchedCopyTest.cmake
# Each case runs the copy in a child CMake, as a configuration would, and checks its outcome.
cmake_minimum_required(VERSION 3.22)

if(DEFINED CHILD_SOURCE)
    include(${DARA_CMAKE_DIR}/PatchedCopy.cmake)
    dara_patched_copy(SOURCE "${CHILD_SOURCE}" DESTINATION "${CHILD_DESTINATION}"
                      ITEMS mod PATCHES "${CHILD_PATCH}")
    return()
endif()

set(installed "${WORK}/installed")
set(copy "${WORK}/copy")
set(patch "${WORK}/change-line-15.patch")
set(failures 0)

# The installed file: lines "line 1" to "line 30", with EXTRA_TOP inserted before them and
# line 12 replaced when given.
function(write_installed)
    cmake_parse_arguments(arg "" "EXTRA_TOP;LINE_12" "" ${ARGN})
    set(text "${arg_EXTRA_TOP}")
    foreach(n RANGE 1 30)
        if(n EQUAL 12 AND arg_LINE_12)
            string(APPEND text "${arg_LINE_12}\n")
        else()
            string(APPEND text "line ${n}\n")
        endif()
    endforeach()
    file(WRITE "${installed}/mod/file.txt" "${text}")
    file(WRITE "${installed}/mod/other.txt" "unpatched neighbour\n")
endfunction()

function(copy_and_patch rc_var output_var)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DDARA_CMAKE_DIR=${DARA_CMAKE_DIR} -DCHILD_SOURCE=${installed}
                -DCHILD_DESTINATION=${copy} -DCHILD_PATCH=${patch} -P ${CMAKE_CURRENT_LIST_FILE}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    set(${rc_var} ${rc} PARENT_SCOPE)
    set(${output_var} "${out}" PARENT_SCOPE)
endfunction()

macro(report ok what)
    if(${ok})
        message(STATUS "ok: ${what}")
    else()
        message(SEND_ERROR "FAILED: ${what}\n${out}")
        math(EXPR failures "${failures} + 1")
    endif()
endmacro()

function(read_copy var)
    set(text "")
    if(EXISTS "${copy}/mod/file.txt")
        file(READ "${copy}/mod/file.txt" text)
    endif()
    set(${var} "${text}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(WRITE "${patch}" [[
--- a/mod/file.txt
+++ b/mod/file.txt
@@ -12,7 +12,7 @@
 line 12
 line 13
 line 14
-line 15
+line 15 patched
 line 16
 line 17
 line 18
]])

# A patch that fits exactly is applied; one whose hunk would need an offset or fuzz to land
# fails the configuration and leaves no copy to compile.
foreach(case "fits" "offset" "fuzz")
    file(REMOVE_RECURSE "${installed}" "${copy}")
    if(case STREQUAL "offset")
        write_installed(EXTRA_TOP "an added line\nanother added line\n")
    elseif(case STREQUAL "fuzz")
        write_installed(LINE_12 "line 12, reworded upstream")
    else()
        write_installed()
    endif()
    copy_and_patch(rc out)
    read_copy(text)
    set(ok FALSE)
    if(case STREQUAL "fits")
        if(rc EQUAL 0 AND text MATCHES "\nline 15 patched\n")
            set(ok TRUE)
        endif()
        report(ok "a fitting patch is applied")
    else()
        if(NOT rc EQUAL 0 AND out MATCHES "does not fit" AND NOT EXISTS "${copy}")
            set(ok TRUE)
        endif()
        report(ok "a patch that needs ${case} fails the configuration")
    endif()
endforeach()

# The copy is kept while nothing it was made from changes, and made again from the new
# installed files when they do, though the patch stayed the same.
file(REMOVE_RECURSE "${installed}" "${copy}")
write_installed()
copy_and_patch(rc out)
file(WRITE "${copy}/mod/marker" "")
copy_and_patch(rc out)
set(ok FALSE)
if(rc EQUAL 0 AND EXISTS "${copy}/mod/marker")
    set(ok TRUE)
endif()
report(ok "unchanged inputs keep the copy")

file(WRITE "${installed}/mod/other.txt" "upgraded neighbour\n")
copy_and_patch(rc out)
file(READ "${copy}/mod/other.txt" other)
read_copy(text)
set(ok FALSE)
if(rc EQUAL 0 AND other STREQUAL "upgraded neighbour\n" AND text MATCHES "line 15 patched"
   AND NOT EXISTS "${copy}/mod/marker")
    set(ok TRUE)
endif()
report(ok "a changed installed file makes the copy again")

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} case(s) failed")
endif()
