// The editor driven from the keyboard through the built module, as a user in a host drives
// it: key events delivered to the window the host embeds (X events on Linux, window messages
// on Windows), with the host watching the parameters and their gestures from outside.

#include "HostEditorSupport.h"
#include "HostSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#if JUCE_LINUX
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
 #include <X11/keysym.h>
#elif JUCE_WINDOWS
 #include "HostWindowsApi.h"
#endif

#if JUCE_LINUX || JUCE_WINDOWS
using dara::test::HostedPlugin;
using dara::test::HostWindow;

namespace
{
enum class Key { tab, up, space };

/** What the host hears of one parameter: its gestures. */
struct GestureCount : juce::AudioProcessorParameter::Listener
{
    explicit GestureCount (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCount() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }

    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0;
};

#if JUCE_LINUX
/** Every window below `window`, parents before their children. */
void collectWindows (Display* display, ::Window window, std::vector<::Window>& found)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
    {
        found.push_back (children[i]);
        collectWindows (display, children[i], found);
    }
    if (children != nullptr)
        XFree (children);
}

/** Where the plug-in's editor takes its keys: the deepest window of the editor's size below
    the host's, or the small window JUCE gives an embedded window to hold the keyboard focus. */
::Window pluginKeyWindow (Display* display, ::Window host, juce::Rectangle<int> editorSize)
{
    std::vector<::Window> all;
    collectWindows (display, host, all);
    ::Window editor = 0;
    for (auto w : all)
    {
        XWindowAttributes a {};
        if (XGetWindowAttributes (display, w, &a) != 0 && a.width == editorSize.getWidth() && a.height == editorSize.getHeight())
            editor = w;
    }
    if (editor == 0)
        return 0;

    std::vector<::Window> below;
    collectWindows (display, editor, below);
    for (auto w : below)
    {
        XWindowAttributes a {};
        if (XGetWindowAttributes (display, w, &a) != 0 && a.width == 1 && a.height == 1)
            return w;
    }
    return editor;
}

struct KeyboardOfTheDisplay
{
    Display* display = XOpenDisplay (nullptr);
    ::Window target = 0;

    ~KeyboardOfTheDisplay() { if (display != nullptr) XCloseDisplay (display); }

    bool focus (juce::Component& hostWindow, juce::Rectangle<int> editorSize)
    {
        if (display == nullptr)
            return false;
        target = pluginKeyWindow (display, (::Window) reinterpret_cast<juce::pointer_sized_uint> (hostWindow.getWindowHandle()),
                                  editorSize);
        if (target == 0)
            return false;
        XSetInputFocus (display, target, RevertToParent, CurrentTime);
        XFlush (display);
        return target != 0;
    }

    void press (Key key)
    {
        const KeySym symbols[] = { XK_Tab, XK_Up, XK_space };
        XKeyEvent event {};
        event.display = display;
        event.window = target;
        event.root = DefaultRootWindow (display);
        event.time = CurrentTime;
        event.same_screen = True;
        event.keycode = XKeysymToKeycode (display, symbols[(int) key]);
        for (const auto type : { KeyPress, KeyRelease })
        {
            event.type = type;
            XSendEvent (display, target, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*> (&event));
        }
        XFlush (display);
    }
};
#else
BOOL CALLBACK findDeepest (HWND child, LPARAM found)
{
    *reinterpret_cast<HWND*> (found) = child; // children come after their parents
    return TRUE;
}

struct KeyboardOfTheDisplay
{
    HWND target = nullptr;

    bool focus (juce::Component& hostWindow, juce::Rectangle<int>)
    {
        const auto host = static_cast<HWND> (hostWindow.getWindowHandle());
        target = host;
        EnumChildWindows (host, findDeepest, reinterpret_cast<LPARAM> (&target));
        SetFocus (target);
        return target != nullptr && target != host;
    }

    void press (Key key)
    {
        const WPARAM codes[] = { VK_TAB, VK_UP, VK_SPACE };
        const auto code = codes[(int) key];
        const auto scan = (LPARAM) MapVirtualKeyW ((UINT) code, MAPVK_VK_TO_VSC) << 16;
        PostMessageW (target, WM_KEYDOWN, code, 1 | scan);
        PostMessageW (target, WM_KEYUP, code, 1 | scan | (1 << 30) | (1u << 31));
    }
};
#endif

void pressAndWait (KeyboardOfTheDisplay& keyboard, Key key, int times = 1)
{
    for (int i = 0; i < times; ++i)
    {
        keyboard.press (key);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
    }
}
} // namespace

TEST_F (HostedPlugin, KeysDeliveredToTheEditorsWindowMoveItsControlsAsGesturesAndUndoTakesARunBackWhole)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "the editor needs a display: run under xvfb-run (Windows: Wine with DARA_WINE_DISPLAY=1)";
    dara::test::scaleFile().deleteFile();

    auto& frequency = param (0);
    auto& bypass = param (plugin->getParameters().size() - 1);
    GestureCount frequencyGestures (frequency), bypassGestures (bypass);
    const auto start = frequency.getValue();

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    {
        HostWindow window (*editor);
        dara::test::letTheWindowSettle (window);

        KeyboardOfTheDisplay keyboard;
        ASSERT_TRUE (keyboard.focus (window, editor->getLocalBounds())) << "no window of the plug-in's inside the host's";
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

        // The first Tab reaches the first control; eleven reach Frequency (Undo and Redo are
        // disabled and skipped): the previous preset, the preset, the next one, A, B, Help,
        // Settings, the three meters, Frequency.
        pressAndWait (keyboard, Key::tab, 11);
        pressAndWait (keyboard, Key::up, 5);
        EXPECT_NEAR (frequency.getValue(), start + 0.05f, 1.0e-4f) << "five fine steps up";
        EXPECT_EQ (frequencyGestures.begins, 1) << "a run of presses is one gesture";
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
        EXPECT_EQ (frequencyGestures.ends, 1) << "which a pause closes";

        // On to Undo, now enabled: Threshold, Range, Bypass, Listen, round to the header's
        // previous preset, the preset, the next one, A, B, Undo.
        pressAndWait (keyboard, Key::tab, 10);
        pressAndWait (keyboard, Key::space);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
        EXPECT_NEAR (frequency.getValue(), start, 1.0e-4f) << "one Undo takes the whole run back";

        // Undo, with nothing left to take back, handed the focus to Redo. On to Bypass: Help,
        // Settings, three meters, three knobs, Bypass.
        pressAndWait (keyboard, Key::tab, 9);
        pressAndWait (keyboard, Key::space);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        EXPECT_EQ (bypass.getValue(), 1.0f) << "Space switched Bypass on";
        EXPECT_EQ (bypassGestures.begins, 1);
        EXPECT_EQ (bypassGestures.ends, 1);
    }
    plugin->editorBeingDeleted (editor.get());
    editor.reset();
    dara::test::scaleFile().deleteFile();
}
#endif
