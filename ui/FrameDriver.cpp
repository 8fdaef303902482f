#include "ui/FrameDriver.h"

#include "platform/DesktopPointerPoll.h"

#include <algorithm>

namespace
{
    constexpr double frameMs = 1000.0 / FrameDriver::framesPerSecond;
}

FrameDriver::~FrameDriver()
{
    stopClock();
}

void FrameDriver::addClient (Client* client, juce::Component& view)
{
    removeClient (client);
    clients.push_back ({ client, &view });
    queuedEvents.attach();
    wake();
}

void FrameDriver::removeClient (Client* client)
{
    const auto it = std::find_if (clients.begin(), clients.end(), [client] (const Entry& e) { return e.client == client; });
    if (it == clients.end())
        return;

    const bool wasClock = it->view == vblankView;
    clients.erase (it);
    if (wasClock && running)
    {
        // The view the frames followed is going: follow another (or the timer).
        stopClock();
        startClock();
    }
}

void FrameDriver::wake()
{
    ++wakes;
    graceLeft = graceFrames;

    // A view that left the screen gives no more blanks: take another clock.
    if (running && vblankView != nullptr && vblankView->getPeer() == nullptr)
        stopClock();
    if (! running)
        startClock();
}

juce::Component* FrameDriver::viewOnScreen() const
{
    for (auto& e : clients)
        if (e.view->getPeer() != nullptr)
            return e.view;
    return nullptr;
}

void FrameDriver::startClock()
{
    running = true;
    queuedEvents.attach();
    nextFrameMs = 0.0;
    framesSinceWindowSpan = 0;
    // The window's refresh clock back at the display's rate first: the
    // frames follow it and what they repaint is painted on it.
    if (auto* view = viewOnScreen())
        refreshRate.set (*view, 0);
    for (auto& e : clients)
    {
        if (e.view->getPeer() != nullptr)
        {
            vblankView = e.view;
            vblank = juce::VBlankAttachment (e.view, [this] { onVBlank(); });
            return;
        }
    }
    startTimerHz (framesPerSecond);
}

void FrameDriver::stopClock()
{
    running = false;
    queuedEvents.attach();
    vblank = juce::VBlankAttachment();
    vblankView = nullptr;
    stopTimer();
    // At rest the window's refresh clock only has to carry the odd repaint
    // (the clock, a caret): a slow rate costs next to nothing. Any press,
    // key or movement of the mouse over the window wakes the driver first.
    // The framework's 100 ms poll of the pointer, kept alive by every text
    // box, stops too until the next mouse event.
    if (auto* view = viewOnScreen())
    {
        refreshRate.set (*view, restingRefreshHz);
        DesktopPointerPoll::pauseUntilTheNextMouseEvent();
    }
}

void FrameDriver::onVBlank()
{
    // Displays refresh at 60 Hz or more (an X server without a rate reports
    // none and JUCE then uses 100 Hz): keep to about 60 frames a second,
    // skipping a blank when the next frame is not yet due.
    queuedEvents.attach();
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (now < nextFrameMs - 4.0)
        return;
    // After a long pause the schedule starts again from now.
    nextFrameMs = now - nextFrameMs > frameMs ? now + frameMs : nextFrameMs + frameMs;
    if (framesSinceWindowSpan++ % framesPerSecond == 0)
        spanWholeWindow();
    tick();
    // The framework paints this frame right after this call; its copy to
    // the screen must leave at once to be done by the next blank.
    refreshRate.sendDrawingSoon();
}

void FrameDriver::spanWholeWindow()
{
    // On X11 the window paints each frame into one shared-memory image that
    // it makes only as large as that frame's repaints reach, and makes anew
    // (a new segment, every page faulted in again) whenever a frame reaches
    // further in either direction. The moving views repaint different
    // parts on different frames (jog wheels at 30 Hz, the scrolling
    // waveform at 60, the overviews a few times a second), so the image was
    // being made again several times a second. A pixel in two opposite
    // corners makes that frame reach the whole window once: the image is
    // then as large as any frame can need. Again each second, in case the
    // window let the image go after a quiet spell (it does after 3 s).
    if (vblankView == nullptr)
        return;
    auto* window = vblankView->getTopLevelComponent();
    if (window == nullptr || window->getWidth() < 2 || window->getHeight() < 2)
        return;
    window->repaint (0, 0, 1, 1);
    window->repaint (window->getWidth() - 1, window->getHeight() - 1, 1, 1);
}

void FrameDriver::timerCallback()
{
    tick();
}

void FrameDriver::tick()
{
    ++framesTicked;

    // Every client gets its frame, even after one has said it is busy: each
    // decides for itself what to redraw. A client may remove itself (or
    // another) from inside its tick, so walk a copy.
    bool busy = false;
    const auto current = clients;
    for (auto& e : current)
    {
        const bool stillThere = std::any_of (clients.begin(), clients.end(),
                                             [&e] (const Entry& c) { return c.client == e.client; });
        if (stillThere)
            busy = e.client->frameTick() || busy;
    }

    if (graceLeft > 0)
    {
        --graceLeft;
        return;
    }

    if (! busy)
        stopClock();
}
