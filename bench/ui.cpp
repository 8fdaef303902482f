// Cost of the performance interface. The main window's content (1360x860) is
// shown on the X display with the audio engine on a private JACK server (dummy
// driver, 48 kHz, 512 frames), in five states: idle (nothing loaded), both
// five-minute tracks loaded but stopped, one deck playing key-locked at +4 %, both
// decks playing key-locked at +4 %, and both stopped again. For each it
// prints the CPU share of the whole process, the message thread, JUCE's timer
// thread and the audio thread, read from /proc/self/task/*/schedstat (the
// process from /proc/self/stat, less the benchmark's own two threads), each
// with its target; how often each view was painted per second and its mean
// paint time (a view's time includes its children); the frames the views'
// frame driver ticked; and while playing the longest stretch the message
// thread was busy without a break (a frame it could not keep) and the frames
// per second drawn by the scrolling waveform. Then, with the window at rest,
// how long a key the X server sent waits when it was read into Xlib's queue
// during a round trip (the median and the slowest of 15), and how long the
// window stops answering while the Sound tab applies a new buffer size, once
// with the server taking it and once with the server gone. The message thread
// runs the real dispatch loop; the phases are driven from a thread of their
// own. Run under xvfb-run (software rendering).
#include "app/MainComponent.h"
#include "engine/DemoTrackGenerator.h"
#include "common/SettingsFile.h"

#include "support/JackServer.h"
#include "support/PreferencesTestAccess.h"
#include "support/QueuedXEvents.h"
#include "tests/support/WindowManagerAtoms.h"
#include "tests/support/ViewTestAccess.h"

