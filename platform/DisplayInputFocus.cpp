#include "platform/DisplayInputFocus.h"

// Xlib last: it defines None, Bool and Status as macros.
#include <X11/Xlib.h>

namespace
{
    // A connection of our own, opened once and kept: the framework's is not
    // ours to use. Each question is a round trip, so the answer includes
    // whatever the framework's connection has already sent.
    ::Display* connection()
    {
        static ::Display* display = XOpenDisplay (nullptr);
        return display;
    }

    ::Window focusWindow (::Display* display)
    {
        ::Window focus = 0;
        int revertTo = 0;
        XGetInputFocus (display, &focus, &revertTo);
        return focus;
    }
}

bool DisplayInputFocus::isUnowned()
{
    auto* display = connection();
    if (display == nullptr)
        return false;
    return focusWindow (display) == DefaultRootWindow (display);
}

DisplayInputFocus::Holder DisplayInputFocus::whoHolds (const juce::ComponentPeer* ours)
{
    auto* display = connection();
    if (display == nullptr)
        return Holder::someoneElse;

    const auto root = DefaultRootWindow (display);
    auto window = focusWindow (display);
    if (window == root)
        return Holder::root;
    if (window == None || window == PointerRoot)
        return Holder::someoneElse;

    const auto handle = [] (const juce::ComponentPeer& peer)
    {
        return (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle());
    };
    auto& desktop = juce::Desktop::getInstance();
    // Up from the focus window to the root: a window inside one of ours
    // (an embedded one) counts as that one.
    while (window != 0 && window != root)
    {
        if (ours != nullptr && handle (*ours) == window)
            return Holder::thisWindow;
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* peer = desktop.getComponent (i)->getPeer())
                if (handle (*peer) == window)
                    return Holder::anotherWindowOfOurs;

        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, window, &rootReturn, &parent, &children, &count) == 0)
            break;
        if (children != nullptr)
            XFree (children);
        window = parent;
    }
    return Holder::someoneElse;
}
