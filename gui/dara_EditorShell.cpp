#include "dara_EditorShell.h"

#include <dara_Diagnostics.h>
#include <dara_Identity.h>
#include <dara_Platform.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace dara::gui
{
namespace
{
const juce::Identifier rootProperty { "daraRoot" };
const juce::String companyFolderName { identity::applicationDataFolder };
const juce::String scaleFileName { "ui-scale.txt" };

// A file slightly outside the offered sizes is still taken (rounding of an older writer);
// anything further out is not ours to trust.
constexpr float lowestAcceptedScale = 0.74f;
constexpr float highestAcceptedScale = 2.01f;

bool isInside (const juce::Component* component, const juce::Component& container)
{
    return component == &container || container.isParentOf (component);
}
} // namespace

//==============================================================================
void EditorShell::Scrim::paint (juce::Graphics& g)
{
    if (theme != nullptr)
        g.fillAll (theme->scrim);
}

EditorShell::Corner::Corner (juce::Component* editor, juce::ComponentBoundsConstrainer* constrainer)
    : juce::ResizableCornerComponent (editor, constrainer)
{
}

void EditorShell::Corner::paint (juce::Graphics& g)
{
    if (theme == nullptr)
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.setColour (theme->textDisabled.withAlpha ((juce::uint8) 140));
    for (int i = 0; i < 2; ++i)
        g.drawLine (w - 9.0f + 4.0f * (float) i, h - 3.0f, w - 3.0f, h - 9.0f + 4.0f * (float) i, 1.1f);
}

bool EditorShell::UiBeat::poll()
{
    Diagnostics::instance().noteUiBeat();
    return false;
}

void EditorShell::DebounceTimer::timerCallback()
{
    stopTimer();
    if (action)
        action();
}

//==============================================================================
EditorShell::EditorShell (core::ProcessorBase& processor, juce::Colour accent)
    : juce::AudioProcessorEditor (processor),
      processorBase (processor),
      theme (makeTheme (accent)),
      lookAndFeel (theme),
      header (processor, theme),
      bottomBar (processor, theme),
      presetPanel (processor.getPresetManager(), theme),
      focusRing (theme),
      tooltipLayer (theme)
{
    keepSharedResourcesWithProcessor();
    // paint() covers the whole editor, so nothing behind it needs painting first.
    setOpaque (true);
    setLookAndFeel (&lookAndFeel);
    buildRoot();
    wireCallbacks();
    setUpKeyboardAndScreenReader();
    attachScrimToBypass();
    addMouseListener (this, true);

    const auto scale = chooseStartScale (processorBase.getStateManager().getEditorScale(), scaleFile());
    applyResizeLimits();
    setStartSize (juce::roundToInt ((float) baseWidth * scale), juce::roundToInt ((float) baseHeight * scale));

    auto& diagnostics = Diagnostics::instance();
    diagnostics.log ("editor OPEN  (now %d)", diagnostics.editorOpened());
    diagnostics.noteUiBeat();
    refreshTimer->add (uiBeat);

    saveDebounce.action = [this] { saveScale(); };
}

EditorShell::~EditorShell()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener (this);
    refreshTimer->remove (uiBeat);
    saveDebounce.stopTimer();

    auto& diagnostics = Diagnostics::instance();
    diagnostics.log ("editor CLOSE (now %d)", diagnostics.editorClosed());

    // The last size always reaches the file, even when the debounce had not fired yet.
    saveScale();
    setLookAndFeel (nullptr);
    bypassAttachment.reset();
    corner.reset();
}

void EditorShell::keepSharedResourcesWithProcessor()
{
    // Held by the processor, the typefaces and the blurred shadows survive closing and
    // reopening the editor.
    processorBase.editorResources.keep<juce::SharedResourcePointer<TypefaceCache>>();
    processorBase.editorResources.keep<juce::SharedResourcePointer<ShadowMaskCache>>();
}

