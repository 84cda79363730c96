#pragma once

namespace dara::test
{
/** A bare virtual display has no window manager, so the atoms one would have created do not
    exist, and JUCE's window code then asks the server about atom 0 and is killed by the X
    error. Creating them first gives JUCE the display it expects. Linux only; call it before
    JUCE opens the display. */
void createWindowManagerAtoms();

/** Sends the window a message that means nothing to it. Xlib may have read a window's events
    (its focus, say) off the connection while answering a question, where JUCE's loop, which
    waits for the connection, does not see them until something else arrives: this is that
    something. `nativeHandle` is the window's X id. */
void wakeWindow (void* nativeHandle);
} // namespace dara::test
