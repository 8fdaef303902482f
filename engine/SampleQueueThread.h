#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A helper thread that takes blocks of samples, in order, while the caller goes
// on decoding. The caller fills a slot (push) and the helper hands each filled
// slot to the consumer, in the order pushed; the consumer therefore sees exactly
// the samples, in exactly the blocks, it would see if it were called directly.
// There are enough slots for totalSamples (at most maxQueuedBytes of them, made
// as they are first needed), so the caller rarely waits. When no thread can be
// started, push() calls the consumer itself.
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

private:
    float* acquireSlot();
    void publishSlot (int numSamples);
    void run();

    const int blockSize;
    Consumer consume;
    std::vector<std::vector<float>> slots;
    std::vector<int> slotLength;
    std::vector<float> directSlot;   // used when there is no thread
    int numSlots = 3, nextToFill = 0, nextToRead = 0, filled = 0;
    bool done = false;
    std::mutex lock;
    std::condition_variable changed;
    std::thread worker;
};
