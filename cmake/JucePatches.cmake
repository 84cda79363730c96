# Fixes to JUCE 7.0.5 that cannot wait for a JUCE update. The installed JUCE is never
# touched: the plug-in client module, the graphics and GUI basics modules, and the one header
# of the processors module that the VST3 client needs fixed, are copied into the build tree,
# our patches are applied to the copy, and the VST3 and LV2 wrapper targets and every target
# that compiles the graphics or GUI basics module compile the copy. Each patch file says why
# it exists and when to drop it.
# Configuring fails loudly if a patch no longer fits the installed JUCE exactly. The copy is
# made again whenever a patch is added, removed or edited, or the installed files it was
# made from change (a JUCE upgrade): each of them re-runs the configuration.
include(PatchedCopy)

file(GLOB DARA_JUCE_PATCHES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/juce-patches/*.patch)
list(SORT DARA_JUCE_PATCHES)

get_target_property(_modules juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(_copy "${CMAKE_BINARY_DIR}/juce-patched")

# Files of other modules that the wrapper includes and that a patch fixes. The wrapper finds
# them in the copy first; everything else still comes from the installed modules.
set(_copied_headers juce_audio_processors/format_types/juce_VST3Common.h)
# Modules whose source files (never their headers) a patch fixes: every target that compiles
# them compiles the copy, and code that includes their headers sees the same declarations
# from either folder.
set(_patched_modules juce_graphics juce_gui_basics)

dara_patched_copy(SOURCE "${_modules}" DESTINATION "${_copy}"
    ITEMS juce_audio_plugin_client ${_patched_modules} ${_copied_headers}
    PATCHES ${DARA_JUCE_PATCHES}
    INPUTS_VAR _installed_files)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DARA_JUCE_PATCHES} ${_installed_files})

foreach(_format VST3 LV2)
    set(_wrapper "${_copy}/juce_audio_plugin_client/juce_audio_plugin_client_${_format}.cpp")
    set_property(TARGET juce_audio_plugin_client_${_format} PROPERTY INTERFACE_SOURCES "${_wrapper}")
    # A source file's own include directories come before its target's, so the wrapper's
    # <juce_audio_processors/...> includes find the patched copies ahead of the installed ones.
    set_source_files_properties("${_wrapper}" PROPERTIES INCLUDE_DIRECTORIES "${_copy}")
endforeach()

foreach(_module IN LISTS _patched_modules)
    get_target_property(_sources ${_module} INTERFACE_SOURCES)
    list(TRANSFORM _sources REPLACE "^${_modules}/" "${_copy}/")
    set_property(TARGET ${_module} PROPERTY INTERFACE_SOURCES "${_sources}")
endforeach()
