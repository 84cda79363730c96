/*
 * Prepares and nudges windows on a bare X server for tests. createWindowManagerAtoms interns
 * window-manager atom names on a connection it never closes, so the atoms outlive the call;
 * wakeWindow opens its own connection, sends one client message and closes it.
 */
#include "dara_BareDisplay.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <initializer_list>

namespace dara::test
{
void createWindowManagerAtoms()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    // Passing False makes the server create each atom that does not exist yet.
    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                              "_NET_FRAME_EXTENTS", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO" })
        XInternAtom (display, name, False);
    // Left open: an X server resets, forgetting the atoms, when its last client leaves.
}

void wakeWindow (void* nativeHandle)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) reinterpret_cast<std::uintptr_t> (nativeHandle);
    event.xclient.message_type = XInternAtom (display, "DARA_WAKE", False);
    event.xclient.format = 32;
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    XSendEvent (display, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay (display);
}
} // namespace dara::test
