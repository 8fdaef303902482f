// Time of AudioEngine's audio callback per 512-frame block at 48 kHz with
// everything running: both decks playing music-like 44.1 kHz files key-locked
// at +6 % and -4 %, all six effect slots on, eight sampler pads playing and
// the master being recorded. Prints the mean and the 99.9th percentile as a
// share of the block's real-time budget, the heap allocations made inside the
// callback (must be 0) and the mutex locks it takes per block.
//
// Then a real-time run: the callback paced by the clock on a thread of its
// own (real-time priority when the system grants it) while the streaming
// thread reads both decks, with a hot-cue jump every 0.7 s on each key-locked
// deck (half of them far away, half close by), a loop on deck 1 and a scratch
// on deck 2 every few seconds. Prints the longest wait of the audio thread on
// any lock but the decks' own, the callbacks over budget, the silent blocks
// after the jumps, and the mean and 99.9th percentile of the callback.
#include "engine/AudioEngine.h"
#include "tests/engine/analysis/AnalysisFixtures.h"
#include "tests/engine/mixing/MixerTestSetup.h"
#include "tests/support/FakeDevice.h"
// The test kit's allocation counter (it replaces malloc and its relatives).
#include "tests/support/AllocationCounter.cpp"
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <time.h>
#include <algorithm>
#include <cmath>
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

    // Lock waits of the paced audio thread, the decks' own locks apart (a
    // juce::CriticalSection is its pthread mutex).
    std::atomic<bool> timingWaits { false };
    pthread_t waitThread {};
    std::atomic<const void*> deckLock1 { nullptr }, deckLock2 { nullptr };
    std::atomic<long long> longestOtherWaitNs { 0 }, longestDeckWaitNs { 0 };

    long long nowNs()
    {
        timespec t {};
        clock_gettime (CLOCK_MONOTONIC, &t);
        return (long long) t.tv_sec * 1000000000LL + t.tv_nsec;
    }

    void noteLongest (std::atomic<long long>& longest, long long ns)
    {
        auto seen = longest.load();
        while (ns > seen && ! longest.compare_exchange_weak (seen, ns)) {}
    }
}

extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    static auto real = (int (*) (pthread_mutex_t*)) dlsym (RTLD_NEXT, "pthread_mutex_lock");
    if (watched())
        locksTaken.fetch_add (1, std::memory_order_relaxed);
    if (timingWaits.load (std::memory_order_relaxed) && pthread_equal (waitThread, pthread_self()))
    {
        const auto start = nowNs();
        const int result = real (m);
        const auto waited = nowNs() - start;
        const bool deck = (const void*) m == deckLock1.load() || (const void*) m == deckLock2.load();
        noteLongest (deck ? longestDeckWaitNs : longestOtherWaitNs, waited);
        return result;
    }
    return real (m);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* m)
{
    static auto real = (int (*) (pthread_mutex_t*)) dlsym (RTLD_NEXT, "pthread_mutex_trylock");
    if (watched())
        tryLocksTaken.fetch_add (1, std::memory_order_relaxed);
    return real (m);
}

static void realTimeRun (const juce::File& track1, const juce::File& track2);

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
                 "    (per deck: its source lock and the resampler's own lock, taken only under the\n"
                 "     source lock and so never waited for; the read-ahead takes none;\n"
                 "     the sampler pads' try-locks are spin locks and not counted here)\n",
                 (double) locksTaken.load() / measured, (double) tryLocksTaken.load() / measured);
    realTimeRun (track1, track2);
    dir.deleteRecursively();
    return 0;
}

