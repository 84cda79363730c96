#pragma once

// What the meters' tests share: a clock the test moves by hand, and a probe that counts the
// repaints a component asks for without a window.

#include <juce_gui_basics/juce_gui_basics.h>

namespace dara::test
{
/** Milliseconds that pass only when the test says so. */
struct ManualClock
{
    double nowMs = 10000.0;

    std::function<double()> source()
    {
        return [this] { return nowMs; };
    }
};

/** Installed as a visible component's cached image, it counts every repaint request and lets
    none through. The component owns it once installed. */
struct RepaintProbe : juce::CachedComponentImage
{
    int requests = 0;

    static RepaintProbe& installOn (juce::Component& component)
    {
        auto* probe = new RepaintProbe();
        component.setVisible (true);
        component.setCachedComponentImage (probe);
        probe->requests = 0; // installing it asks for one
        return *probe;
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++requests; return false; }
    bool invalidate (const juce::Rectangle<int>&) override { ++requests; return false; }
    void releaseResources() override {}
};
} // namespace dara::test
