/*
 * A three-slot ring passes mono blocks from the decoding thread to a worker, which feeds them to
 * the detector in push order. filled is guarded by the mutex and counts the slots waiting to be
 * read. The producer alone moves nextToFill and the worker alone moves nextToRead, so slot
 * contents change hands without the lock. finish(), which the destructor also calls, must return
 * before the detector's result is read.
 */
#include "engine/KeyDetectorThread.h"

KeyDetectorThread::KeyDetectorThread (KeyDetector& d, int maxBlockSize)
    : detector (d)
{
    for (auto& slot : slots)
        slot.resize ((size_t) juce::jmax (1, maxBlockSize));

    try
    {
        worker = std::thread ([this] { run(); });
    }
    catch (const std::system_error&)
    {
        // No thread: push() feeds the detector directly.
    }
}

KeyDetectorThread::~KeyDetectorThread()
{
    finish();
}

void KeyDetectorThread::push (const float* const* channels, int numSamples)
{
    if (numSamples <= 0)
        return;

    if (! worker.joinable())
    {
        detector.addSamples (channels, numSamples);
        return;
    }

    {
        std::unique_lock<std::mutex> guard (lock);
        // Blocks while all three slots still hold unread blocks.
        changed.wait (guard, [this] { return filled < numSlots; });
    }

    // The slot is ours until it is counted as filled.
    const int slot = nextToFill;
    // The mix runs outside the lock; the wait above guarantees the worker is not reading this
    // slot.
    KeyDetector::mixToMono (channels, detector.numChannels(), 0, numSamples, slots[slot].data());
    slotLength[slot] = numSamples;
    nextToFill = (nextToFill + 1) % numSlots;

    {
        const std::lock_guard<std::mutex> guard (lock);
        ++filled;
    }
    changed.notify_all();
}

void KeyDetectorThread::run()
{
    for (;;)
    {
        int slot;
        {
            std::unique_lock<std::mutex> guard (lock);
            // After done is set, the worker still drains every filled slot before it returns.
            changed.wait (guard, [this] { return filled > 0 || done; });
            if (filled == 0)
                return;
            slot = nextToRead;
        }

        // Fed outside the lock, so push can fill the next slot meanwhile.
        detector.addMonoSamples (slots[slot].data(), slotLength[slot]);
        nextToRead = (nextToRead + 1) % numSlots;

        {
            const std::lock_guard<std::mutex> guard (lock);
            --filled;
        }
        changed.notify_all();
    }
}

void KeyDetectorThread::finish()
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