static void realTimeRun (const juce::File& track1, const juce::File& track2)
{
    constexpr double rate = 48000.0, seconds = 30.0, jumpEvery = 0.7;
    constexpr int block = 512;
    const double budgetMs = 1000.0 * block / rate;
    const long long periodNs = (long long) std::llround (1.0e9 * block / rate);

    AudioEngine engine;
    engine.streamingThread.startThread();
    FakeDevice device (4, block, rate);
    engine.audioDeviceAboutToStart (&device);
    if (! engine.deck1.loadFile (track1) || ! engine.deck2.loadFile (track2))
    {
        std::printf ("could not load the bench tracks\n");
        return;
    }
    // Deck 1 alone on the cue pair, deck 2 alone on the master pair, so that
    // each deck's silence can be told apart.
    engine.mixer.channel1.cue = true;
    engine.mixer.channel1.volume = 0.0f;
    engine.cueOutputPair = 1;
    engine.masterOutputPair = 0;
    DeckPlayer* decks[2] = { &engine.deck1, &engine.deck2 };
    for (auto* d : decks)
    {
        d->keyLock = true;
        for (int cue = 0; cue < 4; ++cue)
            d->setHotCue (cue, 10.0 + 50.0 * cue);
        d->play();
    }
    engine.deck1.setPitchPercent (6.0f);
    engine.deck2.setPitchPercent (-4.0f);
    engine.deck1.setLoop (30.0, 60.0 / 126.0 * 4.0, true);
    switchAllEffectsOn (engine.mixer, 0.5f, 0.6f);
    deckLock1 = &engine.deck1.sourceLock;
    deckLock2 = &engine.deck2.sourceLock;

    // The audio thread: one callback per block period, on the clock.
    const int totalBlocks = (int) (seconds * rate / block);
    std::vector<double> times ((size_t) totalBlocks, 0.0);
    std::vector<float> levels[2] = { std::vector<float> ((size_t) totalBlocks), std::vector<float> ((size_t) totalBlocks) };
    std::atomic<int> blocksDone { 0 };
    bool realtime = false;
    std::thread audio ([&]
    {
        sched_param param {};
        param.sched_priority = 80;
        realtime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
        std::vector<std::vector<float>> outs (4, std::vector<float> (block));
        float* ptrs[4] = { outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data() };
        juce::AudioIODeviceCallbackContext context {};
        waitThread = pthread_self();
        timingWaits = true;
        auto next = nowNs();
        for (int b = 0; b < totalBlocks; ++b)
        {
            next += periodNs;
            const auto start = nowNs();
            engine.audioDeviceIOCallbackWithContext (nullptr, 0, ptrs, 4, block, context);
            times[(size_t) b] = (double) (nowNs() - start) / 1.0e6;
            auto rms = [] (const std::vector<float>& v)
            {
                double e = 0.0;
                for (float x : v)
                    e += (double) x * x;
                return (float) std::sqrt (e / (double) v.size());
            };
            levels[0][(size_t) b] = rms (outs[2]);   // deck 1 (cue pair)
            levels[1][(size_t) b] = rms (outs[0]);   // deck 2 (master pair)
            blocksDone = b + 1;
            timespec t { (time_t) (next / 1000000000LL), (long) (next % 1000000000LL) };
            clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
        }
        timingWaits = false;
    });

    // The message side: jumps, a scratch now and then.
    struct Jump { int deck, block; bool far; };
    std::vector<Jump> jumps;
    juce::Random random (11);
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    double nextJump = 0.35;
    int jumpCount = 0;
    while (blocksDone.load() < totalBlocks)
    {
        const double t = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
        if (t >= nextJump)
        {
            auto& d = *decks[jumpCount % 2];
            const bool scratched = d.scratching.load();
            // Every other jump lands close by (held in the read-ahead), the
            // others far away (read from the file first).
            const bool far = (jumpCount / 2) % 2 == 1;
            const int cue = far ? random.nextInt (4) : 0;
            if (! far)
                d.setHotCue (0, juce::jmax (0.0, d.getCurrentPosition() - 0.3 + random.nextDouble() * 1.5));
            if (! scratched)
            {
                d.jumpToHotCue (cue);
                jumps.push_back ({ jumpCount % 2, blocksDone.load(), far });
            }
            ++jumpCount;
            nextJump += jumpEvery / 2.0;   // each deck every 0.7 s
        }
        // Deck 2 is scratched for half a second every five seconds.
        const double inCycle = std::fmod (t, 5.0);
        if (inCycle > 2.0 && inCycle < 2.5 && ! engine.deck2.scratching.load() && jumpCount % 2 == 0)
            engine.deck2.startScratch();
        if (engine.deck2.scratching.load())
            engine.deck2.jogVelocity = inCycle < 2.2 ? 0.8f : (inCycle < 2.35 ? -0.6f : 0.5f);
        if ((inCycle <= 2.0 || inCycle >= 2.5) && engine.deck2.scratching.load())
            engine.deck2.endScratch();
        juce::Thread::sleep (2);
    }
    audio.join();
    engine.audioDeviceStopped();
    engine.stop();

    // Silent blocks right after each jump (a scratching deck is left out).
    int silentNear = 0, silentFar = 0, nearJumps = 0, farJumps = 0;
    for (const auto& j : jumps)
    {
        int silent = 0;
        for (int b = j.block; b < juce::jmin (totalBlocks, j.block + 20); ++b)
            if (levels[j.deck][(size_t) b] < 1.0e-4f)
                ++silent;
        (j.far ? silentFar : silentNear) += silent;
        ++(j.far ? farJumps : nearJumps);
    }
    int overBudget = 0;
    for (double t : times)
        if (t > budgetMs)
            ++overBudget;
    std::sort (times.begin(), times.end());
    double sum = 0.0;
    for (double t : times)
        sum += t;
    const double mean = sum / (double) times.size();
    const double p999 = times[(size_t) ((double) times.size() * 0.999)];

    std::printf ("\nreal-time run, %.0f s paced by the clock (%s), 4 outputs, both decks key-locked,\n"
                 "  %d hot-cue jumps (one every %.1f s per deck), a loop on deck 1, a scratch on deck 2 every 5 s\n",
                 seconds, realtime ? "real-time priority" : "no real-time priority granted: normal priority",
                 jumpCount, jumpEvery);
    std::printf ("  longest wait on a lock other than a deck's   %.3f ms   (target < 0.050 ms)\n", longestOtherWaitNs.load() / 1.0e6);
    std::printf ("  longest wait on a deck's own lock            %.3f ms   (no target)\n", longestDeckWaitNs.load() / 1.0e6);
    std::printf ("  callbacks over budget                        %d        (target 0)\n", overBudget);
    std::printf ("  silent blocks after %3d jumps held in the read-ahead  %d   (target 0)\n", nearJumps, silentNear);
    std::printf ("  silent blocks after %3d jumps read from the file     %d   (no target: faded silence while it is read)\n", farJumps, silentFar);
    std::printf ("  mean          %.3f ms = %5.1f %% of budget   (target <= 15 %%)\n", mean, 100.0 * mean / budgetMs);
    std::printf ("  99.9th pct    %.3f ms = %5.1f %% of budget   (target <= 50 %%)\n", p999, 100.0 * p999 / budgetMs);
    std::printf ("  max           %.3f ms\n", times.back());
}
