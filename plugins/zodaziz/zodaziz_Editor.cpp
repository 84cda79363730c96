/*
 * Builds the de-esser's editor on top of the shared shell: meters read the processor's
 * gain-reduction and level feeds, while three knobs and a Listen toggle bind to the state manager
 * by parameter id. The constructor creates every control, hands the toggle to the bottom bar, and
 * then adds the rest to the content with a Tab order before placing them once at fixed base
 * coordinates. The toggle stays owned by this editor even while the bar shows it, so the
 * destructor detaches it first.
 */
#include "zodaziz_Editor.h"

#include "zodaziz_Parameters.h"
#include "zodaziz_Processor.h"

namespace dara::plugins::zodaziz
{
namespace
{
std::unique_ptr<gui::Knob> makeKnob (core::StateManager& state, const char* id, const gui::Theme& theme,
                                     const char* tooltip)
{
    // All three knobs share the Large size and the same false flag, so they differ only by id and
    // tooltip.
    return std::make_unique<gui::Knob> (state, id, id, theme, false, tooltip, gui::Knob::Size::Large);
}
} // namespace

Editor::Editor (Processor& processor) : gui::EditorShell (processor, juce::Colour (accentColour))
{
    auto& state = processor.getStateManager();

    // The floor of -24 dB equals the deepest Range setting (0 to 24 dB), so full reduction reaches
    // the meter's floor.
    grMeter = std::make_unique<gui::GainReductionMeter> (processor.getGainReductionDb(), theme, gainReductionFloorDb);
    // Two channels, matching the level measurement, which covers at most the first two channels.
    inMeter = std::make_unique<gui::LevelMeter> (processor.getInputLevels(), theme, 2, "in");
    outMeter = std::make_unique<gui::LevelMeter> (processor.getOutputLevels(), theme, 2, "out");
    sectionLabel = std::make_unique<gui::SectionLabel> ("de-esser", theme);
    grMeter->setTitle ("Gain reduction");
    inMeter->setTitle ("Input level");
    outMeter->setTitle ("Output level");

    freqKnob = makeKnob (state, ids::freq, theme, "Frequency: Split-Frequenz 2-12 kHz");
    thresholdKnob = makeKnob (state, ids::threshold, theme,
                              "Threshold: ab hier wird das Hoehen-Band abgesenkt (-60 bis 0 dB)");
    rangeKnob = makeKnob (state, ids::range, theme, "Range: maximale Absenkung 0-24 dB");

    listenToggle = std::make_unique<gui::Toggle> (state, ids::listen, "listen",
                                                  "Listen: nur das bearbeitete Hoehen-Band abhoeren");
    // The toggle goes into the bottom bar rather than the content, at 90 pixels wide, so it is
    // left out of the focus order set below.
    bottomBar.setCentreComponent (listenToggle.get(), listenWidth);

    addControlsToContent();
    layOutContent();
}

Editor::~Editor()
{
    // The bar outlives the toggle it shows: take it out of the bar first.
    bottomBar.setCentreComponent (nullptr, 0);
}

void Editor::addControlsToContent()
{
    // Added in reading order, which is also the order Tab visits them: the meters, then the
    // knobs left to right.
    int order = 0;
    for (auto* control : std::initializer_list<juce::Component*> { grMeter.get(), inMeter.get(), outMeter.get(),
                                                                    sectionLabel.get(), freqKnob.get(),
                                                                    thresholdKnob.get(), rangeKnob.get() })
    {
        // The pre-increment starts the order at 1: grMeter gets 1 and rangeKnob gets 7.
        control->setExplicitFocusOrder (++order);
        content.addAndMakeVisible (control);
    }
}

void Editor::layOutContent()
{
    // The level meters are 215 high against the history's 200, so they end at 227, beside the
    // label that sits between 216 and 232.
    grMeter->setBounds (16, 12, 412, 200);
    inMeter->setBounds (444, 12, 44, 215);
    outMeter->setBounds (500, 12, 44, 215);
    sectionLabel->setBounds (16, 216, 412, 16);
    // The knobs are 96 wide and start 136 apart (96, 232, 368), leaving 40 pixels between them.
    freqKnob->setBounds (96, 236, 96, 140);
    thresholdKnob->setBounds (232, 236, 96, 140);
    rangeKnob->setBounds (368, 236, 96, 140);
}
} // namespace dara::plugins::zodaziz
