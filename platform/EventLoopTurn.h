#pragma once

#include <functional>
#include <memory>

// Calls a function on the message thread at the message loop's next turn:
// after the loop has looked at the descriptors it watches (the X server's
// connection among them) and not from inside the framework's message queue.
//
// JUCE 7's loop on Linux hands queued messages to their callbacks one after
// another for as long as its queue holds any, and looks at its descriptors
// again only once the queue is empty. Work that keeps the queue fed (a timer
// that is due again when its round of callbacks ends, a thread that posts
// while the message thread is busy) keeps a key, a click or a pointer move
// waiting for as long as it goes on. Work done in steps, each step asked for
// through this, lets the window's input in between any two steps.
//
// Requests made before the call come to one call. Without the framework's
// run loop (no descriptor could be watched) the call is posted as a message.
// Message thread only.
class EventLoopTurn
{
public:
    explicit EventLoopTurn (std::function<void()> callback);
    ~EventLoopTurn();

    // Asks for one call at the next turn (nothing more when one is asked for).
    void request();
    // Takes back a call asked for and not made yet.
    void cancel();
    bool isPending() const noexcept;

private:
    struct State;
    std::shared_ptr<State> state;

    EventLoopTurn (const EventLoopTurn&) = delete;
    EventLoopTurn& operator= (const EventLoopTurn&) = delete;
};