// Xlib (through the atoms' header) names an event type KeyPress; here it is the framework's class.
#undef KeyPress

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    const bool atomsInterned = internWindowManagerAtoms();

    using Clock = std::chrono::steady_clock;

    double msSince (Clock::time_point t) { return std::chrono::duration<double, std::milli> (Clock::now() - t).count(); }

    pid_t currentTid() { return (pid_t) syscall (SYS_gettid); }

    std::string readFirstLine (const std::string& path)
    {
        std::ifstream in (path);
        std::string line;
        std::getline (in, line);
        return line;
    }

    // CPU time of every thread of this process (nanoseconds, from schedstat)
    // and of the process as a whole, including threads that have ended
    // (from /proc/self/stat, clock ticks).
    struct CpuSnapshot
    {
        std::map<pid_t, double> threadMs;
        std::map<pid_t, std::string> names;
        double processMs = 0.0;
        Clock::time_point wall = Clock::now();

        static CpuSnapshot take()
        {
            CpuSnapshot s;
            const juce::File tasks ("/proc/self/task");
            for (const auto& entry : juce::RangedDirectoryIterator (tasks, false, "*", juce::File::findDirectories))
            {
                const auto tid = (pid_t) entry.getFile().getFileName().getIntValue();
                const auto dir = entry.getFile().getFullPathName().toStdString();
                const auto sched = readFirstLine (dir + "/schedstat");
                s.threadMs[tid] = std::strtod (sched.c_str(), nullptr) / 1.0e6;
                s.names[tid] = readFirstLine (dir + "/comm");
            }

            // Fields 14 and 15 of /proc/self/stat are user and system time;
            // the name in field 2 may hold spaces, so count from its ')'.
            const auto stat = readFirstLine ("/proc/self/stat");
            std::istringstream rest (stat.substr (stat.rfind (')') + 2));
            std::string field;
            double ticks = 0.0;
            for (int i = 3; i <= 15 && rest >> field; ++i)
                if (i >= 14)
                    ticks += std::strtod (field.c_str(), nullptr);
            s.processMs = ticks * 1000.0 / (double) sysconf (_SC_CLK_TCK);
            s.wall = Clock::now();
            return s;
        }
    };

    // Counts the paints and repaint requests of one view and times its
    // paints, through the hook JUCE gives a component's cached image.
    class PaintProbe : public juce::CachedComponentImage
    {
    public:
        PaintProbe (juce::Component& c, const char* n) : component (c), name (n) { component.setCachedComponentImage (this); }

        void paint (juce::Graphics& g) override
        {
            const auto start = Clock::now();
            component.paintEntireComponent (g, false);
            totalMs += msSince (start);
            ++paints;
        }

        bool invalidateAll() override { ++repaints; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++repaints; return true; }
        void releaseResources() override {}

        void reset() { paints = repaints = 0; totalMs = 0.0; }

        juce::Component& component;
        const char* name;
        int paints = 0, repaints = 0;
        double totalMs = 0.0;
    };

    // Watches the message thread's CPU clock every 2 ms and keeps the longest
    // unbroken stretch in which it was busy (at least 75 % of each interval).
    class BusyWatch : public juce::Thread
    {
    public:
        explicit BusyWatch (pthread_t messageThread) : juce::Thread ("busy watch")
        {
            pthread_getcpuclockid (messageThread, &clock);
        }

        void run() override
        {
            tid = currentTid();
            double lastCpu = cpuMs(), run = 0.0;
            auto lastWall = Clock::now();
            while (! threadShouldExit())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
                const double cpu = cpuMs();
                const auto wall = Clock::now();
                const double wallStep = std::chrono::duration<double, std::milli> (wall - lastWall).count();
                const double cpuStep = cpu - lastCpu;
                lastCpu = cpu;
                lastWall = wall;
                if (armed.load() && cpuStep >= 0.75 * wallStep)
                    run += cpuStep;
                else
                    run = 0.0;
                if (armed.load() && run > worst.load())
                    worst = run;
            }
        }

        double cpuMs() const
        {
            timespec ts {};
            clock_gettime (clock, &ts);
            return (double) ts.tv_sec * 1000.0 + (double) ts.tv_nsec / 1.0e6;
        }

        clockid_t clock {};
        std::atomic<pid_t> tid { 0 };
        std::atomic<bool> armed { false };
        std::atomic<double> worst { 0.0 };
    };

    // Remembers which thread the device calls back on.
    struct AudioThreadSpy : public juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            if (tid.load() == 0)
                tid = currentTid();
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        std::atomic<pid_t> tid { 0 };
    };

    double paintMs (juce::Component& c, int repeats)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i)
        {
            juce::Graphics g (image);
            c.paintEntireComponent (g, true);
        }
        return msSince (start) / repeats;
    }

    // Runs a function on the message thread and waits for it.
    void onMessageThread (const std::function<void()>& f)
    {
        juce::WaitableEvent done;
        juce::MessageManager::callAsync ([&] { f(); done.signal(); });
        done.wait (-1);
    }

    // Drives the benchmark's phases while the message thread runs its loop.
    class ControlThread : public juce::Thread
    {
    public:
        explicit ControlThread (std::function<void()> s) : juce::Thread ("bench control"), steps (std::move (s)) {}

        void run() override
        {
            steps();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }

    private:
        std::function<void()> steps;
    };

    struct Targets
    {
        double process, message, timer, audio;
    };

    // Counts the F9 presses that reach the main view (and lets them go on).
    struct KeyCounter : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            if (key.getKeyCode() == juce::KeyPress::F9Key)
                ++presses;
            return false;
        }
        std::atomic<int> presses { 0 };
    };

    // The longest gap between the callbacks of a 1 ms timer on the message
    // thread: how long the window stopped answering.
    struct StallMeter : juce::Timer
    {
        double last = 0.0, worst = 0.0;
        void begin() { last = juce::Time::getMillisecondCounterHiRes(); worst = 0.0; startTimer (1); }
        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            worst = juce::jmax (worst, now - last);
            last = now;
        }
    };

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    }
}

