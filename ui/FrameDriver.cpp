#include "ui/FrameDriver.h"

FrameDriver::~FrameDriver()
{
    stopTimer();
}

void FrameDriver::addClient (Client* client)
{
    clients.addIfNotAlreadyThere (client);
    wake();
}

void FrameDriver::removeClient (Client* client)
{
    clients.removeAllInstancesOf (client);
}

void FrameDriver::wake()
{
    ++wakes;
    graceLeft = graceFrames;
    if (! isTimerRunning())
        startTimerHz (framesPerSecond);
}

void FrameDriver::timerCallback()
{
    ++framesTicked;

    // Every client gets its frame, even after one has said it is busy: each
    // decides for itself what to redraw. A client may remove itself (or
    // another) from inside its tick, so walk a copy.
    bool busy = false;
    const auto current = clients;
    for (auto* client : current)
        if (clients.contains (client))
            busy = client->frameTick() || busy;

    if (graceLeft > 0)
    {
        --graceLeft;
        return;
    }

    if (! busy)
        stopTimer();
}
