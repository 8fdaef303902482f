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
//
// Then what a listener hears after a jump, key lock on and off: deck 1 plays
// a tone with a burst at every whole second and jumps to hot cues set on
// those bursts (100 near the playing point, 100 far from it) at random
// moments of the paced callback, while deck 2 plays music through all the
// effects and the pads play. Prints the late jumps (the cue's first sample
// not in the first block that began after the press), the silent samples
// after the fade of each jump, the time from the press to the cue's first
// sample, and the callback figures of the same run.
#include "engine/AudioEngine.h"
#include "tests/engine/analysis/AnalysisFixtures.h"
#include "tests/engine/mixing/MixerTestSetup.h"
#include "tests/support/EngineTestAccess.h"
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
static void jumpRun (const juce::File& markers, const juce::File& music, const juce::File& pad, bool keyLock);
static void writeMarkerTrack (const juce::File& file);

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
    const auto markers = dir.getChildFile ("markers.wav");
    writeMarkerTrack (markers);
    jumpRun (markers, track2, padFile, true);
    jumpRun (markers, track2, padFile, false);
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

//==============================================================================
namespace
{
    constexpr double markerFileRate = 44100.0, markerSeconds = 70.0, burstSeconds = 0.02;
    constexpr float markerTone = 0.25f, markerBurst = 0.7f, onsetLevel = 0.45f, silentLevel = 0.05f;

    float markerLevel (const float* l, const float* r, size_t i)
    {
        return std::max (std::abs (l[i]), std::abs (r[i]));
    }
}

// A quiet tone (sine left, cosine right, never near silence on both) with a
// loud 2 kHz burst starting at every whole second.
static void writeMarkerTrack (const juce::File& file)
{
    const int frames = (int) (markerSeconds * markerFileRate);
    std::vector<float> left ((size_t) frames), right ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / markerFileRate;
        const double phase = 2.0 * juce::MathConstants<double>::pi * 220.0 * t;
        const double sinceSecond = t - std::floor (t);
        const double burst = (t >= 1.0 && sinceSecond < burstSeconds)
                               ? markerBurst * std::cos (2.0 * juce::MathConstants<double>::pi * 2000.0 * sinceSecond) : 0.0;
        left[(size_t) i] = (float) (markerTone * std::sin (phase) + burst);
        right[(size_t) i] = (float) (markerTone * std::cos (phase) + burst);
    }
    fixtures::writeAudioFile (file, { left, right }, markerFileRate, 24);
}

