#pragma once

// What the widgets share to be driven from the keyboard and read by a screen reader: Space
// and Return on buttons, and read-only values (the meters' levels) that a screen reader
// reads when it likes and hears about at a human rate.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace dara::gui
{
/** Space and Return press the focused button, as users of every system expect; JUCE's
    buttons answer Return only. One listener serves any number of buttons. */
class ButtonKeys : public juce::KeyListener
{
public:
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    /** Space or Return without a modifier that the host might use for its own shortcuts. */
    static bool isPress (const juce::KeyPress& key) noexcept;
};

/** A value a screen reader reads but cannot change, such as a meter's level. Its text is
    built when the reader asks for it. A change is announced only when the text differs
    from the last one announced and never more often than every `announceIntervalMs`: a
    meter moves thirty times a second, which no one can listen to. */
class AnnouncedValue
{
public:
    static constexpr int announceIntervalMs = 500;

    AnnouncedValue (juce::Component& owner, std::function<juce::String()> text);

    /** The handler the owner returns from createAccessibilityHandler. */
    std::unique_ptr<juce::AccessibilityHandler> createHandler (juce::AccessibilityRole role);

    /** Called at every look of the owner; builds the text at most once an interval. */
    void update();

    juce::String getText() const { return text(); }
    int getAnnouncements() const noexcept { return announcements; }

private:
    juce::Component& owner;
    std::function<juce::String()> text;
    juce::String announced;
    juce::uint32 lastLookMs = 0;
    int announcements = 0;
};
} // namespace dara::gui
