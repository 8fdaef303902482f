#pragma once

#include <atomic>
#include <functional>
#include <utility>

// A callback that its owner sets on the message thread and that is called
// only there, while the MIDI input thread may ask whether it is set: that
// question reads an atomic flag, never the std::function itself.
template <typename... Args>
class MidiCallback
{
public:
    MidiCallback() = default;

    template <typename Fn>
    MidiCallback& operator= (Fn&& fn)
    {
        function = std::function<void (Args...)> (std::forward<Fn> (fn));
        present.store (static_cast<bool> (function));
        return *this;
    }

    MidiCallback& operator= (std::nullptr_t)
    {
        present.store (false);
        function = nullptr;
        return *this;
    }

    // Any thread.
    explicit operator bool() const noexcept { return present.load(); }

    // Message thread.
    void operator() (Args... args) const
    {
        if (function)
            function (args...);
    }

private:
    std::function<void (Args...)> function;
    std::atomic<bool> present { false };

    MidiCallback (const MidiCallback&) = delete;
    MidiCallback& operator= (const MidiCallback&) = delete;
};
