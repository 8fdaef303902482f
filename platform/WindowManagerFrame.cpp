#include "platform/WindowManagerFrame.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <poll.h>

// Xlib last: it defines None, Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
    // A connection of our own: the framework's is private to it, and its
    // events go to the framework's loop. Opened once and kept.
    ::Display* connection()
    {
        static ::Display* display = XOpenDisplay (nullptr);
        return display;
    }

    // Up to count cardinals of a property, or an empty vector.
    std::vector<long> cardinals (::Display* display, ::Window window, const char* name, long count)
    {
        std::vector<long> values;
        const auto atom = XInternAtom (display, name, True);
        if (atom == None)
            return values;

        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, window, atom, 0, count, False, XA_CARDINAL,
                                &type, &format, &items, &after, &data) == Success
            && data != nullptr && type == XA_CARDINAL && format == 32)
        {
            // Xlib hands 32-bit items out as longs.
            const auto* longs = reinterpret_cast<const long*> (data);
            values.assign (longs, longs + items);
        }
        if (data != nullptr)
            XFree (data);
        return values;
    }

    // Whether a window manager that says it answers the request runs.
    bool windowManagerAnswersFrameRequests (::Display* display)
    {
        const auto root = DefaultRootWindow (display);
        const auto supported = XInternAtom (display, "_NET_SUPPORTED", True);
        const auto request = XInternAtom (display, "_NET_REQUEST_FRAME_EXTENTS", True);
        if (supported == None || request == None)
            return false;

        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty (display, root, supported, 0, 4096, False, XA_ATOM,
                                &type, &format, &items, &after, &data) == Success
            && data != nullptr && type == XA_ATOM && format == 32)
        {
            const auto* atoms = reinterpret_cast<const Atom*> (data);
            found = std::find (atoms, atoms + items, request) != atoms + items;
        }
        if (data != nullptr)
            XFree (data);
        return found;
    }

    std::optional<juce::BorderSize<int>> readExtents (::Display* display, ::Window window)
    {
        const auto v = cardinals (display, window, "_NET_FRAME_EXTENTS", 4);
        if (v.size() != 4)
            return std::nullopt;
        // Left, right, top, bottom.
        return juce::BorderSize<int> ((int) v[2], (int) v[0], (int) v[3], (int) v[1]);
    }

    double scaleOfPrimaryDisplay()
    {
        if (auto* d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            return d->scale > 0.0 ? d->scale : 1.0;
        return 1.0;
    }
}

std::optional<juce::BorderSize<int>> WindowManagerFrame::ask (juce::ComponentPeer& peer, int timeoutMs)
{
    if ((peer.getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) == 0)
        return std::nullopt;

    auto* display = connection();
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle());
    if (display == nullptr || window == 0 || ! windowManagerAnswersFrameRequests (display))
        return std::nullopt;

    const auto scale = scaleOfPrimaryDisplay();
    const auto logical = [scale] (juce::BorderSize<int> b)
    {
        return juce::BorderSize<int> (juce::roundToInt (b.getTop() / scale), juce::roundToInt (b.getLeft() / scale),
                                      juce::roundToInt (b.getBottom() / scale), juce::roundToInt (b.getRight() / scale));
    };

    // Listen for the answer before asking, so that it cannot slip past. Our
    // event mask is ours alone: the framework's connection keeps its own.
    XSelectInput (display, window, PropertyChangeMask);
    if (auto known = readExtents (display, window))
    {
        XSelectInput (display, window, NoEventMask);
        return logical (*known);
    }

    XEvent request {};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom (display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent (display, DefaultRootWindow (display), False,
                SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush (display);

    const auto extentsAtom = XInternAtom (display, "_NET_FRAME_EXTENTS", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    std::optional<juce::BorderSize<int>> answer;
    while (! answer)
    {
        while (XPending (display) > 0)
        {
            XEvent event {};
            XNextEvent (display, &event);
            if (event.type == PropertyNotify && event.xproperty.window == window && event.xproperty.atom == extentsAtom)
                answer = readExtents (display, window);
        }
        if (answer)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd fd { ConnectionNumber (display), POLLIN, 0 };
        poll (&fd, 1, (int) left);
    }
    XSelectInput (display, window, NoEventMask);
    XFlush (display);
    if (! answer)
        return std::nullopt;
    return logical (*answer);
}

bool WindowManagerFrame::isShown (juce::ComponentPeer& peer)
{
    auto* display = connection();
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle());
    if (display == nullptr || window == 0)
        return false;
    XWindowAttributes attributes {};
    return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

void WindowManagerFrame::sendConfigureNotify (juce::ComponentPeer& peer)
{
    auto* display = connection();
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle());
    if (display == nullptr || window == 0)
        return;
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) == 0)
        return;
    XEvent event {};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = window;
    event.xconfigure.window = window;
    event.xconfigure.x = attributes.x;
    event.xconfigure.y = attributes.y;
    event.xconfigure.width = attributes.width;
    event.xconfigure.height = attributes.height;
    event.xconfigure.border_width = attributes.border_width;
    XSendEvent (display, window, False, StructureNotifyMask, &event);
    XFlush (display);
}

std::optional<juce::Rectangle<int>> WindowManagerFrame::workArea()
{
    auto* display = connection();
    if (display == nullptr)
        return std::nullopt;

    const auto root = DefaultRootWindow (display);
    const auto desktop = cardinals (display, root, "_NET_CURRENT_DESKTOP", 1);
    const long index = desktop.empty() ? 0 : juce::jmax (0L, desktop.front());
    const auto areas = cardinals (display, root, "_NET_WORKAREA", 4 * (index + 1));
    if ((long) areas.size() < 4 * (index + 1))
        return std::nullopt;

    const auto* a = areas.data() + 4 * index;
    const juce::Rectangle<int> physical ((int) a[0], (int) a[1], (int) a[2], (int) a[3]);
    if (physical.isEmpty())
        return std::nullopt;
    return juce::Desktop::getInstance().getDisplays().physicalToLogical (physical);
}
