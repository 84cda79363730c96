# Fixes to JUCE 7.0.5's plug-in client that cannot wait for a JUCE update. The installed
# JUCE is never touched: the plug-in client module, and the one header of the processors
# module that the VST3 client needs fixed, are copied into the build tree, our patches are
# applied to the copy, and the VST3 wrapper target compiles the copy. Configuring fails
# loudly if a patch no longer applies. Each patch file says why it exists and when to drop it.
# A patch added, removed or edited re-runs the configuration, and with it the copy.
file(GLOB DARA_JUCE_PATCHES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/juce-patches/*.patch)
list(SORT DARA_JUCE_PATCHES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DARA_JUCE_PATCHES})

get_target_property(_modules juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(_copy "${CMAKE_BINARY_DIR}/juce-patched")
set(_stamp "${_copy}/patches.stamp")

# Files of other modules that the wrapper includes and that a patch fixes. The wrapper finds
# them in the copy first; everything else still comes from the installed modules.
set(_copied_headers juce_audio_processors/format_types/juce_VST3Common.h)

set(_fingerprint "${_modules};${_copied_headers}")
foreach(_patch IN LISTS DARA_JUCE_PATCHES)
    file(SHA256 "${_patch}" _hash)
    string(APPEND _fingerprint ";${_hash}")
endforeach()

set(_previous "")
if(EXISTS "${_stamp}")
    file(READ "${_stamp}" _previous)
endif()

if(NOT _previous STREQUAL _fingerprint)
    find_program(DARA_PATCH patch REQUIRED)
    file(REMOVE_RECURSE "${_copy}")
    file(COPY "${_modules}/juce_audio_plugin_client" DESTINATION "${_copy}")
    foreach(_header IN LISTS _copied_headers)
        get_filename_component(_folder "${_header}" DIRECTORY)
        file(COPY "${_modules}/${_header}" DESTINATION "${_copy}/${_folder}")
    endforeach()
    foreach(_patch IN LISTS DARA_JUCE_PATCHES)
        execute_process(COMMAND ${DARA_PATCH} -p1 --forward --batch --silent -d "${_copy}" -i "${_patch}"
                        RESULT_VARIABLE _rc)
        if(NOT _rc EQUAL 0)
            message(FATAL_ERROR "JUCE patch ${_patch} no longer applies to ${_modules}")
        endif()
        message(STATUS "Applied JUCE patch ${_patch}")
    endforeach()
    file(WRITE "${_stamp}" "${_fingerprint}")
endif()

set(_wrapper "${_copy}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${_wrapper}")
# A source file's own include directories come before its target's, so the wrapper's
# <juce_audio_processors/...> includes find the patched copies ahead of the installed ones.
set_source_files_properties("${_wrapper}" PROPERTIES INCLUDE_DIRECTORIES "${_copy}")
