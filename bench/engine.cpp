// Time of AudioEngine's audio callback per 512-frame block at 48 kHz with
// everything running: both decks playing music-like 44.1 kHz files key-locked
// at +6 % and -4 %, all six effect slots on, eight sampler pads playing and
// the master being recorded. Prints the mean and the 99.9th percentile as a
// share of the block's real-time budget, the heap allocations made inside the
// callback (must be 0) and the mutex locks it takes per block.
#include "engine/AudioEngine.h"
#include "tests/engine/analysis/AnalysisFixtures.h"
#include "tests/engine/mixing/MixerTestSetup.h"
#include "tests/support/FakeDevice.h"
// The test kit's allocation counter (it replaces malloc and its relatives).
#include "tests/support/AllocationCounter.cpp"
#include <dlfcn.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
    // Mutex locks taken by the audio (main) thread while counting is on.
    std::atomic<bool> countingLocks { false };
    std::atomic<long> locksTaken { 0 }, tryLocksTaken { 0 };
    pthread_t lockThread {};

    inline bool watched()
    {
        return countingLocks.load (std::memory_order_relaxed) && pthread_equal (lockThread, pthread_self());
    }
}

extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    static auto real = (int (*) (pthread_mutex_t*)) dlsym (RTLD_NEXT, "pthread_mutex_lock");
    if (watched())
        locksTaken.fetch_add (1, std::memory_order_relaxed);
    return real (m);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* m)
{
    static auto real = (int (*) (pthread_mutex_t*)) dlsym (RTLD_NEXT, "pthread_mutex_trylock");
    if (watched())
        tryLocksTaken.fetch_add (1, std::memory_order_relaxed);
    return real (m);
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int warmUp = 200;
    constexpr int measured = 20000;   // about 3.5 minutes of audio
    const double budgetMs = 1000.0 * block / rate;

    auto dir = juce::File::createTempFile ("dravik-engine-bench");
    dir.createDirectory();
    const auto track1 = dir.getChildFile ("track1.wav"), track2 = dir.getChildFile ("track2.wav");
    fixtures::writeAudioFile (track1, fixtures::musicLike (44100.0, 240.0, 2, 126.0), 44100.0);
    fixtures::writeAudioFile (track2, fixtures::musicLike (44100.0, 240.0, 2, 122.0), 44100.0);

    AudioEngine engine;
    engine.streamingThread.startThread();
    FakeDevice device (2, block, rate);
    engine.audioDeviceAboutToStart (&device);

    if (! engine.deck1.loadFile (track1) || ! engine.deck2.loadFile (track2))
    {
        std::printf ("could not load the bench tracks\n");
        return 1;
    }
    engine.deck1.keyLock = true;
    engine.deck2.keyLock = true;
    engine.deck1.setPitchPercent (6.0f);
    engine.deck2.setPitchPercent (-4.0f);
    engine.deck1.play();
    engine.deck2.play();

    switchAllEffectsOn (engine.mixer, 0.5f, 0.6f);

    const auto padFile = dir.getChildFile ("pad.wav");
    fixtures::writeAudioFile (padFile, { fixtures::clickTrain (48000.0, 3.0, 0.05) , fixtures::clickTrain (48000.0, 3.0, 0.07) }, 48000.0);
    for (int pad = 0; pad < SamplerBank::numPads; ++pad)
        engine.sampler.loadSample (pad, padFile, engine.formatManager, rate);

    const auto recording = dir.getChildFile ("mix.wav");
    const bool recordingOn = engine.recorder.start (recording, rate, 2);

    std::vector<float> left (block), right (block);
    float* outputs[2] = { left.data(), right.data() };
    juce::AudioIODeviceCallbackContext context {};
    std::vector<double> times;
    times.reserve (measured);
    lockThread = pthread_self();
    long allocations = 0;

    for (int i = 0; i < warmUp + measured; ++i)
    {
        // Every two seconds all eight pads start again, so they always play.
        if (i % 188 == 0)
            for (int pad = 0; pad < SamplerBank::numPads; ++pad)
                engine.sampler.trigger (pad);

        // Outside the timed region: let the read-ahead keep pace with a render
        // that runs far faster than real time.
        engine.deck1.waitForReadAhead (4 * block, 2000);
        engine.deck2.waitForReadAhead (4 * block, 2000);

        const bool timed = i >= warmUp;
        AllocationCounter allocationCounter;
        countingLocks = timed;
        const auto start = std::chrono::steady_clock::now();
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, block, context);
        const auto end = std::chrono::steady_clock::now();
        countingLocks = false;
        if (timed)
        {
            times.push_back (std::chrono::duration<double, std::milli> (end - start).count());
            allocations += allocationCounter.count();
        }
    }

    engine.recorder.stop();
    engine.audioDeviceStopped();
    engine.stop();

    std::sort (times.begin(), times.end());
    double sum = 0.0;
    for (double t : times)
        sum += t;
    const double mean = sum / (double) times.size();
    const double p999 = times[(size_t) ((double) times.size() * 0.999)];

    std::printf ("engine callback, 512 frames at 48 kHz (budget %.2f ms), %d blocks\n", budgetMs, measured);
    std::printf ("  decks key-locked at +6 %% and -4 %%, six effects on, eight pads, recording %s\n",
                 recordingOn ? "on" : "FAILED TO START");
    std::printf ("  mean          %.3f ms = %5.1f %% of budget   (target < 15 %%)\n", mean, 100.0 * mean / budgetMs);
    std::printf ("  99.9th pct    %.3f ms = %5.1f %% of budget   (target < 50 %%)\n", p999, 100.0 * p999 / budgetMs);
    std::printf ("  max           %.3f ms\n", times.back());
    if (AllocationCounter::available())
        std::printf ("  allocations in the callback: %ld   (target 0)\n", allocations);
    else
        std::printf ("  allocations in the callback: not counted in the sanitizer build\n");
    std::printf ("  mutex locks per block: %.2f, mutex try-locks per block: %.2f\n"
                 "    (per deck: its source lock, taken again inside for the position tests, and the\n"
                 "     framework's own short locks inside the read-ahead and resampler sources;\n"
                 "     the sampler pads' try-locks are spin locks and not counted here)\n",
                 (double) locksTaken.load() / measured, (double) tryLocksTaken.load() / measured);
    dir.deleteRecursively();
    return 0;
}
