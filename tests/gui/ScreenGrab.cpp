/*
 * Copies a rectangle of the X root window into the caller's vector, opening and closing its own
 * display connection on each call; when no image comes back the vector is left untouched.
 */
#include "ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

bool grabScreen (int x, int y, int width, int height, std::vector<std::uint32_t>& pixels)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    XImage* image =
        XGetImage (display, DefaultRootWindow (display), x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    const bool ok = image != nullptr;

    if (ok)
    {
        pixels.resize ((size_t) width * (size_t) height);
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels[(size_t) (row * width + column)] = (std::uint32_t) XGetPixel (image, column, row) & 0xffffffu;
        XDestroyImage (image);
    }

    XCloseDisplay (display);
    return ok;
}
