#include "platform/DisplayInputFocus.h"

// Xlib last: it defines None, Bool and Status as macros.
#include <X11/Xlib.h>

bool DisplayInputFocus::isUnowned()
{
    // A connection of our own, opened once and kept: the framework's is not
    // ours to use. The question is a round trip, so the answer includes
    // whatever the framework's connection has already sent.
    static ::Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    ::Window focus = 0;
    int revertTo = 0;
    XGetInputFocus (display, &focus, &revertTo);
    return focus == None || focus == PointerRoot || focus == DefaultRootWindow (display);
}
