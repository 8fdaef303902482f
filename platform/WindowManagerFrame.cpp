// The framework's own X11 declarations, for its connection to the server.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/WindowManagerFrame.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <poll.h>

// Xlib last: it defines None, Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
    // A connection of our own: the framework's is private to it, and its
    // events go to the framework's loop. Opened once and kept.
    ::Display* connection()
    {
        // Evaluated once, on the first call; if the server cannot be reached it stays null for
        // good, which is why every caller checks it first.
        static ::Display* display = XOpenDisplay (nullptr);
        return display;
    }

    // Up to count cardinals of a property, or an empty vector.
    std::vector<long> cardinals (::Display* display, ::Window window, const char* name, long count)
    {
        std::vector<long> values;
        // With True, an atom no client ever created comes back as None; then no window can hold
        // the property, so the empty vector is returned without asking for it.
        const auto atom = XInternAtom (display, name, True);
        if (atom == None)
            return values;

        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Asks for at most count 32-bit items from offset 0; a shorter property yields fewer
        // values, and any other type or format yields none.
        if (XGetWindowProperty (display, window, atom, 0, count, False, XA_CARDINAL,
                                &type, &format, &items, &after, &data) == Success
            && data != nullptr && type == XA_CARDINAL && format == 32)
        {
            // Xlib hands 32-bit items out as longs.
            const auto* longs = reinterpret_cast<const long*> (data);
            values.assign (longs, longs + items);
        }
        // Freed on every path that set it, including a property of the wrong type or format.
        if (data != nullptr)
            XFree (data);
        return values;
    }

    // Whether a window manager that says it supports the named hint runs.
    bool windowManagerSupports (::Display* display, const char* name)
    {
        const auto root = DefaultRootWindow (display);
        const auto supported = XInternAtom (display, "_NET_SUPPORTED", True);
        const auto request = XInternAtom (display, name, True);
        if (supported == None || request == None)
            return false;

        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        // The length is in 32-bit units, so only the first 4096 advertised hints are searched.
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

    bool windowManagerAnswersFrameRequests (::Display* display)
    {
        return windowManagerSupports (display, "_NET_REQUEST_FRAME_EXTENTS");
    }

    ::Window windowOf (juce::ComponentPeer& peer)
    {
        // Callers treat a handle of 0 as a peer without a window.
        return (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle());
    }

    // The window manager's state atoms of the window (_NET_WM_STATE).
    std::vector<Atom> stateOf (::Display* display, ::Window window)
    {
        std::vector<Atom> atoms;
        const auto state = XInternAtom (display, "_NET_WM_STATE", True);
        if (state == None)
            return atoms;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // At most 64 state atoms are read; a state beyond them reads as absent.
        if (XGetWindowProperty (display, window, state, 0, 64, False, XA_ATOM,
                                &type, &format, &items, &after, &data) == Success
            && data != nullptr && type == XA_ATOM && format == 32)
        {
            const auto* values = reinterpret_cast<const Atom*> (data);
            atoms.assign (values, values + items);
        }
        if (data != nullptr)
            XFree (data);
        return atoms;
    }

    bool hasState (::Display* display, ::Window window, const char* name)
    {
        const auto atom = XInternAtom (display, name, True);
        if (atom == None)
            return false;
        const auto atoms = stateOf (display, window);
        return std::find (atoms.begin(), atoms.end(), atom) != atoms.end();
    }

    std::optional<juce::BorderSize<int>> readExtents (::Display* display, ::Window window)
    {
        const auto v = cardinals (display, window, "_NET_FRAME_EXTENTS", 4);
        // The constructor takes top, left, bottom, right, so the indices are reordered: extents
        // {5, 5, 30, 5} give top 30, left 5, bottom 5, right 5.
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
    // A window without the window manager's title bar gets no frame, so no request is sent.
    if ((peer.getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) == 0)
        return std::nullopt;

    auto* display = connection();
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle());
    // Without the advertised hint no answer would come, and the loop below would wait out the
    // whole timeout for nothing.
    if (display == nullptr || window == 0 || ! windowManagerAnswersFrameRequests (display))
        return std::nullopt;

    const auto scale = scaleOfPrimaryDisplay();
    const auto logical = [scale] (juce::BorderSize<int> b)
    {
        // Server pixels to logical ones, each side rounded on its own: at scale 2 a 60-pixel title
        // bar becomes 30.
        return juce::BorderSize<int> (juce::roundToInt (b.getTop() / scale), juce::roundToInt (b.getLeft() / scale),
                                      juce::roundToInt (b.getBottom() / scale), juce::roundToInt (b.getRight() / scale));
    };

    // Listen for the answer before asking, so that it cannot slip past. Our
    // event mask is ours alone: the framework's connection keeps its own.
    XSelectInput (display, window, PropertyChangeMask);
    // A frame already on the window is returned at once, with the listening undone first.
    if (auto known = readExtents (display, window))
    {
        XSelectInput (display, window, NoEventMask);
        return logical (*known);
    }

    // The request carries only the window; its data words stay zero.
    XEvent request {};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom (display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent (display, DefaultRootWindow (display), False,
                SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush (display);

    // Interned with False, so the atom exists for the comparison below even if no client has made
    // it yet.
    const auto extentsAtom = XInternAtom (display, "_NET_FRAME_EXTENTS", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    std::optional<juce::BorderSize<int>> answer;
    while (! answer)
    {
        // Every queued event is drained; only a change of the frame property on this window
        // counts, and other events on this connection are dropped.
        while (XPending (display) > 0)
        {
            XEvent event {};
            XNextEvent (display, &event);
            if (event.type == PropertyNotify && event.xproperty.window == window && event.xproperty.atom == extentsAtom)
                answer = readExtents (display, window);
        }
        if (answer)
            break;
        // The remaining time is recomputed on each pass, so wake-ups for unrelated events do not
        // stretch the wait past timeoutMs.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd fd { ConnectionNumber (display), POLLIN, 0 };
        // Sleeps until the server sends something or the time is up; the next pass then drains
        // what arrived.
        poll (&fd, 1, (int) left);
    }
    // The mask is cleared on both the answer and the timeout path, so later property changes do
    // not pile up in this connection's queue.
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
    // IsViewable needs the window and all its ancestors mapped, so a window reparented into a
    // frame that is not mapped yet reads as not shown.
    return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

std::optional<juce::Rectangle<int>> WindowManagerFrame::workArea()
{
    auto* display = connection();
    if (display == nullptr)
        return std::nullopt;

    const auto root = DefaultRootWindow (display);
    const auto desktop = cardinals (display, root, "_NET_CURRENT_DESKTOP", 1);
    // A missing or negative current desktop falls back to desktop 0.
    const long index = desktop.empty() ? 0 : juce::jmax (0L, desktop.front());
    // The property holds x, y, width and height per desktop; for desktop 2 twelve values are read
    // and the slice at offset 8 is used.
    const auto areas = cardinals (display, root, "_NET_WORKAREA", 4 * (index + 1));
    // A list too short for the current desktop gives no work area rather than another desktop's.
    if ((long) areas.size() < 4 * (index + 1))
        return std::nullopt;

    const auto* a = areas.data() + 4 * index;
    const juce::Rectangle<int> physical ((int) a[0], (int) a[1], (int) a[2], (int) a[3]);
    if (physical.isEmpty())
        return std::nullopt;
    // The property is in server pixels; the framework's displays map it to logical ones.
    return juce::Desktop::getInstance().getDisplays().physicalToLogical (physical);
}

juce::Rectangle<int> WindowManagerFrame::usableAreaNear (juce::Point<int> point)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = displays.getDisplayForPoint (point);
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr)
        return {};
    auto area = display->userArea;
    // A work area that misses this display leaves its user area as it is, so the result is never
    // emptied by the intersection.
    if (auto work = workArea())
        if (auto inside = area.getIntersection (*work); ! inside.isEmpty())
            area = inside;
    return area;
}

juce::Rectangle<int> WindowManagerFrame::fitInside (juce::Rectangle<int> bounds, juce::BorderSize<int> frame,
                                                    juce::Rectangle<int> area, int minimumWidth, int minimumHeight)
{
    // With nothing to fit into, the bounds are returned unchanged.
    if (area.isEmpty())
        return bounds;
    const int frameW = frame.getLeftAndRight(), frameH = frame.getTopAndBottom();
    // The old width capped by what the area leaves beside the frame, but never under the minimum,
    // which wins even when it overflows the area.
    const int w = juce::jmax (minimumWidth, juce::jmin (bounds.getWidth(), area.getWidth() - frameW));
    const int h = juce::jmax (minimumHeight, juce::jmin (bounds.getHeight(), area.getHeight() - frameH));
    // The framed window, moved into the area; its left and top edges win
    // when it is larger than the area.
    auto outer = juce::Rectangle<int> (bounds.getX() - frame.getLeft(), bounds.getY() - frame.getTop(), w + frameW, h + frameH);
    // Clamping with jmin first and jmax last lets the left and top edges win. Example: area (0, 0,
    // 1920, 1050), frame top 30 and 5 elsewhere, bounds (100, -10, 800, 600): outer is (95, -40,
    // 810, 635), y becomes max(0, min(-40, 415)) = 0, and the result is (100, 30, 800, 600).
    outer.setX (juce::jmax (area.getX(), juce::jmin (outer.getX(), area.getRight() - outer.getWidth())));
    outer.setY (juce::jmax (area.getY(), juce::jmin (outer.getY(), area.getBottom() - outer.getHeight())));
    // The frame is added back to turn the outer corner into the window's own.
    return { outer.getX() + frame.getLeft(), outer.getY() + frame.getTop(), w, h };
}

namespace
{
    bool frameKnownToFramework (juce::ComponentPeer& peer)
    {
        const auto known = peer.getFrameSizeIfPresent();
        // A frame with no borders on any side counts as unknown, so the window manager is asked
        // instead.
        return known && (known->getTopAndBottom() > 0 || known->getLeftAndRight() > 0);
    }
}

juce::BorderSize<int> WindowManagerFrame::frameOf (juce::ComponentPeer& peer, int timeoutMs)
{
    if (frameKnownToFramework (peer))
        return *peer.getFrameSizeIfPresent();
    // Only an answer within timeoutMs is used; otherwise the empty border makes fitInside treat
    // the window as unframed.
    if (auto asked = ask (peer, timeoutMs))
        return *asked;
    return {};
}

void WindowManagerFrame::moveOnceForFrame (juce::Component& window, juce::BorderSize<int> frame)
{
    auto* peer = window.getPeer();
    // Nothing is moved when the frame is empty or the framework already counts it.
    if (peer != nullptr && frame.getTopAndBottom() + frame.getLeftAndRight() > 0 && ! frameKnownToFramework (*peer))
        window.setBounds (window.getBounds().translated (0, 1));
}

bool WindowManagerFrame::keepInside (juce::Component& window, int minimumWidth, int minimumHeight)
{
    auto* peer = window.getPeer();
    if (peer == nullptr || ! window.isOnDesktop())
        return false;
    // Geometry in these states is left to the window manager.
    if (isFullScreen (*peer) || isMaximised (*peer) || peer->isMinimised())
        return false;

    // Blocks the message thread for at most 500 ms while the window manager answers.
    const auto frame = frameOf (*peer, 500);

    const auto bounds = window.getBounds();
    const auto target = fitInside (bounds, frame, usableAreaNear (bounds.getCentre()), minimumWidth, minimumHeight);
    // Equal bounds mean the window already fits, so repeated calls settle without moving it.
    if (target == bounds)
        return false;
    // The nudge comes before the final setBounds, so the placement at target is the move that
    // counts the frame.
    moveOnceForFrame (window, frame);
    window.setBounds (target);
    return true;
}

void WindowManagerFrame::setMinimumSize (juce::ComponentPeer& peer, int minimumWidth, int minimumHeight)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    const auto window = windowOf (peer);
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr || window == 0)
        return;
    auto* display = windowSystem->getDisplay();
    // Logical pixels of the component to the server's pixels: the desktop
    // scale and the display's.
    const auto scale = peer.getPlatformScaleFactor() * (double) peer.getComponent().getDesktopScaleFactor();
    // The small subtraction keeps a product that is whole but for floating error from rounding up:
    // 300 at scale 1.5 gives 450, while 301 gives ceil(451.499) = 452.
    const int w = (int) std::ceil (minimumWidth * scale - 0.001), h = (int) std::ceil (minimumHeight * scale - 0.001);

    // On the framework's own connection, so that this comes after the hints
    // it wrote with its last move of the window, never before them.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XSizeHints hints {};
    long supplied = 0;
    // A window with no hints yet starts from all-zero hints, so only the minimum is set.
    if (XGetWMNormalHints (display, window, &hints, &supplied) == 0)
        hints = {};
    // Hints already holding exactly this minimum and no maximum are left alone, so the calls that
    // follow every move write nothing.
    if ((hints.flags & PMinSize) != 0 && (hints.flags & PMaxSize) == 0 && hints.min_width == w && hints.min_height == h)
        return;
    // Any maximum the framework wrote is dropped while all other flags stay.
    hints.flags = (hints.flags | PMinSize) & ~PMaxSize;
    hints.min_width = w;
    hints.min_height = h;
    XSetWMNormalHints (display, window, &hints);
    XFlush (display);
}

