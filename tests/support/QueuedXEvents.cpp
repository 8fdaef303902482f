// Sends key and expose events to a component's native window from a second Xlib connection that
// the tests own, then makes the framework's display pick the event up without dispatching it.
// keyPress, keyRelease and expose fill in an XEvent; key also turns the keysym into a keycode. All
// of them go through sendAndQueue, which stamps the display and target window, sends the event,
// and then makes two round trips in a set order: the sender's first, then the framework's.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "support/QueuedXEvents.h"

#include <X11/Xlib.h>

namespace queuedxevents
{
    namespace
    {
        // The other client: a connection of the test's own, kept open.
        Display* other()
        {
            // This static is opened on the first call only and reused afterwards. It is null when
            // no X server can be reached, and every caller checks for that.
            static Display* const display = XOpenDisplay (nullptr);
            return display;
        }

        ::Window windowOf (juce::Component& c)
        {
            auto* peer = c.getPeer();
            // A component that is not on the desktop has no peer. 0 then stands for no window, and
            // sendAndQueue refuses it.
            return peer == nullptr ? 0 : (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
        }

        bool sendAndQueue (juce::Component& window, XEvent event)
        {
            auto* sender = other();
            const auto target = windowOf (window);
            if (sender == nullptr || target == 0)
                return false;
            event.xany.display = sender;
            event.xany.window = target;
            // Without an event mask the event goes to the client that made
            // the window: the framework.
            if (XSendEvent (sender, target, False, NoEventMask, &event) == 0)
                return false;
            // The sender's round trip makes sure the server has handled the send before the
            // framework's display is synced.
            XSync (sender, False);

            auto* display = juce::XWindowSystem::getInstance()->getDisplay();
            // Holds the framework's Xlib lock, so none of its threads can read the queue between
            // the sync and the count.
            juce::XWindowSystemUtilities::ScopedXLock lock;
            // This round trip makes Xlib read everything the server has sent so far into the
            // queue, the sent event included, without dispatching it.
            XSync (display, False);
            // QueuedAlready counts only what is already queued and does not read the connection
            // again.
            return XEventsQueued (display, QueuedAlready) > 0;
        }

        bool key (juce::Component& window, int keysym, int type)
        {
            auto* sender = other();
            if (sender == nullptr)
                return false;
            XEvent event {};
            event.xkey.type = type;
            event.xkey.root = DefaultRootWindow (sender);
            event.xkey.time = CurrentTime;
            event.xkey.x = event.xkey.y = 10;
            event.xkey.same_screen = True;
            // A keysym with no key in the current keyboard map gives keycode 0, and then nothing
            // is sent.
            event.xkey.keycode = XKeysymToKeycode (sender, (KeySym) keysym);
            return event.xkey.keycode != 0 && sendAndQueue (window, event);
        }
    }

    bool keyPress (juce::Component& window, int keysym)   { return key (window, keysym, 2); /* KeyPress */ }
    bool keyRelease (juce::Component& window, int keysym) { return key (window, keysym, KeyRelease); }

    bool expose (juce::Component& window, juce::Rectangle<int> area)
    {
        XEvent event {};
        event.xexpose.type = Expose;
        event.xexpose.x = area.getX();
        event.xexpose.y = area.getY();
        event.xexpose.width = area.getWidth();
        event.xexpose.height = area.getHeight();
        event.xexpose.count = 0;
        return sendAndQueue (window, event);
    }
}
