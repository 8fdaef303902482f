#include "support/ProgramWindows.h"

#include <chrono>
#include <thread>

// Last: Xlib defines None, Bool and Status as macros.
#include <X11/Xutil.h>

namespace programwindows
{
    juce::String windowName (Display* display, ::Window window)
    {
        juce::String result;
        XTextProperty name {};
        if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
        {
            result = juce::String::fromUTF8 ((const char*) name.value, (int) name.nitems);
            XFree (name.value);
        }
        return result;
    }

    ::Window findViewable (Display* display, ::Window parent, const juce::String& title)
    {
        ::Window root = 0, up = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, parent, &root, &up, &children, &count) == 0)
            return 0;
        ::Window found = 0;
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            // Nothing below an unmapped window shows either.
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;
            found = windowName (display, children[i]) == title ? children[i] : findViewable (display, children[i], title);
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }

    ::Window findProgramWindow (Display* display)
    {
        return findViewable (display, DefaultRootWindow (display), "Dravik");
    }

    ::Window waitForViewable (Display* display, const juce::String& title, int timeoutMs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        for (;;)
        {
            if (const auto window = findViewable (display, DefaultRootWindow (display), title); window != 0)
                return window;
            if (std::chrono::steady_clock::now() >= until)
                return 0;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
    }

    void askToClose (Display* display, ::Window window)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
        XFlush (display);
    }
}