bool WindowManagerFrame::isFullScreen (juce::ComponentPeer& peer)
{
    auto* display = connection();
    return display != nullptr && windowOf (peer) != 0 && hasState (display, windowOf (peer), "_NET_WM_STATE_FULLSCREEN");
}

bool WindowManagerFrame::isMaximised (juce::ComponentPeer& peer)
{
    auto* display = connection();
    // Both axes are needed; a window maximised in one direction only counts as not maximised.
    return display != nullptr && windowOf (peer) != 0
           && hasState (display, windowOf (peer), "_NET_WM_STATE_MAXIMIZED_VERT")
           && hasState (display, windowOf (peer), "_NET_WM_STATE_MAXIMIZED_HORZ");
}

bool WindowManagerFrame::setFullScreen (juce::ComponentPeer& peer, bool fullScreen)
{
    auto* display = connection();
    const auto window = windowOf (peer);
    // False here tells the caller that no request was sent.
    if (display == nullptr || window == 0 || ! windowManagerSupports (display, "_NET_WM_STATE_FULLSCREEN"))
        return false;

    XEvent request {};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom (display, "_NET_WM_STATE", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = fullScreen ? 1 : 0; // add, remove
    request.xclient.data.l[1] = (long) XInternAtom (display, "_NET_WM_STATE_FULLSCREEN", False);
    // No second property changes with this one.
    request.xclient.data.l[2] = 0;
    request.xclient.data.l[3] = 1; // a normal application
    XSendEvent (display, DefaultRootWindow (display), False,
                SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush (display);
    // True only means the request was sent; the state changes when the window manager acts on it,
    // which isFullScreen reports afterwards.
    return true;
}