static void jumpRun (const juce::File& markers, const juce::File& music, const juce::File& padFile, bool keyLock)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512, jumpsOfEachKind = 100;
    const double budgetMs = 1000.0 * block / rate;
    const long long periodNs = (long long) std::llround (1.0e9 * block / rate);

    AudioEngine engine;
    engine.streamingThread.startThread();
    FakeDevice device (4, block, rate);
    engine.audioDeviceAboutToStart (&device);
    if (! engine.deck1.loadFile (markers) || ! engine.deck2.loadFile (music))
    {
        std::printf ("could not load the bench tracks\n");
        return;
    }
    // Deck 1 alone on the cue pair (before the effects), deck 2 with all the
    // effects and the pads on the master pair.
    engine.mixer.channel1.cue = true;
    engine.mixer.channel1.volume = 0.0f;
    engine.cueOutputPair = 1;
    engine.masterOutputPair = 0;
    switchAllEffectsOn (engine.mixer, 0.5f, 0.6f);
    for (int pad = 0; pad < SamplerBank::numPads; ++pad)
        engine.sampler.loadSample (pad, padFile, engine.formatManager, rate);
    for (auto* d : { &engine.deck1, &engine.deck2 })
    {
        d->keyLock = keyLock;
        d->play();
    }
    engine.deck1.setPitchPercent (6.0f);
    engine.deck2.setPitchPercent (-4.0f);
    auto& deck = engine.deck1;
    deck.setPosition (5.0);

    // The audio thread: one callback per block period, on the clock.
    const double seconds = 2.0 * jumpsOfEachKind * 0.3 + 3.0;
    const int totalBlocks = (int) (seconds * rate / block);
    std::vector<double> times ((size_t) totalBlocks, 0.0);
    std::vector<long long> blockStartNs ((size_t) totalBlocks, 0);
    std::vector<float> heardL ((size_t) totalBlocks * block), heardR ((size_t) totalBlocks * block);
    std::atomic<int> blocksStarted { 0 };
    std::thread audio ([&]
    {
        sched_param param {};
        param.sched_priority = 80;
        pthread_setschedparam (pthread_self(), SCHED_FIFO, &param);
        std::vector<std::vector<float>> outs (4, std::vector<float> (block));
        float* ptrs[4] = { outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data() };
        juce::AudioIODeviceCallbackContext context {};
        auto next = nowNs();
        for (int b = 0; b < totalBlocks; ++b)
        {
            if (b % 188 == 0)
                for (int pad = 0; pad < SamplerBank::numPads; ++pad)
                    engine.sampler.trigger (pad);
            next += periodNs;
            const auto start = nowNs();
            blockStartNs[(size_t) b] = start;
            blocksStarted = b + 1;
            engine.audioDeviceIOCallbackWithContext (nullptr, 0, ptrs, 4, block, context);
            times[(size_t) b] = (double) (nowNs() - start) / 1.0e6;
            std::copy (outs[2].begin(), outs[2].end(), heardL.begin() + (long) b * block);
            std::copy (outs[3].begin(), outs[3].end(), heardR.begin() + (long) b * block);
            timespec t { (time_t) (next / 1000000000LL), (long) (next % 1000000000LL) };
            clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
        }
    });

    // The presses: about every 0.27 s at a random moment of the callback, near
    // (a burst 1 or 2 s ahead of the playing point, usually already in the
    // read-ahead) and far (at least 20 s away) in turn. Each hot cue is set
    // on its burst a while before it is pressed, as a DJ sets cues.
    struct Press { bool far; long long ns; int blockAfter; };
    std::vector<Press> presses;
    juce::Random random (keyLock ? 21 : 22);
    int notHeldInTime = 0;
    juce::Thread::sleep (300);
    for (int j = 0; j < 2 * jumpsOfEachKind && blocksStarted.load() < totalBlocks - 40; ++j)
    {
        const bool far = j % 2 == 1;
        const double here = deck.getCurrentPosition();
        double target;
        if (far)
            target = here < 35.0 ? 40.0 + random.nextInt (25) : 2.0 + random.nextInt (25);
        else
            target = juce::jlimit (1.0, markerSeconds - 2.0, std::floor (here) + 1.0 + random.nextInt (2));
        deck.setHotCue (j % 4, target);
        juce::Thread::sleep (150);
        if (! testAccess (deck).cuesHeld())
            ++notHeldInTime;
        juce::Thread::sleep (random.nextInt (11));
        std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (1000)));
        const auto pressNs = nowNs();
        deck.jumpToHotCue (j % 4);
        presses.push_back ({ far, pressNs, blocksStarted.load() });
        juce::Thread::sleep (100);
    }
    audio.join();
    engine.audioDeviceStopped();
    engine.stop();

    // What was heard after each press.
    int late[2] = { 0, 0 }, missed[2] = { 0, 0 }, count[2] = { 0, 0 };
    long silent[2] = { 0, 0 };
    double worstMs[2] = { 0.0, 0.0 }, sumMs[2] = { 0.0, 0.0 };
    const size_t total = heardL.size();
    for (size_t p = 0; p < presses.size(); ++p)
    {
        const auto& press = presses[p];
        const int k = press.far ? 1 : 0;
        ++count[k];
        const size_t from = (size_t) juce::jmax (0, press.blockAfter - 2) * block;
        const size_t until = p + 1 < presses.size() ? (size_t) juce::jmax (0, presses[p + 1].blockAfter - 2) * block : total;
        size_t onset = total;
        for (size_t i = from; i < until; ++i)
            if (markerLevel (heardL.data(), heardR.data(), i) > onsetLevel)
            {
                onset = i;
                break;
            }
        if (onset == total)
        {
            ++missed[k];
            continue;
        }
        const int onsetBlock = (int) (onset / block);
        if (onsetBlock > press.blockAfter)
            ++late[k];
        const double heardMs = (blockStartNs[(size_t) onsetBlock] - press.ns) / 1.0e6 + (double) (onset % block) * 1000.0 / rate;
        worstMs[k] = std::max (worstMs[k], heardMs);
        sumMs[k] += heardMs;
        // A silent sample begins a run of 8 far below the tone on both
        // channels (inside a burst both may cross zero for a sample or two).
        const size_t afterFade = (size_t) onsetBlock * block + (size_t) DeckPlayer::tailLength;
        for (size_t i = afterFade; i < until; ++i)
        {
            bool quiet = true;
            for (size_t j = i; j < std::min (i + 8, total) && quiet; ++j)
                quiet = markerLevel (heardL.data(), heardR.data(), j) < silentLevel;
            if (quiet)
                ++silent[k];
        }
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

    std::printf ("\njumps heard, key lock %s: deck 1 at +6 %% jumps to hot cues on its bursts, %d near and %d far,\n"
                 "  pressed at random moments of the paced callback; deck 2 with six effects, eight pads\n",
                 keyLock ? "on" : "off", count[0], count[1]);
    for (int k = 0; k < 2; ++k)
    {
        std::printf ("  %s jumps: late %d, never heard %d   (target 0, 0)\n", k == 0 ? "near" : "far ", late[k], missed[k]);
        std::printf ("    silent samples after the fade   %ld   (target 0)\n", silent[k]);
        std::printf ("    press to the cue's first sample: mean %.2f ms, worst %.2f ms   (one block is %.2f ms)\n",
                     count[k] > missed[k] ? sumMs[k] / (count[k] - missed[k]) : 0.0, worstMs[k], budgetMs);
    }
    std::printf ("  presses whose cue was not yet held 150 ms after it was set: %d (the streaming thread was slower)\n", notHeldInTime);
    std::printf ("  callbacks over budget                        %d        (target 0)\n", overBudget);
    std::printf ("  mean          %.3f ms = %5.1f %% of budget   (target <= 15 %%)\n", mean, 100.0 * mean / budgetMs);
    std::printf ("  99.9th pct    %.3f ms = %5.1f %% of budget   (target <= 50 %%)\n", p999, 100.0 * p999 / budgetMs);
    std::printf ("  max           %.3f ms\n", times.back());
}
