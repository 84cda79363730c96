#pragma once

#include <gui/dara_EditorShell.h>

namespace dara::plugins::zodaziz
{
class Processor;

/** The de-esser's editor: the common frame in the de-esser's teal. */
class Editor : public gui::EditorShell
{
public:
    static constexpr juce::uint32 accentColour = 0xFF0F7F8C;

    explicit Editor (Processor& processor);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};
} // namespace dara::plugins::zodaziz
