#include "support/WindowEvents.h"
#include "support/MessageLoop.h"

#include "platform/WindowManagerFrame.h"

namespace windowevents
{
    juce::String windowId (juce::Component& top)
    {
        auto* peer = top.getPeer();
        return peer == nullptr ? juce::String() : juce::String ((juce::uint64) (juce::pointer_sized_uint) peer->getNativeHandle());
    }

    bool waitUntilShowing (juce::Component& top, int timeoutMs)
    {
        // The component shows at once; the server maps its window later, as
        // soon or as late as the machine manages: polled, not assumed.
        if (! runMessageLoopUntil ([&] { return top.isShowing() && top.getPeer() != nullptr
                                                && WindowManagerFrame::isShown (*top.getPeer()); }, timeoutMs))
            return false;
        // The real pointer is parked outside it: its own crossing and motion
        // events would move the pointer that the presses through the peer
        // share with it. When it was over the window, the window hears it
        // leave before anything else is sent.
        const auto outside = top.getScreenBounds().getX() > 0 ? juce::Point<int>() : top.getScreenBounds().getBottomRight() + juce::Point<int> (2, 2);
        struct Leave : juce::MouseListener
        {
            bool seen = false;
            void mouseExit (const juce::MouseEvent&) override { seen = true; }
        } leave;
        const bool wasOver = top.getScreenBounds().contains (juce::Desktop::getMousePosition());
        top.addMouseListener (&leave, true);
        xdotool ({ "mousemove", "--sync", juce::String (outside.x), juce::String (outside.y) });
        if (wasOver)
            runMessageLoopUntil ([&] { return leave.seen; }, 5000);
        top.removeMouseListener (&leave);
        // What the server told the window meanwhile (its mapping, its place,
        // the pointer's crossings) is handled before anything is sent to it.
        return runMessageLoopUntilPostedMessagesHandled (timeoutMs);
    }

