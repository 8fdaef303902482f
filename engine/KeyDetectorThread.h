#pragma once

#include "engine/KeyDetector.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Runs a KeyDetector on a helper thread while the caller goes on decoding: the
// caller mixes each block of the key window to mono into one of a few fixed
// slots and hands it over; the helper feeds the slots to the detector in order.
// The result is the detector's own (same samples, same order). Without a
// thread (none could be started) the caller feeds the detector itself.
class KeyDetectorThread
{
public:
    // maxBlockSize: the most samples one push may carry.
    KeyDetectorThread (KeyDetector& detector, int maxBlockSize);
    ~KeyDetectorThread();

    void push (const float* const* channels, int numSamples);

    // Waits for the helper to take in everything pushed, then ends it.
    void finish();

private:
    void run();

    static constexpr int numSlots = 3;

    KeyDetector& detector;
    std::vector<float> slots[numSlots];
    int slotLength[numSlots] {};
    int nextToFill = 0, nextToRead = 0, filled = 0;
    bool done = false;
    std::mutex lock;
    std::condition_variable changed;
    std::thread worker;
};
