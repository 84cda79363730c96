#pragma once

#include <dara_EditorShell.h>
#include <dara_GainReductionMeter.h>
#include <dara_Knob.h>
#include <dara_LevelMeter.h>
#include <dara_SectionLabel.h>
#include <dara_Toggle.h>

#include <memory>

namespace dara::plugins::zodaziz
{
class Processor;

/** The de-esser's editor: the common frame in the de-esser's teal, with the gain-reduction
    history and the level meters above the three knobs, and Listen in the bottom bar. Laid out
    once at the base size; the frame scales it. */
class Editor : public gui::EditorShell
{
public:
    static constexpr juce::uint32 accentColour = 0xFF0F7F8C;
    static constexpr float gainReductionFloorDb = -24.0f;
    static constexpr int listenWidth = 90;

    explicit Editor (Processor& processor);
    ~Editor() override;

private:
    void addControlsToContent();
    void layOutContent();

    std::unique_ptr<gui::GainReductionMeter> grMeter;
    std::unique_ptr<gui::LevelMeter> inMeter;
    std::unique_ptr<gui::LevelMeter> outMeter;
    std::unique_ptr<gui::SectionLabel> sectionLabel;
    std::unique_ptr<gui::Knob> freqKnob;
    std::unique_ptr<gui::Knob> thresholdKnob;
    std::unique_ptr<gui::Knob> rangeKnob;
    std::unique_ptr<gui::Toggle> listenToggle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};
} // namespace dara::plugins::zodaziz
