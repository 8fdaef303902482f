#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <utility>

// A list that any number of threads push onto without a lock and that one
// taker empties all at once, getting what was pushed oldest first. Nobody
// waits on anybody: a thread of the lowest priority preempted in the middle
// of a push holds up no other thread. T has a member `T* next` for the
// list's own use.
template <typename T>
class PushList
{
public:
    PushList() = default;
    ~PushList() { deleteAll (takeAll()); }

    void push (std::unique_ptr<T> item) noexcept
    {
        auto* pushed = item.release();
        pushed->next = head.load();
        while (! head.compare_exchange_weak (pushed->next, pushed))
        {
        }
    }

    // Everything pushed so far, oldest first, each linked to the next by
    // `next`; the caller owns it (null when nothing was pushed).
    T* takeAll() noexcept
    {
        T* oldestFirst = nullptr;
        for (auto* item = head.exchange (nullptr); item != nullptr;)
        {
            auto* next = item->next;
            item->next = oldestFirst;
            oldestFirst = item;
            item = next;
        }
        return oldestFirst;
    }

    bool isEmpty() const noexcept { return head.load() == nullptr; }

    static void deleteAll (T* list) noexcept
    {
        while (list != nullptr)
            delete std::exchange (list, list->next);
    }

private:
    std::atomic<T*> head { nullptr };

    JUCE_DECLARE_NON_COPYABLE (PushList)
};
