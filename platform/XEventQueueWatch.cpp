// The framework's own X11 declarations, for its connection to the server.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/XEventQueueWatch.h"

// The framework's run loop, to hand queued events to the X callback it
// registered for the connection (JUCE 7.0.5; not part of its public headers).
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <X11/Xlib.h>

#include <array>
#include <atomic>

#include <sys/eventfd.h>
#include <unistd.h>

// Xlib's hook for extensions (declared in Xlibint.h, which is not meant for
// applications): the function that turns an event read from the wire into an
// XEvent, called for every event as Xlib puts it into its queue.
struct _xEvent;
using WireToEvent = Bool (*) (Display*, XEvent*, _xEvent*);
extern "C" WireToEvent XESetWireToEvent (Display*, int, WireToEvent);

namespace
{
    // Core and extension event codes; 0 and 1 are errors and replies.
    constexpr int firstEventCode = 2, eventCodes = 128;

    // Shared with the hook, which runs on whatever thread reads the event,
    // with Xlib's display lock held: it only sets flags and writes to the
    // wake descriptor.
    struct Watch
    {
        int users = 0;                          // message thread
        std::atomic<Display*> display { nullptr };   // the framework's connection
        std::atomic<int> wakeFd { -1 };              // eventfd, registered with the run loop
        std::array<WireToEvent, eventCodes> original {};
        std::atomic<bool> wakePending { false };
        std::atomic<bool> exposed { false };
    };

    Watch& watch()
    {
        static Watch w;
        return w;
    }

    Bool eventQueued (Display* display, XEvent* event, _xEvent* wire)
    {
        auto& w = watch();
        const int code = reinterpret_cast<const unsigned char*> (wire)[0] & 0x7f;
        const auto original = w.original[(size_t) code];
        const Bool keep = original != nullptr ? original (display, event, wire) : False;
        if (keep && display == w.display)
        {
            if (event->type == Expose)
                w.exposed = true;
            if (! w.wakePending.exchange (true))
            {
                const eventfd_t one = 1;
                [[maybe_unused]] const auto written = ::write (w.wakeFd, &one, sizeof (one));
            }
        }
        return keep;
    }

    // Message thread, after the work that was in hand when the event came.
    void wakeUp (int fd)
    {
        auto& w = watch();
        eventfd_t count = 0;
        [[maybe_unused]] const auto read = ::read (fd, &count, sizeof (count));
        w.wakePending = false;
        auto* display = w.display.load();
        if (display == nullptr)
            return;

        // Events that came with the connection's own data have been handled
        // by the framework's callback already; only those read in along with
        // an answer are still queued.
        int queued = 0;
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            queued = XEventsQueued (display, QueuedAlready);
        }
        if (queued > 0)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (display));

        // The window's refresh clock may be ticking slowly: an uncovered area
        // is painted now, and the picture sent on its way.
        if (w.exposed.exchange (false))
        {
            for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
                if (auto* peer = juce::ComponentPeer::getPeer (i))
                    peer->performAnyPendingRepaintsNow();
            juce::XWindowSystemUtilities::ScopedXLock lock;
            XFlush (display);
        }
    }

    bool install (Watch& w, Display* display)
    {
        const int fd = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd < 0)
            return false;
        w.wakeFd = fd;
        w.display = display;
        w.wakePending = false;
        w.exposed = false;
        juce::LinuxEventLoop::registerFdCallback (fd, [] (int readyFd) { wakeUp (readyFd); });
        // Under the display's lock: no thread reads an event before its
        // slot's original converter is known.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        for (int code = firstEventCode; code < eventCodes; ++code)
            w.original[(size_t) code] = XESetWireToEvent (display, code, eventQueued);
        return true;
    }

    void uninstall (Watch& w)
    {
        // The framework closes its connection only when it shuts down, after
        // every window and view is gone; a connection it replaced is left be.
        auto* display = w.display.load();
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        if (windowSystem != nullptr && windowSystem->getDisplay() == display)
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            for (int code = firstEventCode; code < eventCodes; ++code)
            {
                // A slot an extension has taken over since keeps its hook.
                const auto current = XESetWireToEvent (display, code, w.original[(size_t) code]);
                if (current != eventQueued)
                    XESetWireToEvent (display, code, current);
            }
        }
        juce::LinuxEventLoop::unregisterFdCallback (w.wakeFd);
        ::close (w.wakeFd);
        w.wakeFd = -1;
        w.display = nullptr;
        w.original = {};
    }
}

XEventQueueWatch::~XEventQueueWatch()
{
    if (! attached)
        return;
    auto& w = watch();
    if (--w.users == 0 && w.display != nullptr)
        uninstall (w);
}

void XEventQueueWatch::attach()
{
    if (attached)
        return;
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;

    auto& w = watch();
    if (w.users == 0 && ! install (w, display))
        return;
    ++w.users;
    attached = true;
}
