// MIDI controller path: how long a message takes from entering the handler
// to its effect (a fader on the mixer's atomics; a browse turn reaching its
// callback on the message thread), with the live monitor attached; then a
// burst of 500 jog messages a second on each deck while both decks play
// key-locked and a paced audio thread renders in real time: messages lost
// (every one must reach the monitor), audio callback time and message-thread
// time during the burst.
#include "engine/AudioEngine.h"
#include "midi/MidiManager.h"
#include "tests/engine/analysis/AnalysisFixtures.h"
#include "tests/support/FakeDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Returns CPU time used by the calling thread alone, in milliseconds, so time the message thread
// spends asleep in the dispatch loop is not counted; dividing a difference of two readings by wall
// time gives a share of one core.
double threadCpuMs()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1.0e6;
}

struct Percentiles
{
    double p50, p99, max;
};

// Takes the vector by value so sorting leaves the caller's samples in order, and needs at least
// one value. For 2000 samples p99 is index 1980; for 300 it is index 297.
Percentiles percentiles (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return { v[v.size() / 2], v[(size_t) (v.size() * 0.99)], v.back() };
}

// Runs the dispatch loop on the calling thread for up to ms milliseconds, so callbacks posted to
// the message thread, such as the browse rotation, run here on the main thread.
void pumpMessages (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    // One block's real-time length: 1000 * 512 / 48000 = 10.667 ms. Callbacks longer than this
    // count as over budget.
    const double budgetMs = 1000.0 * block / rate;

    // The temporary path is made into a directory holding both tracks, and it is removed at the
    // end.
    auto dir = juce::File::createTempFile ("dravik-midi-bench");
    dir.createDirectory();
    const auto track1 = dir.getChildFile ("track1.wav"), track2 = dir.getChildFile ("track2.wav");
    fixtures::writeAudioFile (track1, fixtures::musicLike (44100.0, 120.0, 2, 126.0), 44100.0);
    fixtures::writeAudioFile (track2, fixtures::musicLike (44100.0, 120.0, 2, 122.0), 44100.0);

    AudioEngine engine;
    engine.streamingThread.startThread();
    FakeDevice device (2, block, rate);
    // The fake device sets 48 kHz and 512-frame blocks before the decks load their files.
    engine.audioDeviceAboutToStart (&device);
    if (! engine.deck1.loadFile (track1) || ! engine.deck2.loadFile (track2))
    {
        std::printf ("could not load the bench tracks\n");
        return 1;
    }
    // Gives message-thread work posted during loading a turn before any timing starts.
    pumpMessages (200);

    // Any saved mapping file is deleted so the manager does not pick it up; it is deleted again
    // before exit.
    MidiMappingStore::getMidiMappingFile().deleteFile();
    MidiManager manager (engine);
    std::atomic<long> monitorTexts { 0 };
    // Counts monitor texts, which the burst compares with the number of messages sent to find lost
    // ones.
    manager.onMidiMonitor = [&] (const juce::String&) { ++monitorTexts; };
    std::atomic<long> rotations { 0 };
    // Stored as milliseconds since the clock's epoch, so the MIDI thread can subtract a t0 taken
    // the same way on its own thread.
    std::atomic<double> rotationSeenAt { 0.0 };
    manager.onBrowserRotate = [&] (int)
    {
        rotationSeenAt = std::chrono::duration<double, std::milli> (Clock::now().time_since_epoch()).count();
        ++rotations;
    };

    // 1. Handler to effect, fader (direct) and browse turn (posted).
    std::vector<double> direct, posted;
    std::atomic<int> postedCount { 0 };
    {
        std::thread midi ([&]
        {
            for (int i = 0; i < 2000; ++i)
            {
                const int v = i % 128;
                const auto t0 = Clock::now();
                manager.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 19, v));
                // Spins without sleeping until the mixer atomic holds v / 127 (v = 64 gives
                // 0.50394), so the fader latency can be measured in microseconds.
                while (std::abs (engine.mixer.channel1.volume.load() - v / 127.0f) > 1.0e-6f) {}
                direct.push_back (std::chrono::duration<double, std::micro> (Clock::now() - t0).count());
            }
            for (int i = 0; i < 300; ++i)
            {
                // Sampled before sending, so the wait below ends on this message's callback and
                // not an earlier one.
                const long before = rotations.load();
                const auto t0 = std::chrono::duration<double, std::milli> (Clock::now().time_since_epoch()).count();
                manager.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (7, 64, 1));
                while (rotations.load() == before)
                    std::this_thread::sleep_for (std::chrono::microseconds (20));
                // A difference in milliseconds times 1000 gives microseconds, the same unit as the
                // fader samples.
                posted.push_back (1000.0 * (rotationSeenAt.load() - t0));
                ++postedCount;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
        // The rotation callback runs only when this thread pumps the loop; without the pumping,
        // the MIDI thread's wait would never end.
        while (postedCount.load() < 300)
            pumpMessages (5);
        midi.join();
    }

    // 2. The burst, with both decks playing key-locked and a paced audio thread.
    engine.deck1.keyLock = true;
    engine.deck2.keyLock = true;
    // Opposite pitch offsets with key lock on keep both decks running their key-locked rendering
    // during the burst.
    engine.deck1.setPitchPercent (4.0f);
    engine.deck2.setPitchPercent (-3.0f);
    engine.deck1.play();
    engine.deck2.play();

    std::atomic<bool> running { true };
    std::vector<double> callbackMs;
    // At about 93.75 callbacks a second, 100000 entries last over 17 minutes, so push_back does
    // not reallocate during the run.
    callbackMs.reserve (100000);
    std::thread audio ([&]
    {
        std::vector<float> left (block), right (block);
        float* outputs[2] = { left.data(), right.data() };
        juce::AudioIODeviceCallbackContext context {};
        auto next = Clock::now();
        const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double, std::milli> (budgetMs));
        while (running)
        {
            // The deadline moves by a fixed period rather than from the callback's end, so a late
            // callback does not lower the average rate.
            next += period;
            const auto t0 = Clock::now();
            engine.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, block, context);
            callbackMs.push_back (std::chrono::duration<double, std::milli> (Clock::now() - t0).count());
            std::this_thread::sleep_until (next);
        }
    });

    pumpMessages (500);   // settle
    const int seconds = 5;
    const long monitorBefore = monitorTexts.load();
    // These baselines leave the settle time and the first phase out of the burst figures.
    const size_t callbacksBefore = callbackMs.size();
    long sent = 0;
    std::atomic<bool> burstDone { false };
    std::thread midi ([&]
    {
        // 500 messages a second on each deck: one pair every 2 ms, alternating
        // directions so that the decks stay near their place.
        auto next = Clock::now();
        for (int i = 0; i < 500 * seconds; ++i)
        {
            next += std::chrono::milliseconds (2);
            // Four pairs at 66, then four at 62 (i = 0..3 gives 66, i = 4..7 gives 62), so each 8
            // ms stretch turns one way and the next turns back.
            const int v = (i / 4) % 2 == 0 ? 66 : 62;
            manager.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 34, v));
            manager.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (2, 34, v));
            sent += 2;
            std::this_thread::sleep_until (next);
        }
        burstDone = true;
    });
    const double cpu0 = threadCpuMs();
    const auto wall0 = Clock::now();
    while (! burstDone)
        pumpMessages (10);
    // Lets posts from the last messages run before the monitor count and CPU time are read.
    pumpMessages (200);   // the last posts
    const double messageCpu = threadCpuMs() - cpu0;
    const double wall = std::chrono::duration<double, std::milli> (Clock::now() - wall0).count();
    midi.join();
    // The audio thread stops only after the MIDI thread has joined, so its callbacks cover the
    // whole burst.
    running = false;
    audio.join();

    const long received = monitorTexts.load() - monitorBefore;
    // Sorted so that index 0.999 * size and back() are order statistics. A burst of about 5.2 s
    // yields around 487 callbacks, and index (size_t) (487 * 0.999) = 486 is the last one, so
    // below 1000 callbacks the 99.9th equals the maximum.
    std::vector<double> burstCallbacks (callbackMs.begin() + (long) callbacksBefore, callbackMs.end());
    std::sort (burstCallbacks.begin(), burstCallbacks.end());
    double sum = 0.0;
    int over = 0;
    for (double t : burstCallbacks)
    {
        sum += t;
        over += t > budgetMs ? 1 : 0;
    }

    const auto d = percentiles (direct);
    const auto p = percentiles (posted);
    std::printf ("MIDI handler to effect, monitor attached\n");
    std::printf ("  fader to mixer atomic      p50 %6.1f us  p99 %6.1f us  max %7.1f us   (target p99 < 100 us)\n", d.p50, d.p99, d.max);
    std::printf ("  browse turn to callback    p50 %6.1f us  p99 %6.1f us  max %7.1f us   (target p99 < 20000 us: the message loop's turn)\n", p.p50, p.p99, p.max);
    std::printf ("burst: 500 jog messages/s on each deck for %d s, both decks playing key-locked\n", seconds);
    std::printf ("  messages sent %ld, reached the monitor %ld, lost %ld   (target 0)\n", sent, received, sent - received);
    std::printf ("  audio callback mean %.3f ms = %.1f %%, 99.9th %.3f ms = %.1f %%, max %.3f ms, over budget %d   (targets <= 15 %%, <= 50 %%, 0)\n",
                 sum / (double) burstCallbacks.size(), 100.0 * sum / (double) burstCallbacks.size() / budgetMs,
                 burstCallbacks[(size_t) (burstCallbacks.size() * 0.999)],
                 100.0 * burstCallbacks[(size_t) (burstCallbacks.size() * 0.999)] / budgetMs,
                 burstCallbacks.back(), over);
    // Thread CPU time divided by wall time gives the message thread's share of one core over the
    // burst.
    std::printf ("  message thread %.1f %% of a core during the burst   (target <= 10 %%)\n", 100.0 * messageCpu / wall);

    MidiMappingStore::getMidiMappingFile().deleteFile();
    engine.audioDeviceStopped();
    engine.stop();
    dir.deleteRecursively();
    return 0;
}