int main()
{
    if (! atomsInterned)
    {
        std::printf ("ui: no X display (run under xvfb-run)\n");
        return 1;
    }

    JackServer jack (2, 48000, 512);
    if (! jack.isRunning())
    {
        std::printf ("ui: could not start a JACK server on the dummy driver\n");
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
    LanguageManager::getInstance().loadFromSettings();

    const pid_t messageTid = currentTid();
    const pthread_t messageThread = pthread_self();
    auto* mm = juce::MessageManager::getInstance();

    auto main = std::make_unique<MainComponent>();
    main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    main->setBounds (0, 0, 1360, 860);
    main->setVisible (true);

    auto& engine = testAccess (*main).engine;
    auto& deckA = testAccess (*main).deckA;
    auto& deckB = testAccess (*main).deckB;
    auto& mixer = testAccess (*main).mixerView;
    auto& strip1 = testAccess (mixer).strip1;
    auto& strip2 = testAccess (mixer).strip2;
    auto& center = testAccess (mixer).centerColumn;

    AudioThreadSpy spy;
    engine.deviceManager.addAudioCallback (&spy);

    // Each probe is owned by its component from here on.
    std::vector<PaintProbe*> probes;
    for (auto [component, name] : std::initializer_list<std::pair<juce::Component*, const char*>> {
             { &testAccess (*main).topBar, "top bar" },
             { &deckA, "deck A" }, { &deckB, "deck B" },
             { &testAccess (deckA).jogWheel, "deck A jog wheel" }, { &testAccess (deckB).jogWheel, "deck B jog wheel" },
             { &testAccess (deckA).overview, "deck A overview" }, { &testAccess (deckB).overview, "deck B overview" },
             { &testAccess (deckA).timeLabel, "deck A time" }, { &testAccess (deckA).playButton, "deck A play button" },
             { &mixer, "mixer" },
             { &testAccess (strip1).vuMeter, "channel 1 meter" }, { &testAccess (strip2).vuMeter, "channel 2 meter" },
             { &testAccess (strip1).highKnob, "channel 1 HIGH knob" },
             { &testAccess (center).masterMeter, "master meter" },
             { &testAccess (center).verticalWaveform, "scrolling waveform" },
             { &testAccess (*main).fxPanel, "fx panel" }, { &testAccess (*main).library, "library" } })
        probes.push_back (new PaintProbe (*component, name));

    PaintProbe* waveformProbe = nullptr;
    for (auto* p : probes)
        if (&p->component == &testAccess (center).verticalWaveform)
            waveformProbe = p;

    BusyWatch busyWatch (messageThread);
    busyWatch.startThread();

    const auto timerTid = [&] (const CpuSnapshot& s)
    {
        for (auto& [tid, name] : s.names)
            if (name == "JUCE Timer")
                return tid;
        return (pid_t) 0;
    };

    const auto measure = [&] (const char* state, double seconds, bool playing, const Targets& target,
                              const std::function<void()>& keepGoing)
    {
        juce::int64 frames0 = 0, frames1 = 0;
        onMessageThread ([&] { for (auto* p : probes) p->reset(); frames0 = testAccess (*main).frameDriver.getFramesTicked(); });
        busyWatch.worst = 0.0;
        busyWatch.armed = playing;

        const auto before = CpuSnapshot::take();
        const auto wall0 = Clock::now();
        while (msSince (wall0) < seconds * 1000.0)
        {
            juce::Thread::sleep (100);
            if (keepGoing)
                onMessageThread (keepGoing);
        }
        const auto after = CpuSnapshot::take();
        busyWatch.armed = false;
        onMessageThread ([&] { frames1 = testAccess (*main).frameDriver.getFramesTicked(); });

        const double wallMs = std::chrono::duration<double, std::milli> (after.wall - before.wall).count();
        const auto share = [&] (pid_t tid)
        {
            if (tid == 0 || after.threadMs.count (tid) == 0)
                return -1.0;
            const double start = before.threadMs.count (tid) != 0 ? before.threadMs.at (tid) : 0.0;
            return 100.0 * (after.threadMs.at (tid) - start) / wallMs;
        };
        // The watcher and this control thread are the benchmark's own: their
        // time is left out of the process.
        const double own = juce::jmax (0.0, share (busyWatch.tid.load())) + juce::jmax (0.0, share (currentTid()));
        const double process = 100.0 * (after.processMs - before.processMs) / wallMs - own;

        const auto line = [&] (const char* what, double value, double limit)
        {
            if (value < 0.0)
                std::printf ("ui: %-26s %-22s   n/a\n", state, what);
            else
                std::printf ("ui: %-26s %-22s %6.1f %% of a core   (target <= %.0f %%)%s\n", state, what, value, limit,
                             value <= limit ? "" : "   MISSED");
        };
        line ("whole process", process, target.process);
        line ("message thread", share (messageTid), target.message);
        line ("timer thread", juce::jmax (0.0, share (timerTid (after))), target.timer);
        line ("audio thread", share (spy.tid.load()), target.audio);

        // Every other thread that took a measurable share (by its name).
        for (auto& [tid, name] : after.names)
        {
            if (tid == messageTid || tid == spy.tid.load() || tid == timerTid (after) || tid == busyWatch.tid.load()
                || tid == currentTid())
                continue;
            const double s = share (tid);
            if (s >= 0.05)
                std::printf ("ui: %-26s   other thread %-18s %5.2f %% of a core\n", state, name.c_str(), s);
        }

        if (playing)
        {
            std::printf ("ui: %-26s %-22s %6.1f ms   (target <= 16 ms)%s\n", state, "longest busy stretch",
                         busyWatch.worst.load(), busyWatch.worst.load() <= 16.0 ? "" : "   MISSED");
            const double fps = waveformProbe->paints * 1000.0 / wallMs;
            std::printf ("ui: %-26s %-22s %6.1f per second   (target >= 55)%s\n", state, "waveform frames", fps,
                         fps >= 55.0 ? "" : "   MISSED");
        }
        std::printf ("ui: %-26s %-22s %6.1f per second   (%s)\n", state, "frame driver ticks",
                     (double) (frames1 - frames0) * 1000.0 / wallMs, playing ? "about 60" : "target 0");

        for (auto* p : probes)
            if (p->paints > 0 || p->repaints > 0)
                std::printf ("ui: %-26s   paints of %-22s %6.1f per second, %6.3f ms each (%.1f repaint calls per second)\n",
                             state, p->name, p->paints * 1000.0 / wallMs, p->paints > 0 ? p->totalMs / p->paints : 0.0,
                             p->repaints * 1000.0 / wallMs);
        std::printf ("ui: %-26s   (no other view painted)\n", state);
    };

    // Restarts a deck that reached the end of its track.
    const auto keepPlaying = [&] (std::vector<int> decks)
    {
        return [&main, &engine, decks]
        {
            for (int d : decks)
            {
                auto& player = d == 0 ? engine.deck1 : engine.deck2;
                if (! player.playing)
                {
                    player.setPosition (0.0);
                    main->deckView (d).togglePlay();
                }
            }
        };
    };

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("dravik-ui-bench");
    folder.createDirectory();
    // Five-minute tracks, as a DJ plays them: on a half-minute loop the
    // overview's playhead would move (and be redrawn) ten times as often.
    std::vector<juce::File> tracks {
        synthesiseDemoTrack (folder, "Latin_Tech_Groove_5min.wav", "Latin Tech Groove", "Dravik", 124.0, 155, "latin"),
        synthesiseDemoTrack (folder, "Beach_House_Mix_5min.wav", "Beach House Mix", "Dravik", 126.0, 158, "house")
    };
    bool loaded = false;

    // A key sent to the resting window by another X client, read into Xlib's
    // queue by a round trip of the program's connection before the message
    // loop runs: how long until the main view has it. Nothing else comes
    // from the server meanwhile, so a key that waits in the queue for the
    // connection to become readable waits for the next clock tick or longer.
    const auto queuedKeyWaits = [&]
    {
        constexpr int f9Keysym = 0xffc6;   // XK_F9
        KeyCounter keys;
        onMessageThread ([&] { main->addKeyListener (&keys); });
        std::vector<double> waits;
        int notQueued = 0;
        for (int attempt = 0; attempt < 15; ++attempt)
        {
            // At rest: no frames, and the notices that slowed the refresh
            // clock (sent again 40 and 250 ms later) long delivered.
            const auto restStart = Clock::now();
            for (bool running = true; running && msSince (restStart) < 5000.0;)
            {
                onMessageThread ([&] { running = testAccess (*main).frameDriver.isRunning(); });
                if (running)
                    juce::Thread::sleep (20);
            }
            juce::Thread::sleep (400);

            const int before = keys.presses.load();
            bool queued = false;
            Clock::time_point sent;
            onMessageThread ([&] { queued = queuedxevents::keyPress (*main, f9Keysym); sent = Clock::now(); });
            notQueued += queued ? 0 : 1;
            while (keys.presses.load() == before && msSince (sent) < 3000.0)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            waits.push_back (keys.presses.load() > before ? msSince (sent) : 3000.0);
            onMessageThread ([&] { queuedxevents::keyRelease (*main, f9Keysym); });
            juce::Thread::sleep (20);
        }
        onMessageThread ([&] { main->removeKeyListener (&keys); });
        const double m = median (waits);
        std::printf ("ui: queued key event: median wait %.2f ms, slowest %.2f ms of %d   (target <= 16.7 ms, a frame)%s%s\n",
                     m, *std::max_element (waits.begin(), waits.end()), (int) waits.size(), m <= 1000.0 / 60.0 ? "" : "   MISSED",
                     notQueued > 0 ? "   (some keys never waited in the queue)" : "");
    };

    // The Sound tab opened from the main window, a buffer size chosen and
    // applied: the longest the window stopped answering until the outcome
    // showed (the window closed, or its footer says why not).
    const auto applyBufferSize = [&] (const char* server, int itemId)
    {
        SettingsModalComponent* prefs = nullptr;
        onMessageThread ([&] { main->openSettings (SettingsModalComponent::soundTab); });
        const auto opened = Clock::now();
        while (prefs == nullptr && msSince (opened) < 10000.0)
        {
            juce::Thread::sleep (50);
            onMessageThread ([&]
            {
                if (auto* dialog = testAccess (*main).settingsWindow.getComponent(); dialog != nullptr && dialog->isShowing())
                    prefs = dynamic_cast<SettingsModalComponent*> (dialog->getContentComponent());
            });
        }
        if (prefs == nullptr)
        {
            std::printf ("ui: buffer size applied, %s: the preferences window did not open\n", server);
            return;
        }
        juce::Thread::sleep (500);
        std::unique_ptr<StallMeter> stalls;
        onMessageThread ([&] { stalls = std::make_unique<StallMeter>(); });
        onMessageThread ([&]
        {
            testAccess (testAccess (*prefs).page<SoundTab> (SettingsModalComponent::soundTab))
                .bufferSizeCombo.setSelectedId (itemId, juce::sendNotificationSync);
        });
        juce::Thread::sleep (200);
        onMessageThread ([&] { stalls->begin(); testAccess (*prefs).applyButton.triggerClick(); });
        const auto applied = Clock::now();
        bool closed = false, refused = false;
        while (! closed && ! refused && msSince (applied) < 20000.0)
        {
            juce::Thread::sleep (20);
            onMessageThread ([&]
            {
                closed = testAccess (*main).settingsWindow == nullptr;
                if (! closed)
                {
                    auto window = testAccess (*prefs);
                    refused = window.footerStatus.isVisible() && window.applyButton.isEnabled();
                }
            });
        }
        const double tookMs = msSince (applied);
        double worst = 0.0;
        onMessageThread ([&] { worst = stalls->worst; stalls.reset(); });
        std::printf ("ui: buffer size applied, %s: %s after %.0f ms; longest the window stopped answering %.1f ms   (target <= 100 ms)%s\n",
                     server, closed ? "window closed" : refused ? "refusal shown" : "no outcome", tookMs, worst,
                     worst <= 100.0 ? "" : "   MISSED");
        onMessageThread ([&]
        {
            if (auto* dialog = testAccess (*main).settingsWindow.getComponent())
                dialog->closeButtonPressed();
        });
        juce::Thread::sleep (300);
    };

    const auto phases = [&]
    {
        const Targets rest { 1.0, 1.0, 1.0, 100.0 };
        juce::Thread::sleep (1500);   // settle: the window maps, the first paint is done
        measure ("idle, nothing loaded", 6.0, false, rest, {});

        onMessageThread ([&]
        {
            loaded = tracks.size() >= 2 && deckA.loadFile (tracks[0]) && deckB.loadFile (tracks[1]);
        });
        if (! loaded)
            return;
        // The loads run on the decks' loader threads.
        const auto start = Clock::now();
        const auto loadsDone = [&]
        {
            for (auto* deck : { &engine.deck1, &engine.deck2 })
                if (! deck->loaded.load() || deck->loading.load())
                    return false;
            return true;
        };
        while (! loadsDone() && msSince (start) < 30000.0)
            juce::Thread::sleep (20);
        loaded = loadsDone();
        if (! loaded)
            return;
        onMessageThread ([&]
        {
            for (auto* deck : { &engine.deck1, &engine.deck2 })
            {
                deck->keyLock = true;
                deck->setPitchPercent (4.0f);
                deck->loopEnabled = false;
            }
        });
        juce::Thread::sleep (2000);   // settle: the first paints after the load
        measure ("loaded, stopped", 6.0, false, rest, {});

        onMessageThread ([&] { deckA.togglePlay(); });
        juce::Thread::sleep (500);
        measure ("one deck playing", 10.0, true, { 14.0, 7.0, 1.0, 7.0 }, keepPlaying ({ 0 }));

        onMessageThread ([&] { deckB.togglePlay(); });
        juce::Thread::sleep (500);
        measure ("two decks playing", 10.0, true, { 22.0, 9.0, 1.0, 14.0 }, keepPlaying ({ 0, 1 }));

        onMessageThread ([&] { deckA.togglePlay(); deckB.togglePlay(); });
        juce::Thread::sleep (3000);   // the meters fall back, the views come to rest
        measure ("stopped again", 4.0, false, rest, {});

        queuedKeyWaits();
        applyBufferSize ("the server takes it", 2);   // 256 samples
        jack.stop (true);                              // every connection refused from here on
        applyBufferSize ("the server is gone", 4);    // 1024 samples
    };

    // The message thread runs the real dispatch loop (blocking in poll, as the
    // program does); the phases are driven from a thread of their own.
    ControlThread control (phases);
    control.startThread();
    mm->runDispatchLoop();
    control.stopThread (5000);
    busyWatch.stopThread (1000);

    if (! loaded)
    {
        std::printf ("ui: could not load the demo tracks\n");
        return 1;
    }

    for (auto* p : probes)
        p->component.setCachedComponentImage (nullptr);   // deletes the probe
    probes.clear();

    auto& deck = deckA;
    auto& jog = testAccess (deck).jogWheel;
    auto& overview = testAccess (deck).overview;
    auto& vertical = testAccess (center).verticalWaveform;
    std::printf ("ui: paint jog wheel %dx%d: %.3f ms\n", jog.getWidth(), jog.getHeight(), paintMs (jog, 200));
    std::printf ("ui: paint overview %dx%d: %.3f ms\n", overview.getWidth(), overview.getHeight(),
                 paintMs (overview, 200));
    std::printf ("ui: paint scrolling waveform %dx%d: %.3f ms\n", vertical.getWidth(), vertical.getHeight(),
                 paintMs (vertical, 200));
    std::printf ("ui: paint whole deck view %dx%d: %.3f ms\n", deck.getWidth(), deck.getHeight(),
                 paintMs (deck, 50));
    std::printf ("ui: paint whole window: %.3f ms\n", paintMs (*main, 20));

    engine.deviceManager.removeAudioCallback (&spy);
    main->removeFromDesktop();
    main.reset();
    return 0;
}
