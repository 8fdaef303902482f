/*
 * Follows the desktop through a second X connection whose socket the JUCE Linux event loop
 * watches. start subscribes to the root window's structure, substructure and property events, and
 * to property changes of this process's existing top-level windows. readEvents then drains the
 * queue each time the socket is readable. Changes to the root's size, the work area or the
 * resources are batched into one onScreenChanged call per drain. New or retitled windows of this
 * process get their WM_NAME copied into _NET_WM_NAME.
 */
#include "platform/DesktopWatch.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

// Xlib last: it defines None, Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
    // State of one watch: the connection, its socket, the callback, the atoms, and the last known
    // root size, which tells a real resize from other root configure events.
    struct Watch
    {
        ::Display* display = nullptr;
        int fd = -1;
        std::function<void()> onScreenChanged;
        // XA_RESOURCE_MANAGER and XA_WM_NAME are predefined atoms; start interns the others on
        // this connection.
        Atom workArea = None, resources = XA_RESOURCE_MANAGER, wmName = XA_WM_NAME, netWmName = None,
             utf8 = None, pid = None;
        int screenWidth = 0, screenHeight = 0;
    };

    std::unique_ptr<Watch>& current()
    {
        // Holds at most one watch; start replaces it and stop empties it.
        static std::unique_ptr<Watch> watch;
        return watch;
    }

    // Reads _NET_WM_PID as one 32-bit CARDINAL, which Xlib hands back as a long. Any other type,
    // format or count gives nothing.
    std::optional<long> pidOf (Watch& w, ::Window window)
    {
        std::optional<long> value;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (w.display, window, w.pid, 0, 1, False, XA_CARDINAL,
                                &type, &format, &items, &after, &data) == Success
            && data != nullptr && type == XA_CARDINAL && format == 32 && items == 1)
            value = *reinterpret_cast<const long*> (data);
        if (data != nullptr)
            XFree (data);
        return value;
    }

    std::string textProperty (Watch& w, ::Window window, Atom property)
    {
        std::string text;
        XTextProperty value {};
        // A window without the property gives an empty string.
        if (XGetTextProperty (w.display, window, &value, property) == 0 || value.value == nullptr)
            return text;
        char** list = nullptr;
        int count = 0;
        // A positive result counts characters that could not be converted and is still accepted;
        // only a negative error fails.
        if (Xutf8TextPropertyToTextList (w.display, &value, &list, &count) >= Success && list != nullptr)
        {
            // Only the first string of the list is used.
            if (count > 0 && list[0] != nullptr)
                text = list[0];
            XFreeStringList (list);
        }
        XFree (value.value);
        return text;
    }

    std::string utf8Property (Watch& w, ::Window window, Atom property)
    {
        std::string text;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads up to 4096 32-bit units, and only when the property's type is UTF8_STRING.
        if (XGetWindowProperty (w.display, window, property, 0, 4096, False, w.utf8,
                                &type, &format, &items, &after, &data) == Success
            && data != nullptr && type == w.utf8 && format == 8)
            text.assign ((const char*) data, items);
        if (data != nullptr)
            XFree (data);
        return text;
    }

    // A top-level window: ours gets its title as _NET_WM_NAME, another
    // program's is no longer listened to. One that has no process id yet
    // stays listened to until it has.
    void lookAt (Watch& w, ::Window window)
    {
        // A window with no pid yet stays selected, so the PropertyNotify for its later _NET_WM_PID
        // brings it back here.
        const auto owner = pidOf (w, window);
        if (! owner)
            return;
        if (*owner != (long) getpid())
        {
            // Stops all events from another process's window for the rest of the watch.
            XSelectInput (w.display, window, NoEventMask);
            return;
        }
        const auto title = textProperty (w, window, w.wmName);
        // Skips an empty or already equal title. Our own write raises a PropertyNotify for
        // _NET_WM_NAME, which readEvents ignores, so it does not loop.
        if (title.empty() || utf8Property (w, window, w.netWmName) == title)
            return;
        XChangeProperty (w.display, window, w.netWmName, w.utf8, 8, PropModeReplace,
                         (const unsigned char*) title.data(), (int) title.size());
    }

    void readEvents (Watch& w)
    {
        const auto root = DefaultRootWindow (w.display);
        bool screenChanged = false;
        // Drains everything queued: events read into Xlib's queue would not make the socket
        // readable again.
        while (XPending (w.display) > 0)
        {
            XEvent event {};
            XNextEvent (w.display, &event);
            switch (event.type)
            {
                case ConfigureNotify:
                    // Comparing with the stored size ignores root configure events that change
                    // nothing and reports each new size once.
                    if (event.xconfigure.window == root
                        && (event.xconfigure.width != w.screenWidth || event.xconfigure.height != w.screenHeight))
                    {
                        w.screenWidth = event.xconfigure.width;
                        w.screenHeight = event.xconfigure.height;
                        screenChanged = true;
                    }
                    break;
                case CreateNotify:
                    // Only direct children of the root that are not override-redirect count.
                    // Selecting before lookAt reads means that a title or pid set after the read
                    // still arrives as an event.
                    if (event.xcreatewindow.parent == root && ! event.xcreatewindow.override_redirect)
                    {
                        XSelectInput (w.display, event.xcreatewindow.window, PropertyChangeMask);
                        lookAt (w, event.xcreatewindow.window);
                    }
                    break;
                case PropertyNotify:
                    if (event.xproperty.window == root)
                    {
                        // On the root, only _NET_WORKAREA and RESOURCE_MANAGER count as a screen
                        // change.
                        if (event.xproperty.atom == w.workArea || event.xproperty.atom == w.resources)
                            screenChanged = true;
                    }
                    else if (event.xproperty.atom == w.wmName || event.xproperty.atom == w.pid)
                    {
                        lookAt (w, event.xproperty.window);
                    }
                    break;
                default:
                    break;
            }
        }
        // Sends the selections and property writes made while handling the events.
        XFlush (w.display);
        // One call per drain, however many changes arrived in it.
        if (screenChanged && w.onScreenChanged)
            w.onScreenChanged();
    }
}

