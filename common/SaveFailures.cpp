#include "common/SaveFailures.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>

namespace
{
    // Never destroyed: a worker's save may fail while statics go.
    struct Shared
    {
        std::mutex lock;
        std::function<void (const juce::String&)> listener;
        juce::String lastText;
        int reports = 0;
        int generation = 0;   // a new listener drops what was posted to the old one
        juce::String pendingText; // a failure no listener was there for (a save at start)
        juce::String shownText;   // what the listener was last handed, and when
        juce::uint32 shownAtMs = 0;
    };

    // A save that keeps failing the same way (the library cache every 25 s
    // on a full disk) is logged each time but shown again only after this
    // long: the notice must not come back over the decks at every attempt.
    constexpr juce::uint32 sameNoticeAgainAfterMs = 5 * 60 * 1000;

    Shared& shared()
    {
        static auto* s = new Shared();
        return *s;
    }
}

void SaveFailures::report (const juce::String& text)
{
    juce::Logger::writeToLog ("Dravik: " + text);

    auto& s = shared();
    int generation = 0;
    {
        std::lock_guard<std::mutex> guard (s.lock);
        s.lastText = text;
        ++s.reports;
        generation = s.generation;
        if (s.listener == nullptr)
        {
            s.pendingText = text;
            return;
        }
        const auto now = juce::Time::getMillisecondCounter();
        if (text == s.shownText && now - s.shownAtMs < sameNoticeAgainAfterMs)
            return;
        s.shownText = text;
        s.shownAtMs = now;
    }

    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    juce::MessageManager::callAsync ([text, generation]
    {
        std::function<void (const juce::String&)> listener;
        {
            auto& st = shared();
            std::lock_guard<std::mutex> guard (st.lock);
            if (st.generation != generation)
                return;
            listener = st.listener;
        }
        if (listener != nullptr)
            listener (text);
    });
}

void SaveFailures::setListener (std::function<void (const juce::String&)> listener)
{
    juce::String pending;
    {
        auto& s = shared();
        std::lock_guard<std::mutex> guard (s.lock);
        s.listener = std::move (listener);
        ++s.generation;
        s.shownText.clear();
        if (s.listener != nullptr)
            std::swap (pending, s.pendingText);
    }
    // A failure from before the window listened (a save during the start) is
    // shown once it does.
    if (pending.isNotEmpty())
        report (pending);
}

int SaveFailures::count()
{
    auto& s = shared();
    std::lock_guard<std::mutex> guard (s.lock);
    return s.reports;
}

juce::String SaveFailures::last()
{
    auto& s = shared();
    std::lock_guard<std::mutex> guard (s.lock);
    return s.lastText;
}
