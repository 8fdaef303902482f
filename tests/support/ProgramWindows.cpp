// The framework's headers before Xlib's.
#include "app/DravikApplication.h"

#include "support/ProgramWindows.h"

#include <chrono>
#include <thread>

// Last: Xlib defines None, Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace
{
    using MainWindow = DravikApplication::MainWindow;

    // Returning 0 lets Xlib go on after the error, instead of the default handler printing it and
    // exiting.
    int ignoreXError (Display*, XErrorEvent*) { return 0; }

    // Errors of windows that vanish while a scan looks at them are no fault
    // of the test's; they are neither printed nor fatal.
    struct QuietXErrors
    {
        // The first XSync sends errors of earlier requests to the previous handler. The one in the
        // destructor makes errors of the scan's own requests arrive while they are still ignored.
        explicit QuietXErrors (Display* d) : display (d) { XSync (display, False); previous = XSetErrorHandler (ignoreXError); }
        ~QuietXErrors() { XSync (display, False); XSetErrorHandler (previous); }
        Display* display;
        XErrorHandler previous = nullptr;
    };

    long windowPid (Display* display, ::Window window, Atom pidAtom)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        // Asks for one 32-bit CARDINAL. Xlib returns format-32 data as an array of long, hence the
        // read as long. The result is -1 when the property is missing or has another type or size.
        if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
            && data != nullptr && format == 32 && items == 1)
            pid = *reinterpret_cast<const long*> (data);
        if (data != nullptr)
            XFree (data);
        return pid;
    }

    std::vector<::Window> childrenOf (Display* display, ::Window window)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        std::vector<::Window> result;
        // The list is copied so that Xlib's buffer can be freed here. The result is empty when the
        // query fails.
        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
            result.assign (children, children + count);
        if (children != nullptr)
            XFree (children);
        return result;
    }

    // A window's bounds on the screen, its own border included; empty when
    // it is gone.
    juce::Rectangle<int> onScreen (Display* display, ::Window window, const XWindowAttributes& attributes)
    {
        int x = 0, y = 0;
        ::Window child = 0;
        // The translated origin lies inside the border, so the border width is taken off each
        // side. Example: origin (100, 50), border 2, size 300x200 gives x 98, y 48, 304x204.
        if (XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child) == 0)
            return {};
        const int b = attributes.border_width;
        return { x - b, y - b, attributes.width + 2 * b, attributes.height + 2 * b };
    }
}

namespace programwindows
{
    juce::String windowName (Display* display, ::Window window)
    {
        juce::String result;
        XTextProperty name {};
        if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
        {
            // The length comes from nitems, so the name is decoded over exactly the bytes the
            // property holds.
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
        // Depth first through XQueryTree's children, which come in stacking order from the bottom
        // up. The search stops at the first match, so the lowest matching subtree wins.
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            // Nothing below an unmapped window shows either.
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;
            // A child that does not match is searched in turn; a match returns the child itself.
            found = windowName (display, children[i]) == title ? children[i] : findViewable (display, children[i], title);
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }

    ::Window frameOf (Display* display, ::Window window)
    {
        for (;;)
        {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
                return 0;
            if (children != nullptr)
                XFree (children);
            // Climbs one parent at a time until the parent is the root. Example: for a client
            // inside an openbox frame, the frame's parent is the root, so the frame is returned.
            // Any failed query, as for a window that is gone, gives 0.
            if (parent == root)
                return window;
            window = parent;
        }
    }

    juce::Rectangle<int> boundsOnScreen (Display* display, ::Window window)
    {
        XWindowAttributes attributes {};
        if (window == 0 || XGetWindowAttributes (display, window, &attributes) == 0)
            return {};
        return onScreen (display, window, attributes);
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
            // Always looks at least once, even with a timeout of 0, then polls every 50 ms.
            if (const auto window = findViewable (display, DefaultRootWindow (display), title); window != 0)
                return window;
            if (std::chrono::steady_clock::now() >= until)
                return 0;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
    }

    std::vector<ShownWindow> mappedWindowsOf (Display* display, pid_t pid)
    {
        std::vector<ShownWindow> shown;
        // X errors are ignored for the whole scan, until quiet is destroyed on return.
        QuietXErrors quiet (display);
        const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
        const auto root = DefaultRootWindow (display);
        // A top level is a child of the root, or of a window manager's frame
        // there (openbox puts the client straight into its frame).
        for (const auto top : childrenOf (display, root))
        {
            XWindowAttributes topAttributes {};
            if (XGetWindowAttributes (display, top, &topAttributes) == 0)
                continue;
            // Returns true when the window belongs to the process, whether or not it gets listed.
            // That is what stops the search inside a frame at the first client of the process.
            const auto consider = [&] (::Window client, bool framed)
            {
                if (windowPid (display, client, pidAtom) != (long) pid)
                    return false;
                XWindowAttributes attributes {};
                // A window that vanished or is unmapped counts as found but is not listed.
                if (XGetWindowAttributes (display, client, &attributes) == 0 || attributes.map_state == IsUnmapped)
                    return true;
                ShownWindow window;
                window.client = client;
                window.title = windowName (display, client);
                window.inside = onScreen (display, client, attributes);
                // A framed window's outer bounds are its frame's, taken from the top level's
                // attributes read above.
                window.outer = framed ? onScreen (display, top, topAttributes) : window.inside;
                window.framed = framed;
                window.viewable = attributes.map_state == IsViewable;
                // Empty inside bounds mean the coordinates could not be translated, so the window
                // is left out.
                if (! window.inside.isEmpty())
                    shown.push_back (window);
                return true;
            };
            // A top level that belongs to the process needs no search among its children.
            if (consider (top, false))
                continue;
            // Only a frame holds a program's window; an unmapped one can
            // still hold a mapped client.
            for (const auto child : childrenOf (display, top))
                if (consider (child, true))
                    break;
        }
        return shown;
    }

    ::Window waitForPlacedWindow (Display* display, ProgramProcess& program, int timeoutMs)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        // Evaluated once at the start: whether a window manager has announced itself on the root
        // through _NET_SUPPORTING_WM_CHECK.
        const auto managed = [display]
        {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            const auto check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
            const bool found = XGetWindowProperty (display, DefaultRootWindow (display), check, 0, 1, False, XA_WINDOW,
                                                   &type, &format, &items, &after, &data) == Success && items == 1;
            if (data != nullptr)
                XFree (data);
            return found;
        }();
        // waitForExit (0) only checks, so the loop returns 0 as soon as the program has ended.
        while (program.waitForExit (0) == -1)
        {
            // With a window manager, only a framed window counts, so a window mapped before the
            // manager took it is not accepted. Without one, a bare top level is enough. The size
            // check rejects a window smaller than the main window's minimum.
            for (const auto& window : mappedWindowsOf (display, program.pid()))
                if (window.title == "Dravik" && window.viewable && (window.framed || ! managed)
                    && window.inside.getWidth() >= MainWindow::minimumWidth && window.inside.getHeight() >= MainWindow::minimumHeight)
                    return window.client;
            if (std::chrono::steady_clock::now() >= until)
                return 0;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return 0;
    }

    void askToClose (Display* display, ::Window window)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        // data.l[0] names the protocol and data.l[1] carries the timestamp, here CurrentTime.
        event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask, the event goes to the client that created the window.
        XSendEvent (display, window, False, NoEventMask, &event);
        // Sends the request at once, instead of leaving it in the buffer until some later call
        // flushes it.
        XFlush (display);
    }
}