void EditorShell::buildRoot()
{
    addAndMakeVisible (root);
    root.getProperties().set (rootProperty, true);

    root.addAndMakeVisible (header);
    root.addAndMakeVisible (content);
    root.addAndMakeVisible (scrim);
    root.addAndMakeVisible (bottomBar);
    root.addChildComponent (presetPanel);
    root.addChildComponent (focusRing);
    root.addChildComponent (tooltipLayer);

    root.setBounds (0, 0, baseWidth, baseHeight);
    header.setBounds (0, 0, baseWidth, 56);
    content.setBounds (0, 56, baseWidth, baseHeight - 100);
    scrim.setBounds (content.getBounds());
    bottomBar.setBounds (0, baseHeight - 44, baseWidth, 44);
    presetPanel.setBounds (baseWidth / 2 - 145, 62, 290, 260);

    scrim.theme = &theme;
    scrim.setInterceptsMouseClicks (false, false);
    scrim.setVisible (false);
}

void EditorShell::wireCallbacks()
{
    header.onPresetsClicked = [this]
    {
        if (presetPanel.isVisible())
        {
            closePresetPanel (false);
            return;
        }
        presetPanel.setVisible (true);
        presetPanel.toFront (false);
        presetPanel.focusList();
    };
    presetPanel.onPresetChosen = [this] { closePresetPanel (true); };
    presetPanel.onDismissed = [this] { closePresetPanel (true); };
    header.onHelpClicked = [this] { tooltipLayer.toggleInstant(); };
    header.onScaleSelected = [this] (float scale)
    {
        setSize ((int) ((float) baseWidth * scale), (int) ((float) baseHeight * scale));
    };
}

void EditorShell::closePresetPanel (bool refocusSelector)
{
    const bool hadFocus = presetPanel.hasKeyboardFocus (true);
    presetPanel.setVisible (false);
    if (refocusSelector || hadFocus)
        header.focusPresetSelector();
}

void EditorShell::setUpKeyboardAndScreenReader()
{
    setTitle (processorBase.getName());
    setDescription ("Editor");
    // The editor itself takes the focus the host gives its window, so that no control is
    // focused (and ringed) before the user presses Tab. Tab stays inside the editor.
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    // The ring follows the focus from control to control (JUCE tells the editor itself only
    // when the focus enters or leaves it).
    juce::Desktop::getInstance().addFocusChangeListener (this);

    // Drawn, not read: the dimming, the tooltips (their texts are the controls' help) and
    // the resize grip (the settings menu offers the sizes).
    scrim.setAccessible (false);
    tooltipLayer.setAccessible (false);

    // Reading order: the header, the preset list while it is open, the plug-in's controls,
    // the bottom bar.
    header.setExplicitFocusOrder (1);
    presetPanel.setExplicitFocusOrder (2);
    content.setExplicitFocusOrder (3);
    bottomBar.setExplicitFocusOrder (4);
}

void EditorShell::attachScrimToBypass()
{
    auto* bypass = dynamic_cast<juce::RangedAudioParameter*> (processorBase.getBypassParameter());
    if (bypass == nullptr)
        return;

    bypassAttachment = std::make_unique<ParameterBinding> (processorBase.getStateManager(), *bypass, [this] (float value)
    {
        scrim.setVisible (value > 0.5f);
    });
    bypassAttachment->sendInitialUpdate();
}

void EditorShell::applyResizeLimits()
{
    // Setting the limits resizes the editor on its own; the start size is set once, after.
    applyingLimits = true;
    setResizable (true, false);
    setResizeLimits ((int) ((float) baseWidth * minScale), (int) ((float) baseHeight * minScale),
                     (int) ((float) baseWidth * maxScale), (int) ((float) baseHeight * maxScale));
    getConstrainer()->setFixedAspectRatio ((double) baseWidth / (double) baseHeight);

    corner = std::make_unique<Corner> (this, getConstrainer());
    corner->theme = &theme;
    corner->setAccessible (false);
    addAndMakeVisible (*corner);
    applyingLimits = false;
}

