/*
 * Hands sample blocks from the caller to a worker thread through a ring of slots. The slot count
 * depends on the track length and a memory cap, and each slot is allocated when it is first
 * filled. push() fills the slot that acquireSlot returns, then publishSlot counts it as filled.
 * run() passes each filled slot to the consumer and releases it only afterwards. finish() waits
 * for the queue to drain, then joins the worker.
 */
#include "engine/SampleQueueThread.h"

SampleQueueThread::SampleQueueThread (int maxBlockSize, juce::int64 totalSamples, Consumer consumer)
    : blockSize (juce::jmax (1, maxBlockSize)), consume (std::move (consumer))
{
    // Enough slots for the whole track plus two; 10000 samples in 4096-sample blocks gives 2 + 2 =
    // 4.
    const auto blocks = totalSamples / blockSize + 2;
    // How many slots fit in maxQueuedBytes: 16 MiB / (4 × 4096) = 1024 for 4096-sample blocks.
    const auto affordable = (juce::int64) (maxQueuedBytes / (sizeof (float) * (size_t) blockSize));
    // The track's block count clamped to [3, max(3, affordable)], so 4 stays 4 and a long track at
    // 4096 stops at 1024.
    numSlots = (int) juce::jlimit ((juce::int64) 3, juce::jmax ((juce::int64) 3, affordable), blocks);
    slots.resize ((size_t) numSlots);
    slotLength.resize ((size_t) numSlots, 0);

    try
    {
        worker = std::thread ([this] { run(); });
    }
    catch (const std::system_error&)
    {
        // A single buffer is enough without a worker, because publishSlot consumes it before push
        // returns.
        directSlot.resize ((size_t) blockSize);   // no thread: push() consumes in place
    }
}

SampleQueueThread::~SampleQueueThread()
{
    finish();
}

float* SampleQueueThread::acquireSlot()
{
    if (! worker.joinable())
        return directSlot.data();

    {
        std::unique_lock<std::mutex> guard (lock);
        changed.wait (guard, [this] { return filled < numSlots; });
    }

    // The slot is the caller's until it is counted as filled.
    auto& slot = slots[(size_t) nextToFill];
    // Allocated on first use and kept, so a short track never allocates slots it won't reach.
    if (slot.empty())
        slot.resize ((size_t) blockSize);
    return slot.data();
}

void SampleQueueThread::publishSlot (int numSamples)
{
    if (! worker.joinable())
    {
        consume (directSlot.data(), numSamples);
        return;
    }

    slotLength[(size_t) nextToFill] = numSamples;
    nextToFill = (nextToFill + 1) % numSlots;

    {
        const std::lock_guard<std::mutex> guard (lock);
        ++filled;
    }
    changed.notify_all();
}

void SampleQueueThread::run()
{
    for (;;)
    {
        {
            std::unique_lock<std::mutex> guard (lock);
            changed.wait (guard, [this] { return filled > 0 || done; });
            // Returns only once done is set and every filled slot has been consumed.
            if (filled == 0)
                return;
        }

        // The slot stays counted as filled (so the caller leaves it alone) until consumed.
        const auto slot = (size_t) nextToRead;
        consume (slots[slot].data(), slotLength[slot]);
        nextToRead = (nextToRead + 1) % numSlots;

        {
            const std::lock_guard<std::mutex> guard (lock);
            --filled;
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
