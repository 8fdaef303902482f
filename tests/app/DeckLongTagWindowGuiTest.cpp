// A FLAC and an MP3 whose artist tag is 10,000,000 characters, dropped onto
// a deck of the real top-level window: the deck loads them with the
// program's memory within a few MB of what the same tracks with a normal tag
// take, shows the start of the artist, and the window answers the pointer
// meanwhile (the X pointer is moved over the deck all along, and every move
// is timed until the window sees it).
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "engine/formats/AudioTagReader.h"
#include "engine/formats/TagFixtures.h"
#include "platform/ProcessMemory.h"
#include "support/MainWindowFixture.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <thread>
#include <time.h>

// Xlib last: it defines None, Bool and Status as macros.
#include <X11/Xlib.h>

using namespace windowevents;

namespace
{
    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    double cpuMs (clockid_t clock)
    {
        timespec t {};
        clock_gettime (clock, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    }

    // Moves the display's pointer between two points of an area, one move at
    // a time: the next is sent once the window has seen the last (or after 5 s,
    // counted as lost). For each move: how long until the window saw it, and
    // how much processor time the message thread spent meanwhile (the work
    // that kept it from the pointer, which a busy machine stretches far less
    // than the wait).
    struct PointerProbe : juce::MouseListener
    {
        juce::Point<int> points[2];
        std::atomic<int> target { -1 };
        std::atomic<double> sentAt { 0.0 }, messageCpuAtSend { 0.0 };
        std::atomic<bool> running { false };
        std::atomic<int> lost { 0 };
        clockid_t messageClock {};
        std::thread thread;

        // Message thread.
        int seen = 0;
        double longestWait = 0.0, longestWork = 0.0;

        ~PointerProbe() override { stop(); }

        void mouseMove (const juce::MouseEvent& e) override
        {
            const int t = target.load();
            if (t < 0 || e.getScreenPosition() != points[t] || sentAt.load() == 0.0)
                return;
            longestWait = juce::jmax (longestWait, nowMs() - sentAt.load());
            longestWork = juce::jmax (longestWork, cpuMs (messageClock) - messageCpuAtSend.load());
            ++seen;
            sentAt = 0.0;
        }

        void start (juce::Rectangle<int> screenArea)
        {
            points[0] = screenArea.getCentre();
            points[1] = screenArea.getCentre().translated (12, 3);
            pthread_getcpuclockid (pthread_self(), &messageClock);
            running = true;
            thread = std::thread ([this] {
                auto* display = XOpenDisplay (nullptr);
                if (display == nullptr)
                    return;
                int next = 0;
                double lastSent = 0.0;
                while (running.load())
                {
                    if (sentAt.load() != 0.0 && nowMs() - lastSent > 5000.0)
                    {
                        ++lost;
                        sentAt = 0.0;
                    }
                    if (sentAt.load() == 0.0)
                    {
                        target = next;
                        messageCpuAtSend = cpuMs (messageClock);
                        lastSent = nowMs();
                        sentAt = lastSent;
                        XWarpPointer (display, 0, DefaultRootWindow (display), 0, 0, 0, 0, points[next].x, points[next].y);
                        XFlush (display);
                        next = 1 - next;
                    }
                    std::this_thread::sleep_for (std::chrono::milliseconds (15));
                }
                XCloseDisplay (display);
            });
        }

        void stop()
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }
    };

    // Each file's title tag: its name, so that each load is told from the last.
    juce::String titleOf (const juce::File& file)
    {
        return file.getFileName().replaceCharacter ('.', ' ');
    }

    struct LongTagWindow : public MainWindowFixture
    {

        void SetUp() override
        {
            ASSERT_NO_FATAL_FAILURE (openMainWindow());
        }

        void TearDown() override
        {
            if (main != nullptr)
                testAccess (*main).engine.deck1.pause();
            closeMainWindow();
        }