void EditorShell::setStartSize (int width, int height)
{
    // The resize limits may already have given the editor this size (the smallest one) while
    // layout was held back; setSize would then change nothing, leaving the root unscaled and
    // the state and the file on the old scale.
    if (getWidth() == width && getHeight() == height)
        resized();
    else
        setSize (width, height);
}

float EditorShell::chooseStartScale (float stateScale, const juce::File& file)
{
    auto scale = juce::jlimit (minScale, maxScale, stateScale);

    if (file.existsAsFile())
    {
        const auto stored = file.loadFileAsString().getFloatValue();
        if (stored >= lowestAcceptedScale && stored <= highestAcceptedScale)
            scale = juce::jlimit (minScale, maxScale, stored);
    }

    return scale;
}

//==============================================================================
void EditorShell::resized()
{
    if (applyingLimits || getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto scale = (float) getWidth() / (float) baseWidth;
    root.setTransform (juce::AffineTransform::scale (scale, (float) getHeight() / (float) baseHeight));
    processorBase.getStateManager().setEditorScale (scale);
    saveDebounce.startTimer (scaleSaveDelayMs);

    if (corner != nullptr)
        corner->setBounds (getWidth() - 18, getHeight() - 18, 16, 16);
}

void EditorShell::paint (juce::Graphics& g)
{
    g.fillAll (theme.bg0);
}

juce::File EditorShell::scaleFile() const
{
    const auto root = juce::String::fromUTF8 (platform::userApplicationDataFolder().c_str());

    // Without an application-data folder a relative path would land wherever the host runs.
    if (! juce::File::isAbsolutePath (root))
        return {};

    return juce::File (root).getChildFile (companyFolderName).getChildFile (processorBase.getName())
                            .getChildFile (scaleFileName);
}

void EditorShell::saveScale()
{
    const auto file = scaleFile();
    if (getWidth() <= 0 || file == juce::File())
        return;

    file.getParentDirectory().createDirectory();
    file.replaceWithText (juce::String ((float) getWidth() / (float) baseWidth, 4), false, false, nullptr);
}

//==============================================================================
void EditorShell::mouseEnter (const juce::MouseEvent& event)
{
    auto* component = event.eventComponent;
    if (component == nullptr)
        return;

    auto text = component->getProperties()[tooltipProperty].toString();
    if (text.isEmpty() && component->getParentComponent() != nullptr)
        text = component->getParentComponent()->getProperties()[tooltipProperty].toString();

    if (text.isNotEmpty())
        tooltipLayer.requestShow (*component, text);
    else
        tooltipLayer.requestHide();
}

void EditorShell::mouseExit (const juce::MouseEvent&)
{
    tooltipLayer.requestHide();
}

void EditorShell::mouseDown (const juce::MouseEvent& event)
{
    tooltipLayer.requestHide();
    showFocusRing (false);

    // The header's preset name toggles the panel itself; closing it here too would undo that.
    if (presetPanel.isVisible() && ! isInsidePanelOrHeader (event.eventComponent))
        presetPanel.setVisible (false);
}

//==============================================================================
namespace
{
void addInReadingOrder (juce::Component& parent, std::vector<juce::Component*>& found)
{
    std::vector<juce::Component*> children;
    for (auto* child : parent.getChildren())
        if (child->isVisible() && child->isAccessible())
            children.push_back (child);

    const auto key = [] (const juce::Component* c)
    {
        const auto order = c->getExplicitFocusOrder();
        return std::make_tuple (order > 0 ? order : std::numeric_limits<int>::max(), c->isAlwaysOnTop() ? 0 : 1,
                                c->getY(), c->getX());
    };
    std::stable_sort (children.begin(), children.end(), [&key] (auto* a, auto* b) { return key (a) < key (b); });

    for (auto* child : children)
    {
        found.push_back (child);
        if (! child->isFocusContainer())
            addInReadingOrder (*child, found);
    }
}

juce::Component* step (juce::Component* current, int direction)
{
    auto* container = current != nullptr ? current->findFocusContainer() : nullptr;
    if (container == nullptr)
        return nullptr;

    std::vector<juce::Component*> all;
    addInReadingOrder (*container, all);
    const auto at = std::find (all.begin(), all.end(), current);
    if (at == all.end())
        return nullptr;
    const auto index = (at - all.begin()) + direction;
    return index >= 0 && index < (std::ptrdiff_t) all.size() ? all[(size_t) index] : nullptr;
}
} // namespace

std::vector<juce::Component*> EditorShell::ReadingOrder::getAllComponents (juce::Component* parent)
{
    std::vector<juce::Component*> all;
    if (parent != nullptr)
        addInReadingOrder (*parent, all);
    return all;
}

juce::Component* EditorShell::ReadingOrder::getDefaultComponent (juce::Component* parent)
{
    const auto all = getAllComponents (parent);
    return all.empty() ? nullptr : all.front();
}

juce::Component* EditorShell::ReadingOrder::getNextComponent (juce::Component* current) { return step (current, 1); }
juce::Component* EditorShell::ReadingOrder::getPreviousComponent (juce::Component* current) { return step (current, -1); }

std::unique_ptr<juce::ComponentTraverser> EditorShell::createFocusTraverser()
{
    return std::make_unique<ReadingOrder>();
}

std::vector<juce::Component*> EditorShell::getFocusOrder()
{
    return createKeyboardFocusTraverser()->getAllComponents (this);
}

bool EditorShell::focusFirstOrLast (bool first)
{
    const auto order = getFocusOrder();
    if (order.empty())
        return false;

    showFocusRing (true);
    (first ? order.front() : order.back())->grabKeyboardFocus();
    return true;
}

bool EditorShell::keyPressed (const juce::KeyPress& key)
{
    // A control's Tab is JUCE's to walk on; this is the Tab while no control has the focus.
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (! key.isKeyCode (juce::KeyPress::tabKey) || (focused != nullptr && focused != this))
        return false;

    return focusFirstOrLast (! key.getModifiers().isShiftDown());
}

bool EditorShell::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    return keyPressed (key);
}

