// Cost of the performance interface on the message thread. The main window's
// content (1360x860) is shown on the X display with both demo tracks playing:
// a helper thread pulls both decks and the mixer in real time, as the audio
// device would, so positions, meters and waveforms move. Prints the message
// thread's CPU share over ten seconds (target: under 25 % of one core), and
// the paint time of the jog wheel, the overview and the scrolling waveform
// at their sizes in that window. Run under xvfb-run (software rendering).
#include "app/MainComponent.h"
#include "engine/DemoTrackGenerator.h"
#include "common/SettingsFile.h"

#include "tests/support/WindowManagerAtoms.h"
#include "tests/support/ViewTestAccess.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace
{
    const bool atomsInterned = internWindowManagerAtoms();

    double threadCpuMs()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec * 1000.0 + (double) ts.tv_nsec / 1.0e6;
    }

    // Stands in for the audio device: renders both decks through the mixer
    // at real-time pace.
    class FakeDevice : public juce::Thread
    {
    public:
        explicit FakeDevice (AudioEngine& e) : juce::Thread ("fake device"), engine (e) {}

        void run() override
        {
            constexpr int block = 512;
            constexpr double rate = 44100.0;
            engine.deck1.prepareToPlay (block, rate);
            engine.deck2.prepareToPlay (block, rate);
            engine.mixer.prepare (rate, block);
            juce::AudioBuffer<float> a (2, block), b (2, block), master (2, block), cue (2, block);
            auto next = std::chrono::steady_clock::now();
            const auto period = std::chrono::microseconds ((int) (1.0e6 * block / rate));

            while (! threadShouldExit())
            {
                a.clear();
                b.clear();
                engine.deck1.getNextAudioBlock (juce::AudioSourceChannelInfo (a));
                engine.deck2.getNextAudioBlock (juce::AudioSourceChannelInfo (b));
                engine.mixer.process (a, b, master, cue, block);
                next += period;
                std::this_thread::sleep_until (next);
            }
        }

    private:
        AudioEngine& engine;
    };

    double paintMs (juce::Component& c, int repeats)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < repeats; ++i)
        {
            juce::Graphics g (image);
            c.paintEntireComponent (g, true);
        }
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count() / repeats;
    }
}

int main()
{
    if (! atomsInterned)
    {
        std::printf ("ui: no X display (run under xvfb-run)\n");
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
    LanguageManager::getInstance().loadFromSettings();

    auto main = std::make_unique<MainComponent>();
    main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    main->setBounds (0, 0, 1360, 860);
    main->setVisible (true);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("dravik-ui-bench");
    folder.createDirectory();
    std::vector<juce::File> tracks;
    createDemoTracks (folder, tracks);
    if (tracks.size() < 2 || ! testAccess (*main).deckA.loadFile (tracks[0]) || ! testAccess (*main).deckB.loadFile (tracks[1]))
    {
        std::printf ("ui: could not load the demo tracks\n");
        return 1;
    }

    auto* mm = juce::MessageManager::getInstance();
    FakeDevice device (testAccess (*main).engine);
    device.startThread (juce::Thread::Priority::high);
    testAccess (*main).engine.deck1.play();
    testAccess (*main).engine.deck2.play();
    testAccess (*main).engine.deck1.loopEnabled = false;

    mm->runDispatchLoopUntil (1000);   // settle

    constexpr int seconds = 10;
    const double startPosition = testAccess (*main).engine.deck1.getCurrentPosition();
    const double cpu0 = threadCpuMs();
    const auto wall0 = std::chrono::steady_clock::now();
    for (int i = 0; i < seconds * 10; ++i)
    {
        mm->runDispatchLoopUntil (100);
        // The demo loops are short: keep both decks playing.
        for (auto* deck : { &testAccess (*main).engine.deck1, &testAccess (*main).engine.deck2 })
            if (! deck->playing)
            {
                deck->setPosition (0.0);
                deck->play();
            }
    }
    const double wallMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - wall0).count();
    const double cpuMs = threadCpuMs() - cpu0;

    device.stopThread (2000);
    std::printf ("ui: deck A moved from %.1f s to %.1f s (looping the demo track)\n", startPosition,
                 testAccess (*main).engine.deck1.getCurrentPosition());

    std::printf ("ui: message thread with both decks playing, window 1360x860: %.1f %% of one core "
                 "(target < 25 %%)\n", 100.0 * cpuMs / wallMs);

    auto& deck = testAccess (*main).deckA;
    auto& vertical = testAccess (testAccess (testAccess (*main).mixerView).centerColumn).verticalWaveform;
    std::printf ("ui: paint jog wheel %dx%d: %.3f ms\n", testAccess (deck).jogWheel.getWidth(), testAccess (deck).jogWheel.getHeight(),
                 paintMs (testAccess (deck).jogWheel, 200));
    std::printf ("ui: paint overview %dx%d: %.3f ms\n", testAccess (deck).overview.getWidth(), testAccess (deck).overview.getHeight(),
                 paintMs (testAccess (deck).overview, 200));
    std::printf ("ui: paint scrolling waveform %dx%d: %.3f ms\n", vertical.getWidth(), vertical.getHeight(),
                 paintMs (vertical, 200));
    std::printf ("ui: paint whole deck view %dx%d: %.3f ms\n", deck.getWidth(), deck.getHeight(),
                 paintMs (deck, 50));
    std::printf ("ui: paint whole window: %.3f ms\n", paintMs (*main, 20));

    main->removeFromDesktop();
    main.reset();
    return 0;
}
