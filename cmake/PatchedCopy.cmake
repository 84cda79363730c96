# dara_patched_copy(): a patched copy of files we do not own, kept in the build tree.
#
#   dara_patched_copy(SOURCE <root> DESTINATION <copy> ITEMS <paths under root>...
#                     PATCHES <patch files>... [INPUTS_VAR <var>])
#
# Copies each item (a file or a whole folder) from SOURCE into DESTINATION and applies the
# patches there, in order, with `patch -p1` from DESTINATION. A patch must fit exactly: no
# fuzz and no offset, so a hunk whose surroundings moved fails instead of landing elsewhere.
# The copy is made again only when its inputs change: the patches, the item list, or the
# content of any file copied from SOURCE (an upgrade of the installed package). INPUTS_VAR
# receives every file the copy was made from, for the caller to re-run its configuration on.
# Works in a project and in script mode (cmake -P).
function(dara_patched_copy)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "SOURCE;DESTINATION;INPUTS_VAR" "ITEMS;PATCHES")

    set(inputs "")
    foreach(item IN LISTS arg_ITEMS)
        if(IS_DIRECTORY "${arg_SOURCE}/${item}")
            file(GLOB_RECURSE files LIST_DIRECTORIES false "${arg_SOURCE}/${item}/*")
            list(SORT files)
            list(APPEND inputs ${files})
        elseif(EXISTS "${arg_SOURCE}/${item}")
            list(APPEND inputs "${arg_SOURCE}/${item}")
        else()
            message(FATAL_ERROR "${arg_SOURCE}/${item} does not exist: nothing to patch")
        endif()
    endforeach()

    set(fingerprint "${arg_SOURCE};${arg_ITEMS}")
    foreach(input IN LISTS inputs arg_PATCHES)
        file(SHA256 "${input}" hash)
        string(APPEND fingerprint "\n${input} ${hash}")
    endforeach()

    set(stamp "${arg_DESTINATION}/patches.stamp")
    set(previous "")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" previous)
    endif()

    if(NOT previous STREQUAL fingerprint)
        _dara_make_patched_copy()
        file(WRITE "${stamp}" "${fingerprint}")
    endif()

    if(arg_INPUTS_VAR)
        set(${arg_INPUTS_VAR} ${inputs} PARENT_SCOPE)
    endif()
endfunction()

# Runs in dara_patched_copy()'s scope.
macro(_dara_make_patched_copy)
    find_program(DARA_PATCH patch REQUIRED)
    file(REMOVE_RECURSE "${arg_DESTINATION}")
    foreach(item IN LISTS arg_ITEMS)
        get_filename_component(folder "${arg_DESTINATION}/${item}" DIRECTORY)
        file(COPY "${arg_SOURCE}/${item}" DESTINATION "${folder}")
    endforeach()
    # file(COPY) keeps the installed files' times, which a package upgrade may set into the
    # past: date the copy now, so everything compiled from it is rebuilt.
    file(GLOB_RECURSE copied LIST_DIRECTORIES false "${arg_DESTINATION}/*")
    file(TOUCH_NOCREATE ${copied})
    foreach(patch IN LISTS arg_PATCHES)
        execute_process(
            COMMAND "${DARA_PATCH}" -p1 --forward --batch --fuzz=0 --no-backup-if-mismatch
                    --reject-file=- -d "${arg_DESTINATION}" -i "${patch}"
            RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
        # patch reports a hunk found away from its recorded line as "(offset N lines)".
        if(NOT rc EQUAL 0 OR out MATCHES "offset|fuzz")
            file(REMOVE_RECURSE "${arg_DESTINATION}")
            message(FATAL_ERROR "Patch ${patch} does not fit ${arg_SOURCE} exactly:\n${out}")
        endif()
        message(STATUS "Applied patch ${patch}")
    endforeach()
endmacro()
