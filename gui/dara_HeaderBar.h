#pragma once
// The strip across the top of every editor: brand, preset stepping and name, A/B compare,
// undo and redo, help and the settings menu.

#include "dara_Accessibility.h"
#include "dara_CachedLayer.h"
#include "dara_RefreshTimer.h"
#include "dara_Theme.h"
#include "dara_Typography.h"

#include <dara_ProcessorBase.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace dara::gui
{
class HeaderBar : public juce::Component,
                  public juce::ChangeListener,
                  private RefreshTimer::Client
{
public:
    /** How often the header looks at the preset, A/B and undo state; it looks on the
        editor's refresh timer, so it wakes nothing of its own. */
    static constexpr int pollIntervalMs = 600;

    /** The icons of the header, drawn as vector glyphs in the theme's colours. */
    class IconButton : public juce::Button
    {
    public:
        enum class Icon { Undo = 0, Redo = 1, Help = 2, Settings = 3 };

        IconButton (const juce::String& name, Icon icon, const Theme* theme);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    private:
        void paintArrowArc (juce::Graphics&, juce::Point<float> centre, float radius, float direction) const;
        void paintGear (juce::Graphics&, juce::Point<float> centre, float radius) const;

        Icon icon;
        const Theme* theme;
    };

    /** The preset's name: a selector to a screen reader, whose value is the preset and
        whether it was changed, and which opens the preset list. */
    class PresetButton : public juce::TextButton
    {
    public:
        PresetButton();
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

        /** What a screen reader reads as the selector's value. */
        juce::String getSpokenValue() const { return spokenValue; }
        void setSpokenValue (const juce::String& value);

    private:
        juce::String spokenValue;
    };

    HeaderBar (core::ProcessorBase& processor, const Theme& theme);
    ~HeaderBar() override;

    std::function<void()> onPresetsClicked;
    std::function<void()> onHelpClicked;
    std::function<void (float)> onScaleSelected;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Shows the preset's name and whether it was changed, the active A/B slot and whether
        undo and redo can go anywhere, as they are now. */
    void refreshState();

    /** Hands the keyboard focus to the preset selector (after the preset list closes). */
    void focusPresetSelector();

    /** The menu the settings icon opens: name and version, latency, the editor sizes. */
    juce::PopupMenu createSettingsMenu();

private:
    bool poll() override;
    void selectSnapshot (int slot);
    int getBrandRight() const;
    void showSettingsMenu();
    bool isWide() const noexcept { return getWidth() >= 540; }
    void paintBackdrop (juce::Graphics&);
    void paintBrandImage (juce::Graphics&, const juce::Image&);
    void paintCrescent (juce::Graphics&);
    void layoutRightBlock();
    void layoutCentreBlock();

    core::ProcessorBase& processor;
    Theme theme;
    juce::TextButton prevButton { "<" };
    juce::TextButton nextButton { ">" };
    PresetButton presetButton;
    juce::TextButton aButton { "a" };
    juce::TextButton bButton { "b" };
    IconButton undoButton { "undo", IconButton::Icon::Undo, &theme };
    IconButton redoButton { "redo", IconButton::Icon::Redo, &theme };
    IconButton helpButton { "help", IconButton::Icon::Help, &theme };
    IconButton settingsButton { "settings", IconButton::Icon::Settings, &theme };
    ButtonKeys buttonKeys;
    CachedLayer backdrop; // everything but the buttons: fill, rule, brand mark and name
    juce::SharedResourcePointer<RefreshTimer> refreshTimer;
    juce::uint32 lastPollMs = 0;

    /** The brand mark is a large picture: it is decoded on a worker while the editor builds
        and opens its window, and the first paint waits for it. */
    class BrandMarkDecoder : private juce::Thread
    {
    public:
        BrandMarkDecoder();
        ~BrandMarkDecoder() override;
        juce::Image take();

    private:
        void run() override;
        juce::Image image;
    };
    BrandMarkDecoder brandMark;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderBar)
};
} // namespace dara::gui
