# The dara framework, shared by every product of ours, one library a floor:
#
#   platform/     dara_platform     the operating-system seam
#   diagnostics/  dara_diagnostics  session log and freeze watchdog   -> dara_platform
#   core/         dara_core         processor base, state, presets    -> dara_diagnostics
#   gui/          dara_gui          the editor's toolkit              -> dara_core
#
# Each floor links only the floors below it and puts only its own folder on the include
# path, so a header that reaches up a floor is not found and the include fails to compile
# (tests/layers holds the build to that).
#
# JUCE's modules are compiled once a flavour, in the plug-in's shared-code target. The core
# and the GUI toolkit use JUCE's headers only: they compile with the module folder on their
# include path and with the very definitions the shared-code target compiles JUCE with, so
# both see the same declarations, and their objects join that target's archive (object
# libraries), as the sources did when they were listed in it.
set(DARA_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

# Our own sources are compiled warning-clean; JUCE's module sources keep their settings.
function(dara_own_sources target)
    target_sources(${target} PRIVATE ${ARGN})
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "${DARA_WARNING_FLAGS}")
endfunction()

# What a floor of the framework has in common: its own folder as its only include folder,
# JUCE's headers with the definitions JUCE is compiled with, hidden symbols (a plug-in module
# exports its entry points only), our warnings. The definitions stay the floor's own: the
# target that compiles JUCE has them already.
function(dara_framework_layer target)
    get_target_property(modules juce_core INTERFACE_JUCE_MODULE_PATH)
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${modules})
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:${DARA_JUCE_TARGET},COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE juce::juce_recommended_config_flags)
    target_compile_options(${target} PRIVATE ${DARA_WARNING_FLAGS})
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Builds the floors that use JUCE, against the JUCE that <juce_target> compiles.
#   dara_add_framework(JUCE_FROM <target>)
function(dara_add_framework)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "JUCE_FROM" "")
    set(DARA_JUCE_TARGET ${arg_JUCE_FROM})
    add_subdirectory(${DARA_ROOT}/core ${CMAKE_BINARY_DIR}/core)
    add_subdirectory(${DARA_ROOT}/gui ${CMAKE_BINARY_DIR}/gui)
endfunction()

# A product's shared code: the framework's floors, and the JUCE modules they need.
function(dara_attach_framework target)
    # Object libraries give their objects only to the target that links them directly.
    target_link_libraries(${target}
        PRIVATE
            juce::juce_audio_processors
            juce::juce_gui_basics
            dara_image_codecs
        PUBLIC
            dara_core
            dara_gui
            juce::juce_recommended_config_flags)

    target_compile_definitions(${target} PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCER_ENABLE_GPL_MODE=1
        JUCE_DISPLAY_SPLASH_SCREEN=0)
endfunction()
