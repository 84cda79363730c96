# The dara framework is shared by every product of ours. Its sources compile into each
# plug-in's shared-code target, next to the JUCE modules that target compiles once; the
# VST3 wrapper, the tests and the tools all link that one target.
set(DARA_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

set(DARA_FRAMEWORK_SOURCES
    ${DARA_ROOT}/core/dara_ParameterFactory.cpp
    ${DARA_ROOT}/core/dara_EditHistory.cpp
    ${DARA_ROOT}/core/dara_StateChunk.cpp
    ${DARA_ROOT}/core/dara_StateManager.cpp
    ${DARA_ROOT}/core/dara_PresetManager.cpp
    ${DARA_ROOT}/core/dara_ProcessorBase.cpp
    ${DARA_ROOT}/core/dara_MeterLevels.cpp
    ${DARA_ROOT}/core/dara_GainReductionFeed.cpp
    ${DARA_ROOT}/gui/dara_Typography.cpp
    ${DARA_ROOT}/gui/dara_Shadows.cpp
    ${DARA_ROOT}/gui/dara_LookAndFeel.cpp
    ${DARA_ROOT}/gui/dara_RefreshTimer.cpp
    ${DARA_ROOT}/gui/dara_ParameterBinding.cpp
    ${DARA_ROOT}/gui/dara_Accessibility.cpp
    ${DARA_ROOT}/gui/dara_FocusRing.cpp
    ${DARA_ROOT}/gui/dara_Toggle.cpp
    ${DARA_ROOT}/gui/dara_ValueChip.cpp
    ${DARA_ROOT}/gui/dara_Knob.cpp
    ${DARA_ROOT}/gui/dara_SectionLabel.cpp
    ${DARA_ROOT}/gui/dara_TooltipLayer.cpp
    ${DARA_ROOT}/gui/dara_HeaderBar.cpp
    ${DARA_ROOT}/gui/dara_PresetPanel.cpp
    ${DARA_ROOT}/gui/dara_BottomBar.cpp
    ${DARA_ROOT}/gui/dara_EditorShell.cpp
    ${DARA_ROOT}/gui/dara_LevelMeter.cpp
    ${DARA_ROOT}/gui/dara_GainReductionMeter.cpp)

# The typefaces and the brand artwork, embedded in every product. The typeface lookup finds
# the fonts by the file names recorded here, so the files keep these names.
set(DARA_RESOURCE_FILES
    ${DARA_ROOT}/resources/fonts/CoFoSans.ttf
    ${DARA_ROOT}/resources/fonts/HankenGrotesk.ttf
    ${DARA_ROOT}/resources/fonts/Inter.ttf
    ${DARA_ROOT}/resources/images/duvuzura1024.png
    ${DARA_ROOT}/resources/images/duzodevo.png)

# Our own sources are compiled warning-clean; JUCE's module sources keep their settings.
function(dara_own_sources target)
    target_sources(${target} PRIVATE ${ARGN})
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "${DARA_WARNING_FLAGS}")
endfunction()

function(dara_attach_framework target)
    dara_own_sources(${target} ${DARA_FRAMEWORK_SOURCES})
    target_include_directories(${target} PUBLIC ${DARA_ROOT})

    juce_add_binary_data(${target}_resources
        HEADER_NAME dara_BinaryData.h
        NAMESPACE DaraBinaryData
        SOURCES ${DARA_RESOURCE_FILES})
    set_target_properties(${target}_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)

    target_link_libraries(${target}
        PRIVATE
            juce::juce_audio_processors
            juce::juce_gui_basics
            dara_image_codecs
            ${target}_resources
            dara_diagnostics
        PUBLIC
            dara_simde
            juce::juce_recommended_config_flags)

    target_compile_definitions(${target} PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCER_ENABLE_GPL_MODE=1
        JUCE_DISPLAY_SPLASH_SCREEN=0)
endfunction()
