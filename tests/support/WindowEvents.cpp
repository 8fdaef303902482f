#include "support/WindowEvents.h"
#include "support/MessageLoop.h"

namespace windowevents
{
    juce::String windowId (juce::Component& top)
    {
        auto* peer = top.getPeer();
        return peer == nullptr ? juce::String() : juce::String ((juce::uint64) (juce::pointer_sized_uint) peer->getNativeHandle());
    }

    bool waitUntilShowing (juce::Component& top, int timeoutMs)
    {
        if (! runMessageLoopUntil ([&] { return top.isShowing() && top.getPeer() != nullptr; }, timeoutMs))
            return false;
        // The server maps the window a moment later. The real pointer is
        // parked outside it: its own crossing and motion events would move the
        // pointer that the presses through the peer share with it.
        runMessageLoopFor (200);
        const auto outside = top.getScreenBounds().getX() > 0 ? juce::Point<int>() : top.getScreenBounds().getBottomRight() + juce::Point<int> (2, 2);
        xdotool ({ "mousemove", "--sync", juce::String (outside.x), juce::String (outside.y) });
        runMessageLoopFor (50);
        return true;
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
        // Let the events that xdotool sent arrive.
        runMessageLoopFor (30);
        return process.getExitCode() == 0;
    }

    bool activate (juce::Component& top)
    {
        for (int attempt = 0; attempt < 4 && ! top.getPeer()->isFocused(); ++attempt)
            xdotool ({ "windowfocus", "--sync", windowId (top) });
        return top.getPeer()->isFocused();
    }

    namespace
    {
        void send (juce::Component& top, juce::Point<int> at, juce::ModifierKeys mods)
        {
            // The window's peer keeps the keyboard modifiers of the last event
            // from the server, and mouse events read them from there.
            juce::ModifierKeys::currentModifiers = mods;
            if (auto* peer = top.getPeer())
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), mods,
                                        juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        }
    }

    void pressThroughPeer (juce::Component& top, juce::Component& child, juce::ModifierKeys mods, juce::Point<int> at)
    {
        const auto p = top.getLocalPoint (&child, at);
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
            probe.paints = 0;
            runMessageLoopFor (quietMs);
            if (probe.paints == 0)
                return true;
        }
        probe.paints = 0;
        return false;
    }
}
