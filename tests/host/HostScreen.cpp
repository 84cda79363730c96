// The host's view of the screen: what a display really shows of a window, plug-in views
// included, for the editor tests of every format.

#include "HostSupport.h"

#include <cstdlib>
#include <set>

#if JUCE_LINUX
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
#elif JUCE_WINDOWS
 #include "HostWindowsApi.h"
#endif

namespace dara::test
{
#if JUCE_LINUX || JUCE_WINDOWS
#if JUCE_LINUX
namespace
{
// What the display shows in `area` (screen coordinates): the real pixels, plug-in views
// included, read from the root window.
juce::Image readScreen (Display* display, juce::Rectangle<int> area)
{
    juce::Image image;
    if (auto* x = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                             (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap))
    {
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        for (int py = 0; py < area.getHeight(); ++py)
            for (int px = 0; px < area.getWidth(); ++px)
            {
                const auto pixel = XGetPixel (x, px, py);
                image.setPixelAt (px, py, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff),
                                                        (juce::uint8) ((pixel >> 8) & 0xff),
                                                        (juce::uint8) (pixel & 0xff)));
            }
        XDestroyImage (x);
    }
    return image;
}
} // namespace

juce::Image grabWindow (juce::Component& window)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    auto image = readScreen (display, window.getScreenBounds());
    XCloseDisplay (display);
    return image;
}

juce::Colour windowPixel (juce::Component& window, juce::Point<int> point)
{
    // One connection of its own for the whole run: opening one per look would cost the X
    // server, and so the opening being timed, more than the look itself.
    static Display* const display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    const auto image = readScreen (display, { window.localPointToGlobal (point), window.localPointToGlobal (point) + juce::Point<int> (1, 1) });
    return image.isValid() ? image.getPixelAt (0, 0) : juce::Colour();
}

// A user's turn of the mouse wheel, sent to the window the display shows at that point (a
// plug-in's own view included): each notch a press and a release of X's wheel buttons.
void turnMouseWheel (juce::Point<int> screenPosition, int notches)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    const auto root = DefaultRootWindow (display);
    Window target = root, child = None;
    int x = screenPosition.x, y = screenPosition.y;
    while (XTranslateCoordinates (display, root, target, screenPosition.x, screenPosition.y, &x, &y, &child) && child != None)
        target = child;
    XTranslateCoordinates (display, root, target, screenPosition.x, screenPosition.y, &x, &y, &child);

    for (int notch = 0; notch < std::abs (notches); ++notch)
        for (const int type : { ButtonPress, ButtonRelease })
        {
            XEvent event {};
            event.xbutton.type = type;
            event.xbutton.display = display;
            event.xbutton.window = target;
            event.xbutton.root = root;
            event.xbutton.x = x;
            event.xbutton.y = y;
            event.xbutton.x_root = screenPosition.x;
            event.xbutton.y_root = screenPosition.y;
            event.xbutton.button = notches > 0 ? Button4 : Button5;
            event.xbutton.same_screen = True;
            event.xbutton.time = CurrentTime;
            XSendEvent (display, target, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        }
    XFlush (display);
    XCloseDisplay (display);
}
#else
// The host window's own pixels, plug-in child window included, copied through GDI: JUCE's
// component snapshot would only paint the host's components, which leave the native
// child window black.
juce::Image grabWindow (juce::Component& window)
{
    const auto hwnd = static_cast<HWND> (window.getWindowHandle());
    RECT bounds {};
    if (hwnd == nullptr || ! GetWindowRect (hwnd, &bounds))
        return {};

    const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    if (width <= 0 || height <= 0)
        return {};

    juce::Image image;
    const auto source = GetWindowDC (hwnd);
    const auto memory = CreateCompatibleDC (source);

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    void* bits = nullptr;
    if (auto dib = CreateDIBSection (memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0))
    {
        const auto previous = SelectObject (memory, dib);
        if (BitBlt (memory, 0, 0, width, height, source, 0, 0, SRCCOPY | CAPTUREBLT))
        {
            GdiFlush();
            image = juce::Image (juce::Image::RGB, width, height, false);
            const auto* pixels = static_cast<const juce::uint8*> (bits);
            for (int py = 0; py < height; ++py)
                for (int px = 0; px < width; ++px)
                {
                    const auto* bgra = pixels + ((size_t) py * (size_t) width + (size_t) px) * 4;
                    image.setPixelAt (px, py, juce::Colour (bgra[2], bgra[1], bgra[0]));
                }
        }
        SelectObject (memory, previous);
        DeleteObject (dib);
    }
    DeleteDC (memory);
    ReleaseDC (hwnd, source);
    return image;
}

juce::Colour windowPixel (juce::Component& window, juce::Point<int> point)
{
    const auto hwnd = static_cast<HWND> (window.getWindowHandle());
    if (hwnd == nullptr)
        return {};
    const auto dc = GetWindowDC (hwnd);
    const auto pixel = GetPixel (dc, point.x, point.y);
    ReleaseDC (hwnd, dc);
    if (pixel == CLR_INVALID)
        return {};
    return juce::Colour (GetRValue (pixel), GetGValue (pixel), GetBValue (pixel));
}
#endif

int countColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}

void writeScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("snapshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << file.getFullPathName();
}
#endif
} // namespace dara::test