bool EditorShell::keyStateChanged (bool isKeyDown)
{
    if (isKeyDown && ! keyboardInUse)
        showFocusRing (true);
    return false;
}

void EditorShell::focusOfChildComponentChanged (FocusChangeType cause)
{
    if (cause == focusChangedByTabKey)
        showFocusRing (true);
    else if (cause == focusChangedByMouseClick)
        showFocusRing (false);
    else
        showFocusRing (keyboardInUse);
}

void EditorShell::globalFocusChanged (juce::Component*)
{
    showFocusRing (keyboardInUse);
}

void EditorShell::showFocusRing (bool keyboard)
{
    keyboardInUse = keyboard;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const bool ringed = keyboard && focused != nullptr && focused != this && root.isParentOf (focused);
    focusRing.follow (ringed ? focused : nullptr);
}

void EditorShell::parentHierarchyChanged()
{
    // The window the host embeds hears the keys no component took, including every key
    // while nothing has the focus (JUCE itself does nothing with Tab then).
    auto* top = getTopLevelComponent();
    if (top == keyWindow.getComponent())
        return;

    if (keyWindow != nullptr)
        keyWindow->removeKeyListener (this);
    keyWindow = top != this ? top : nullptr;
    if (keyWindow != nullptr)
        keyWindow->addKeyListener (this);
}

bool EditorShell::isInsidePanelOrHeader (const juce::Component* component) const
{
    return isInside (component, presetPanel) || isInside (component, header);
}
} // namespace dara::gui
