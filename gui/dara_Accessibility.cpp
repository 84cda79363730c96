/*
 * Plain Space or Return clicks an enabled button; AnnouncedValue shows a text function to
 * accessibility clients as a read-only value, and update, called repeatedly, sends a value-changed
 * event when that text differs from the last one seen, looking at most once per interval.
 */
#include "dara_Accessibility.h"

namespace dara::gui
{
bool ButtonKeys::isPress (const juce::KeyPress& key) noexcept
{
    const auto mods = key.getModifiers();
    // Shift is not checked, so Shift+Space still counts as a press.
    const bool plain = ! (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown());
    return plain && (key.isKeyCode (juce::KeyPress::spaceKey) || key.isKeyCode (juce::KeyPress::returnKey));
}

bool ButtonKeys::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    auto* button = dynamic_cast<juce::Button*> (origin);
    if (button == nullptr || ! button->isEnabled() || ! isPress (key))
        return false;

    button->triggerClick();
    return true;
}

//==============================================================================
namespace
{
class ReadOnlyText : public juce::AccessibilityTextValueInterface
{
public:
    explicit ReadOnlyText (std::function<juce::String()> t) : text (std::move (t)) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return text(); }
    void setValueAsString (const juce::String&) override {}

private:
    std::function<juce::String()> text;
};
} // namespace

AnnouncedValue::AnnouncedValue (juce::Component& c, std::function<juce::String()> t) : owner (c), text (std::move (t))
{
}

std::unique_ptr<juce::AccessibilityHandler> AnnouncedValue::createHandler (juce::AccessibilityRole role)
{
    return std::make_unique<juce::AccessibilityHandler> (owner, role, juce::AccessibilityActions(),
                                                         juce::AccessibilityHandler::Interfaces {
                                                             std::make_unique<ReadOnlyText> (text) });
}

void AnnouncedValue::update()
{
    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction survives the counter wrapping: lastLookMs 0xFFFFFF00 and now 0x100 give
    // 0x200, 512 ms.
    if (now - lastLookMs < (juce::uint32) announceIntervalMs)
        return;
    lastLookMs = now;

    // While hidden, the interval restarts but announced keeps its old text, so a change is still
    // announced once the component shows.
    if (! owner.isShowing())
        return;

    auto current = text();
    if (current == announced)
        return;

    // The text counts as announced even without a handler; announcements counts only events
    // actually sent.
    announced = std::move (current);
    if (auto* handler = owner.getAccessibilityHandler())
    {
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
        ++announcements;
    }
}
} // namespace dara::gui
