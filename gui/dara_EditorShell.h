#pragma once
// The common editor frame every plug-in editor derives from: header, bottom bar, preset
// panel, tooltip layer and bypass scrim, laid out once at the base size and scaled as a whole.
// It keeps the user's scale in the host's state and in a file of its own, beats the
// user-interface heartbeat for the freeze watchdog and counts itself in the diagnostic log.

#include "dara_BottomBar.h"
#include "dara_FocusRing.h"
#include "dara_HeaderBar.h"
#include "dara_LookAndFeel.h"
#include "dara_ParameterBinding.h"
#include "dara_PresetPanel.h"
#include "dara_RefreshTimer.h"
#include "dara_TooltipLayer.h"
#include "dara_Theme.h"
#include "dara_Typography.h"

#include <dara_ProcessorBase.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace dara::gui
{
class EditorShell : public juce::AudioProcessorEditor,
                    private juce::KeyListener,
                    private juce::FocusChangeListener
{
public:
    static constexpr int baseWidth = 560;
    static constexpr int baseHeight = 480;
    static constexpr float minScale = 0.75f;
    static constexpr float maxScale = 2.0f;
    /** The longest the user-interface heartbeat goes without a beat while the editor is open:
        it beats at every look of the refresh timer, resting or not. */
    static constexpr int uiBeatIntervalMs = 500;
    static_assert (RefreshTimer::restingIntervalMs <= uiBeatIntervalMs);
    static constexpr int scaleSaveDelayMs = 600;

    /** Dims the plug-in's controls while bypassed; takes no clicks. */
    class Scrim : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
        const Theme* theme = nullptr;
    };

    /** The resize grip, drawn in the theme's colours; JUCE's own handles the dragging. */
    class Corner : public juce::ResizableCornerComponent
    {
    public:
        Corner (juce::Component* editor, juce::ComponentBoundsConstrainer* constrainer);
        void paint (juce::Graphics&) override;
        const Theme* theme = nullptr;
    };

    /** Beats the heartbeat for the freeze watchdog at every look of the refresh timer. */
    class UiBeat : public RefreshTimer::Client
    {
    public:
        bool poll() override;
    };

    /** A one-shot that every new start postpones. */
    class DebounceTimer : public juce::Timer
    {
    public:
        void timerCallback() override;
        std::function<void()> action;
    };

    EditorShell (core::ProcessorBase& processor, juce::Colour accent);
    ~EditorShell() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Tab and Shift+Tab while no control has the focus go to the first and the last control;
        between controls JUCE walks them in the order they are read. */
    bool keyPressed (const juce::KeyPress&) override;
    /** A key on any control means the keyboard is in use: the focus ring shows. */
    bool keyStateChanged (bool isKeyDown) override;
    void focusOfChildComponentChanged (FocusChangeType) override;
    void parentHierarchyChanged() override;

    /** What a screen reader walks: every control in reading order, disabled ones included
        (JUCE's own walk leaves them out, so Undo with nothing to undo would not exist). */
    class ReadingOrder : public juce::ComponentTraverser
    {
    public:
        juce::Component* getDefaultComponent (juce::Component* parent) override;
        juce::Component* getNextComponent (juce::Component* current) override;
        juce::Component* getPreviousComponent (juce::Component* current) override;
        std::vector<juce::Component*> getAllComponents (juce::Component* parent) override;
    };
    std::unique_ptr<juce::ComponentTraverser> createFocusTraverser() override;

    /** The controls in the order Tab visits them now (hidden and disabled ones left out). */
    std::vector<juce::Component*> getFocusOrder();
    const FocusRing& getFocusRing() const noexcept { return focusRing; }

    /** Where the user's last editor scale is kept, shared by every instance of the plug-in. */
    juce::File scaleFile() const;

    /** The scale a new editor opens at: the file's when it holds a usable one, else the
        state's, clamped to the sizes offered. */
    static float chooseStartScale (float stateScale, const juce::File& file);

protected:
    core::ProcessorBase& processorBase;
    Theme theme;

private:
    juce::SharedResourcePointer<TypefaceCache> typefaces;
    LookAndFeel lookAndFeel;
    bool applyingLimits = false;
    UiBeat uiBeat;
    juce::SharedResourcePointer<RefreshTimer> refreshTimer;
    DebounceTimer saveDebounce;
    juce::Component root;

protected:
    juce::Component content;

private:
    Scrim scrim;
    HeaderBar header;

protected:
    BottomBar bottomBar;

private:
    PresetPanel presetPanel;
    FocusRing focusRing;
    TooltipLayer tooltipLayer;
    bool keyboardInUse = false;
    juce::Component::SafePointer<juce::Component> keyWindow; // whose unused keys the shell hears
    std::unique_ptr<Corner> corner;
    std::unique_ptr<ParameterBinding> bypassAttachment;

    void keepSharedResourcesWithProcessor();
    void buildRoot();
    void wireCallbacks();
    void setUpKeyboardAndScreenReader();
    void attachScrimToBypass();
    void applyResizeLimits();
    void setStartSize (int width, int height);
    void saveScale();
    bool isInsidePanelOrHeader (const juce::Component*) const;
    bool keyPressed (const juce::KeyPress&, juce::Component* origin) override;
    bool keyStateChanged (bool, juce::Component*) override { return false; }
    void globalFocusChanged (juce::Component* focused) override;
    bool focusFirstOrLast (bool first);
    void showFocusRing (bool keyboardInUse);
    void closePresetPanel (bool refocusSelector);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorShell)
};
} // namespace dara::gui
