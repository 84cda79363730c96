#pragma once

// Helpers for the editor frame's tests: a scratch application-data folder, finding the
// shell's parts by type or name, and mouse events aimed at one component.

#include <dara_Platform.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace dara::test
{
/** Points the application-data folder at a fresh scratch folder for one test, so no test
    reads or writes the user's own presets and scale file. */
struct ScratchApplicationData
{
    ScratchApplicationData()
    {
        root.createDirectory();
        platform::overrideUserApplicationDataFolder (root.getFullPathName().toStdString());
    }

    ~ScratchApplicationData()
    {
        platform::overrideUserApplicationDataFolder ({});
        root.deleteRecursively();
    }

    const juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("dara-editor-test", {}, false);
};

/** The first component of type T at or below `parent` (depth first). */
template <typename T>
T* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* match = dynamic_cast<T*> (child))
            return match;
        if (auto* deeper = findChild<T> (*child))
            return deeper;
    }
    return nullptr;
}

/** The first component of type T with this name at or below `parent`. */
template <typename T>
T* findNamed (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* match = dynamic_cast<T*> (child); match != nullptr && child->getName() == name)
            return match;
        if (auto* deeper = findNamed<T> (*child, name))
            return deeper;
    }
    return nullptr;
}

/** A plain left click (or hover) event whose component is `target`. */
inline juce::MouseEvent mouseEventOn (juce::Component& target)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &target, &target, now, {}, now, 1, false };
}
} // namespace dara::test