    bool xdotool (const juce::StringArray& arguments, int timeoutMs)
    {
        juce::StringArray command { "xdotool" };
        command.addArray (arguments);
        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut))
            return false;

        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (process.isRunning())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
            {
                process.kill();
                return false;
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        process.readAllProcessOutput();
        // Let the events that xdotool sent arrive (callers that look at what
        // they did wait for it: xdotoolUntil).
        runMessageLoopFor (30);
        return process.getExitCode() == 0;
    }

    bool xdotoolUntil (const juce::StringArray& arguments, const std::function<bool()>& outcome, int timeoutMs)
    {
        // The exit status is left aside on purpose: the outcome is the judge.
        xdotool (arguments, timeoutMs);
        return runMessageLoopUntil (outcome, timeoutMs);
    }

    bool activate (juce::Component& top)
    {
        // The display is the process's own: nothing else takes the focus.
        xdotool ({ "windowfocus", "--sync", windowId (top) });
        return runMessageLoopUntil ([&] { return top.getPeer()->isFocused(); }, 20000);
    }

    namespace
    {
        void send (juce::Component& top, juce::Point<int> at, juce::ModifierKeys mods,
                   juce::int64 time = juce::Time::currentTimeMillis())
        {
            // The window's peer keeps the keyboard modifiers of the last event
            // from the server, and mouse events read them from there.
            juce::ModifierKeys::currentModifiers = mods;
            if (auto* peer = top.getPeer())
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), mods,
                                        juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, time);
        }
    }

    namespace
    {
        // The display's own pointer put where a press or a move through the
        // peer happens, as a user's hand puts it there: the framework asks
        // the display where the pointer is (a button asks whether it is still
        // over it when it gains the keyboard focus at the press) and must see
        // what the events say. The display is this process's own, so no
        // other test's pointer is moved. The crossing and motion events that
        // the move brings are handled before the press: one arriving during
        // it would say that no button is held.
        void pointerTo (juce::Component& top, juce::Point<int> local)
        {
            const auto screen = top.localPointToGlobal (local);
            if (juce::Desktop::getMousePosition() == screen)
                return;

            struct Arrival : juce::MouseListener
            {
                juce::Point<int> at;
                bool seen = false;
                void mouseEnter (const juce::MouseEvent& e) override { note (e); }
                void mouseMove (const juce::MouseEvent& e) override { note (e); }
                void note (const juce::MouseEvent& e) { seen = seen || e.getScreenPosition() == at; }
            } arrival;
            arrival.at = screen;
            top.addMouseListener (&arrival, true);
            // Another window of this process over the point gets the events
            // instead: then there is nothing to wait for. Otherwise the wait
            // ends when the events came, however long a busy machine takes.
            const auto* over = juce::Desktop::getInstance().findComponentAt (screen);
            const bool ours = over != nullptr && (over == &top || top.isParentOf (over));
            // Moved as a device moves it (XTest, through xdotool): a warp the
            // framework asks for (Desktop::setMousePosition) can reach the
            // window only when something else polls the pointer, seconds
            // later or never.
            xdotool ({ "mousemove", juce::String (screen.x), juce::String (screen.y) });
            runMessageLoopUntil ([&] { return arrival.seen; }, ours ? 10000 : 500);
            runMessageLoopFor (10);
            top.removeMouseListener (&arrival);
        }
    }

    void pressThroughPeer (juce::Component& top, juce::Component& child, juce::ModifierKeys mods, juce::Point<int> at)
    {
        const auto p = top.getLocalPoint (&child, at);
        pointerTo (top, p);
        send (top, p, mods.withoutMouseButtons());   // the pointer arrives first
        if (! mods.isAnyMouseButtonDown())
            mods = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
        send (top, p, mods);
        runMessageLoopFor (20);
    }

    void releaseThroughPeer (juce::Component& top, juce::Component& child, juce::Point<int> at)
    {
        send (top, top.getLocalPoint (&child, at), juce::ModifierKeys());
        runMessageLoopFor (20);
    }

    void moveThroughPeer (juce::Component& top, juce::Point<int> at)
    {
        pointerTo (top, at);
        send (top, at, juce::ModifierKeys());
        runMessageLoopFor (20);
    }

    void clickThroughPeer (juce::Component& top, juce::Component& child, juce::ModifierKeys mods,
                           std::optional<juce::Point<int>> at)
    {
        const auto point = at.value_or (child.getLocalBounds().getCentre());
        pressThroughPeer (top, child, mods, point);
        releaseThroughPeer (top, child, point);
    }

    void doubleClickThroughPeer (juce::Component& top, juce::Component& child, std::optional<juce::Point<int>> at)
    {
        const auto p = top.getLocalPoint (&child, at.value_or (child.getLocalBounds().getCentre()));
        pointerTo (top, p);
        const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        const auto start = juce::Time::currentTimeMillis();
        send (top, p, {}, start);   // the pointer arrives first
        int step = 0;
        for (auto mods : { down, juce::ModifierKeys(), down, juce::ModifierKeys() })
        {
            send (top, p, mods, start + 40 * ++step);
            runMessageLoopFor (20);
        }
        // No later event may carry an earlier time than these did.
        while (juce::Time::currentTimeMillis() <= start + 40 * step)
            runMessageLoopFor (10);
    }

    bool dropFilesThroughPeer (juce::Component& top, juce::Component& child, const juce::StringArray& files)
    {
        auto* peer = top.getPeer();
        if (peer == nullptr)
            return false;
        juce::ComponentPeer::DragInfo info;
        info.files = files;
        info.position = top.getLocalPoint (&child, child.getLocalBounds().getCentre());
        peer->handleDragMove (info);
        runMessageLoopFor (20);
        const bool taken = peer->handleDragDrop (info);
        runMessageLoopFor (20);
        return taken;
    }

    RepaintProbe::RepaintProbe()
    {
        setInterceptsMouseClicks (false, false);
        setOpaque (false);
    }

    void RepaintProbe::cover (juce::Component& parent, juce::Rectangle<int> area)
    {
        parent.addAndMakeVisible (this);
        setBounds (area);
        toFront (false);
    }

    void RepaintProbe::paint (juce::Graphics&)
    {
        ++paints;
    }

    bool settle (RepaintProbe& probe, int quietMs, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            // What is already queued (posted messages, repaints asked for) is
            // handled first, however long a busy machine takes: the quiet
            // time then judges only what the window asks for by itself.
            const auto left = (int) (deadline - juce::Time::getMillisecondCounter());
            if (left <= 0 || ! runMessageLoopUntilPostedMessagesHandled (left))
                break;
            if (auto* peer = probe.getPeer())
                peer->performAnyPendingRepaintsNow();
            probe.paints = 0;
            runMessageLoopFor (quietMs);
            if (probe.paints == 0)
                return true;
        }
        probe.paints = 0;
        return false;
    }
}