        // Drops the file onto deck A, waits for the load, lets the window
        // draw the track for a while and gives the resident memory then.
        juce::int64 load (const juce::File& file)
        {
            auto& view = testAccess (*main).deckA;
            auto& deck = testAccess (*main).engine.deck1;
            EXPECT_TRUE (dropFilesThroughPeer (*window, view, { file.getFullPathName() })) << file.getFileName();
            EXPECT_TRUE (runMessageLoopUntil ([&] { return deck.loaded.load() && ! deck.loading.load()
                                                           && deck.getTitle() == titleOf (file); },
                                              60000))
                << file.getFileName() << " loaded";
            runMessageLoopFor (1500);
            return ProcessMemory::residentBytes().value_or (0);
        }
    };

    juce::File makeTrack (const juce::String& name, const std::string& artist)
    {
        const auto file = tagfixtures::makeUntagged (name, 20.0);
        EXPECT_TRUE (tagfixtures::writeWithTagLib (file, { { "TITLE", titleOf (file).toStdString() },
                                                           { "ARTIST", artist } }));
        return file;
    }
}

TEST_F (LongTagWindow, ATenMegabyteArtistLoadsLikeANormalTagWhileTheWindowAnswersThePointer)
{
    const auto longArtist = tagfixtures::longText ("Long Artist ", 10000000);
    const auto normalFlac = makeTrack ("normal.flac", "Normal Artist");
    const auto normalMp3 = makeTrack ("normal.mp3", "Normal Artist");
    const auto longFlac = makeTrack ("long.flac", longArtist);
    const auto longMp3 = makeTrack ("long.mp3", longArtist);

    // The same tracks with a normal tag, twice each, so that every path of
    // loading and drawing has run and its memory is counted.
    juce::int64 normal = 0;
    for (int round = 0; round < 2; ++round)
        for (const auto& file : { normalFlac, normalMp3 })
            normal = juce::jmax (normal, load (file));
    ASSERT_GT (normal, 0);

    PointerProbe pointer;
    window->getContentComponent()->addMouseListener (&pointer, true);
    pointer.start (testAccess (*main).deckA.getScreenBounds().reduced (40));

    auto& artistLabel = testAccess (testAccess (*main).deckA).artistLabel;
    for (const auto& file : { longFlac, longMp3, longFlac, longMp3 })
    {
        SCOPED_TRACE (file.getFileName());
        const auto resident = load (file);
        std::printf ("%s: %.1f MB resident, %+.1f MB against the normal tags\n", file.getFileName().toRawUTF8(),
                     (double) resident / (1 << 20), (double) (resident - normal) / (1 << 20));
        EXPECT_LT (resident - normal, juce::int64 (8) << 20)
            << "MB more than the same tracks with a normal tag: " << (double) (resident - normal) / (1 << 20);

        const auto shown = artistLabel.getText();
        EXPECT_TRUE (shown.startsWith ("Long Artist AAA")) << shown.substring (0, 40);
        EXPECT_LE (shown.length(), AudioTagReader::maxTextLength);
    }

    pointer.stop();
    window->getContentComponent()->removeMouseListener (&pointer);
    std::printf ("pointer: %d moves seen, %d lost, the longest wait %.1f ms, the most message-thread work in one %.1f ms\n",
                 pointer.seen, pointer.lost.load(), pointer.longestWait, pointer.longestWork);
    EXPECT_GT (pointer.seen, 20);
    // The sanitizer build does the same work several times slower; a 10 MB
    // tag decoded on the message thread took 1.5 s of it in the normal build.
   #if defined (__SANITIZE_ADDRESS__)
    constexpr double workBoundMs = 400.0;
   #elif defined (__has_feature)
    #if __has_feature (address_sanitizer)
    constexpr double workBoundMs = 400.0;
    #else
    constexpr double workBoundMs = 100.0;
    #endif
   #else
    constexpr double workBoundMs = 100.0;
   #endif
    EXPECT_LT (pointer.longestWork, workBoundMs) << "ms of message-thread work while a pointer move waited";

    for (const auto& file : { normalFlac, normalMp3, longFlac, longMp3 })
        file.deleteFile();
}
