/*
 * Implements the slot queue: acquireSlot hands the caller a buffer, reused from freeSlots or newly
 * made while madeSlots < maxSlots; publishSlot appends its index to the order ring; run consumes
 * the oldest entry and then returns its slot to freeSlots. Every shared counter changes under
 * lock, and each change is signalled on changed. finish and abandon set done and join the helper,
 * and abandon also sets dropped so that queued blocks are skipped.
 */
#include "engine/analysis/SampleQueueThread.h"

SampleQueueThread::SampleQueueThread (int maxBlockSize, juce::int64 totalSamples, Consumer consumer)
    : blockSize (juce::jmax (1, maxBlockSize)), consume (std::move (consumer))
{
    // maxSlots is the block count plus two, bounded by what maxQueuedBytes affords, and never
    // below 2. For 1,000,000 samples in 65536-sample blocks, blocks is 17 and affordable is 64, so
    // maxSlots is 17.
    const auto blocks = totalSamples / blockSize + 2;
    const auto affordable = (juce::int64) (maxQueuedBytes / (sizeof (float) * (size_t) blockSize));
    maxSlots = (int) juce::jlimit ((juce::int64) 2, juce::jmax ((juce::int64) 2, affordable), blocks);
    slots.resize ((size_t) maxSlots);
    slotLength.resize ((size_t) maxSlots, 0);
    order.resize ((size_t) maxSlots, 0);
    freeSlots.reserve ((size_t) maxSlots);

    try
    {
        worker = std::thread ([this] { run(); });
    }
    catch (const std::system_error&)
    {
        // Without a helper, the single direct slot is filled and then consumed at once by
        // publishSlot.
        directSlot.reset (new float[(size_t) blockSize]);   // no thread: push() consumes in place
    }
}

SampleQueueThread::~SampleQueueThread()
{
    finish();
}

float* SampleQueueThread::acquireSlot()
{
    if (! worker.joinable())
        return directSlot.get();

    {
        std::unique_lock<std::mutex> guard (lock);
        // Waits for a consumed slot, or for room to make a new one.
        changed.wait (guard, [this] { return ! freeSlots.empty() || madeSlots < maxSlots; });

        if (! freeSlots.empty())
        {
            filling = freeSlots.back();
            freeSlots.pop_back();
        }
        else
        {
            filling = madeSlots++;
        }
    }

    // A new slot is made only when the helper lags behind by all the others;
    // the slot is the caller's until it is published.
    auto& slot = slots[(size_t) filling];
    if (slot == nullptr)
        slot.reset (new float[(size_t) blockSize]);
    return slot.get();
}

void SampleQueueThread::publishSlot (int numSamples)
{
    if (! worker.joinable())
    {
        consume (directSlot.get(), numSamples);
        return;
    }

    // The slot is still the caller's, so its length is written before the lock publishes it.
    slotLength[(size_t) filling] = numSamples;

    {
        const std::lock_guard<std::mutex> guard (lock);
        // filled never exceeds maxSlots, so the ring position never overwrites an unconsumed
        // entry.
        order[(size_t) ((firstFilled + filled) % maxSlots)] = filling;
        ++filled;
    }
    changed.notify_all();
}

void SampleQueueThread::run()
{
    for (;;)
    {
        int slot;
        {
            std::unique_lock<std::mutex> guard (lock);
            changed.wait (guard, [this] { return filled > 0 || done; });
            // After done, the helper drains every filled slot first, unless dropped.
            if (filled == 0 || dropped)
                return;
            slot = order[(size_t) firstFilled];
        }

        // Consumed outside the lock so that the caller can fill other slots meanwhile.
        consume (slots[(size_t) slot].get(), slotLength[(size_t) slot]);

        {
            const std::lock_guard<std::mutex> guard (lock);
            firstFilled = (firstFilled + 1) % maxSlots;
            --filled;
            freeSlots.push_back (slot);
        }
        changed.notify_all();
    }
}

void SampleQueueThread::finish()
{
    if (! worker.joinable())
        return;

    {
        const std::lock_guard<std::mutex> guard (lock);
        done = true;
    }
    changed.notify_all();
    worker.join();
}

void SampleQueueThread::abandon()
{
    if (! worker.joinable())
        return;

    {
        const std::lock_guard<std::mutex> guard (lock);
        done = dropped = true;
    }
    changed.notify_all();
    worker.join();
}
