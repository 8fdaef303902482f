#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A helper thread that takes blocks of samples, in order, while the caller goes
// on decoding. The caller fills a slot (push) and the helper hands each filled
// slot to the consumer, in the order pushed; the consumer therefore sees exactly
// the samples, in exactly the blocks, it would see if it were called directly.
// Slots are made only as far as the helper lags behind, up to enough for
// totalSamples and at most maxQueuedBytes, so the caller rarely waits. When no
// thread can be started, push() calls the consumer itself.
class SampleQueueThread
{
public:
    using Consumer = std::function<void (const float* samples, int numSamples)>;

    static constexpr size_t maxQueuedBytes = 16 << 20;

    SampleQueueThread (int maxBlockSize, juce::int64 totalSamples, Consumer consumer);
    ~SampleQueueThread();

    // fill (float* destination) writes numSamples (at most maxBlockSize) samples.
    template <typename Fill>
    void push (int numSamples, Fill&& fill)
    {
        if (numSamples <= 0)
            return;
        float* slot = acquireSlot();
        fill (slot);
        publishSlot (numSamples);
    }

    // Waits until the consumer has taken everything pushed, then ends the thread.
    void finish();
    // Ends the thread once the block it is handing over (if any) is taken;
    // blocks still queued are dropped. For an analysis that was stopped.
    void abandon();

private:
    float* acquireSlot();
    void publishSlot (int numSamples);
    void run();

    const int blockSize;
    Consumer consume;
    std::vector<std::unique_ptr<float[]>> slots;
    std::vector<int> slotLength;
    std::vector<int> order;          // filled slots, oldest first (a ring from firstFilled)
    std::vector<int> freeSlots;      // made and consumed, ready for reuse
    std::unique_ptr<float[]> directSlot;   // used when there is no thread
    int maxSlots = 2, madeSlots = 0, filling = 0, firstFilled = 0, filled = 0;
    bool done = false, dropped = false;
    std::mutex lock;
    std::condition_variable changed;
    std::thread worker;
};
