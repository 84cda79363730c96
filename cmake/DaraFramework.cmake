# The dara framework is shared by every product of ours. Its sources compile into each
# plug-in's shared-code target, next to the JUCE modules that target compiles once; the
# VST3 wrapper, the tests and the tools all link that one target.
set(DARA_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

set(DARA_FRAMEWORK_SOURCES
    ${DARA_ROOT}/core/dara_ParameterFactory.cpp
    ${DARA_ROOT}/core/dara_StateManager.cpp
    ${DARA_ROOT}/core/dara_PresetManager.cpp
    ${DARA_ROOT}/core/dara_ProcessorBase.cpp)

# Our own sources are compiled warning-clean; JUCE's module sources keep their settings.
function(dara_own_sources target)
    target_sources(${target} PRIVATE ${ARGN})
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "${DARA_WARNING_FLAGS}")
endfunction()

function(dara_attach_framework target)
    dara_own_sources(${target} ${DARA_FRAMEWORK_SOURCES})
    target_include_directories(${target} PUBLIC ${DARA_ROOT})

    target_link_libraries(${target}
        PRIVATE
            juce::juce_audio_processors
            juce::juce_gui_basics
            dara_image_codecs
            dara_diagnostics
        PUBLIC
            juce::juce_recommended_config_flags)

    target_compile_definitions(${target} PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCER_ENABLE_GPL_MODE=1
        JUCE_DISPLAY_SPLASH_SCREEN=0)
endfunction()