void DesktopWatch::start (std::function<void()> onScreenChanged)
{
    // Any earlier watch is closed first, so at most one connection is open.
    stop();
    auto watch = std::make_unique<Watch>();
    watch->display = XOpenDisplay (nullptr);
    // With no server reachable nothing is watched and current() stays empty.
    if (watch->display == nullptr)
        return;
    auto& w = *watch;
    w.onScreenChanged = std::move (onScreenChanged);
    w.workArea = XInternAtom (w.display, "_NET_WORKAREA", False);
    w.netWmName = XInternAtom (w.display, "_NET_WM_NAME", False);
    w.utf8 = XInternAtom (w.display, "UTF8_STRING", False);
    w.pid = XInternAtom (w.display, "_NET_WM_PID", False);
    const auto root = DefaultRootWindow (w.display);
    w.screenWidth = DisplayWidth (w.display, DefaultScreen (w.display));
    w.screenHeight = DisplayHeight (w.display, DefaultScreen (w.display));
    // StructureNotify brings the root's own ConfigureNotify, SubstructureNotify the CreateNotify
    // of new windows, and PropertyChange the work area and resources.
    XSelectInput (w.display, root, StructureNotifyMask | SubstructureNotifyMask | PropertyChangeMask);

    // Windows of ours already there, straight on the root or in a frame.
    ::Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (w.display, root, &rootReturn, &parent, &children, &count) != 0 && children != nullptr)
    {
        // Copied so that the list can be freed before the nested queries below.
        std::vector<::Window> tops (children, children + count);
        XFree (children);
        for (auto top : tops)
        {
            // The search goes one level down only: the top window itself and its direct children.
            std::vector<::Window> candidates { top };
            ::Window* inner = nullptr;
            unsigned int innerCount = 0;
            if (XQueryTree (w.display, top, &rootReturn, &parent, &inner, &innerCount) != 0 && inner != nullptr)
            {
                candidates.insert (candidates.end(), inner, inner + innerCount);
                XFree (inner);
            }
            // Only this process's windows are selected here; existing windows of other programs
            // are never listened to.
            for (auto candidate : candidates)
                if (const auto owner = pidOf (w, candidate); owner && *owner == (long) getpid())
                {
                    XSelectInput (w.display, candidate, PropertyChangeMask);
                    lookAt (w, candidate);
                }
        }
    }
    XFlush (w.display);

    w.fd = ConnectionNumber (w.display);
    // The raw pointer stays valid until stop resets current(), which unregisters the callback
    // first.
    auto* raw = watch.get();
    current() = std::move (watch);
    juce::LinuxEventLoop::registerFdCallback (raw->fd, [raw] (int) { readEvents (*raw); });
    // Events already read into the queue by the calls above.
    juce::MessageManager::callAsync ([raw]
    {
        // If stop or another start ran before this message, the pointer no longer matches and is
        // left untouched.
        if (current().get() == raw)
            readEvents (*raw);
    });
}

void DesktopWatch::stop()
{
    auto& watch = current();
    if (watch == nullptr)
        return;
    // Unregistered before the connection closes, so no callback runs on a closed display.
    juce::LinuxEventLoop::unregisterFdCallback (watch->fd);
    XCloseDisplay (watch->display);
    watch.reset();
}
