#include "platform/EventLoopTurn.h"

#include <juce_events/juce_events.h>
// The framework's run loop, to know whether it watches our descriptor
// (JUCE 7.0.5; not part of its public headers).
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <algorithm>
#include <sys/eventfd.h>
#include <unistd.h>

// Held by the run loop's callback as well: the loop may still call a
// callback it collected before the owner took it off, so the descriptor and
// the flags live until the last holder lets go.
struct EventLoopTurn::State
{
    int fd = -1;
    bool watched = false;
    bool pending = false;
    std::function<void()> callback;

    ~State()
    {
        if (fd >= 0)
            ::close (fd);
    }

    void drain() const
    {
        eventfd_t count = 0;
        [[maybe_unused]] const auto read = ::read (fd, &count, sizeof (count));
    }

    void call()
    {
        if (! pending)
            return;
        pending = false;
        // A copy: the callback may destroy the owner, which clears this one.
        if (const auto f = callback)
            f();
    }
};

EventLoopTurn::EventLoopTurn (std::function<void()> callback) : state (std::make_shared<State>())
{
    state->callback = std::move (callback);
    state->fd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (state->fd < 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (state->fd, [s = state] (int) {
        s->drain();
        s->call();
    });
    const auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();
    state->watched = std::find (fds.begin(), fds.end(), state->fd) != fds.end();
}

EventLoopTurn::~EventLoopTurn()
{
    state->callback = nullptr;
    state->pending = false;
    if (state->watched)
        juce::LinuxEventLoop::unregisterFdCallback (state->fd);
}

void EventLoopTurn::request()
{
    if (state->pending)
        return;
    state->pending = true;

    if (state->watched)
    {
        const eventfd_t one = 1;
        [[maybe_unused]] const auto written = ::write (state->fd, &one, sizeof (one));
        return;
    }
    juce::MessageManager::callAsync ([weak = std::weak_ptr<State> (state)] {
        if (const auto s = weak.lock())
            s->call();
    });
}

void EventLoopTurn::cancel()
{
    state->pending = false;
    if (state->watched)
        state->drain();
}

bool EventLoopTurn::isPending() const noexcept
{
    return state->pending;
}
