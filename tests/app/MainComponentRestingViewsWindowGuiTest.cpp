// Changes that do not come from the window reach a window at rest: the
// library's background analysis (the table and the automix queue's rows), a
// folder's scan, a deck's background load and the automix queue cleared a
// second after its last entry. Each is painted within two frames of the
// change, as a change made with the mouse is, and then the window rests again.
#include "app/EnglishMainWindow.h"
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "common/TrackSources.h"
#include "library/BackgroundBpmScanner.h"
#include "support/DeckFixtures.h"
#include "support/MessageLoop.h"
#include "support/TestAudioFiles.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

namespace
{
    // The driver's last client: on each frame it notes whether the views
    // show the change yet, and whether the window has painted it since.
    class FrameWatcher : public FrameDriver::Client
    {
    public:
        explicit FrameWatcher (FrameDriver& d) : driver (d) {}

        bool frameTick() override
        {
            if (! shown)
                return false;
            const auto frame = driver.getFramesTicked();
            // A change first seen on this frame happened after the one before.
            if (frameBeforeChange < 0 && changed())
                frameBeforeChange = frame - 1;
            if (firstFrameShown < 0 && shown())
            {
                firstFrameShown = frame;
                paintsWhenShown = probe->paints;
            }
            // The window paints right after the frame: a later frame sees it.
            else if (firstFrameShown >= 0 && firstFramePainted < 0 && probe->paints > paintsWhenShown)
                firstFramePainted = frame;
            return false;
        }

        void watch (std::function<bool()> changedInEngine, std::function<bool()> condition, windowevents::RepaintProbe& p)
        {
            frameBeforeChange = firstFrameShown = firstFramePainted = -1;
            probe = &p;
            changed = std::move (changedInEngine);
            shown = std::move (condition);
        }

        // Between frames: a change seen now happened after the last frame.
        void look()
        {
            if (frameBeforeChange < 0 && changed && changed())
                frameBeforeChange = driver.getFramesTicked();
        }

        void stop()
        {
            shown = changed = nullptr;
            probe = nullptr;
        }

        FrameDriver& driver;
        std::function<bool()> shown, changed;
        windowevents::RepaintProbe* probe = nullptr;
        juce::int64 frameBeforeChange = -1, firstFrameShown = -1, firstFramePainted = -1;
        int paintsWhenShown = 0;
    };
}

namespace
{
    // 20 s of a kick drum at 120 BPM over a quiet A minor chord, with no tags.
    juce::File beatTrack (const juce::String& name)
    {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
        constexpr double rate = 44100.0;
        testaudio::writeWav (file, rate, 2, (int) rate * 20, [] (int, int frame)
        {
            const double t = frame / rate;
            const double sinceBeat = std::fmod (t, 0.5);
            const double kick = std::exp (-sinceBeat * 30.0) * std::sin (juce::MathConstants<double>::twoPi * 55.0 * sinceBeat);
            double chord = 0.0;
            for (double f : { 220.0, 261.63, 329.63 })
                chord += std::sin (juce::MathConstants<double>::twoPi * f * t);
            return (float) (0.7 * kick + 0.08 * chord);
        });
        return file;
    }
}

class RestingWindowViews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        openEnglishMainWindow (main);
        if (HasFatalFailure())
            return;
        watcher = std::make_unique<FrameWatcher> (driver());
        driver().addClient (watcher.get(), *main);
    }

    void TearDown() override
    {
        if (main != nullptr)
        {
            driver().removeClient (watcher.get());
            main->removeFromDesktop();
        }
        main.reset();
    }

    FrameDriver& driver() { return testAccess (*main).frameDriver; }
    LibraryComponent& library() { return testAccess (*main).library; }
    bool settles() { return runMessageLoopUntil ([this] { return ! driver().isRunning(); }, 5000); }

    // Frames from the change until the views showed it and until the window
    // painted the watched area (-1: never).
    struct Seen
    {
        juce::int64 shown = -1, painted = -1;
    };

    // Watches an area of the window from a resting window on: `start` sets
    // the change going, `changedInEngine` says when it happened and `shown`
    // when the views hold it.

    Seen watchChange (juce::Component& area, std::function<void()> start, std::function<bool()> shown,
                      std::function<bool()> changedInEngine, int timeoutMs)
    {
        windowevents::RepaintProbe probe;
        probe.cover (*main, main->getLocalArea (&area, area.getLocalBounds()));
        EXPECT_TRUE (settles()) << "the frame driver keeps running";
        windowevents::settle (probe);
        EXPECT_FALSE (shown()) << "the views showed the change before it happened";

        watcher->watch (changedInEngine, shown, probe);
        start();
        // Frames are counted from the last one before the change was seen.
        runMessageLoopUntil ([&]
        {
            watcher->look();
            return watcher->frameBeforeChange >= 0 && watcher->firstFramePainted >= 0;
        }, timeoutMs);
        const auto framesAtChange = watcher->frameBeforeChange;
        watcher->stop();
        main->removeChildComponent (&probe);

        Seen seen;
        EXPECT_GE (framesAtChange, 0) << "the change never happened";
        if (framesAtChange < 0)
            return seen;
        if (watcher->firstFrameShown >= 0)
            seen.shown = watcher->firstFrameShown - framesAtChange;
        if (watcher->firstFramePainted >= 0)
            seen.painted = watcher->firstFramePainted - framesAtChange;
        return seen;
    }

    std::unique_ptr<MainComponent> main;
    std::unique_ptr<FrameWatcher> watcher;
};

TEST_F (RestingWindowViews, BackgroundAnalysisShowsInTheTableAndTheQueueWithinTwoFrames)
{
    // A track with no tags: its tempo (clicks every half second) comes from
    // the background analysis, which starts only once the window rests.
    const auto file = beatTrack ("Resting_Artist - Analysed_Title.wav");
    auto& lib = library();
    lib.addChosenFiles ({ file });
    // Added files are analysed at once: this one is held back until the window rests.
    lib.getAnalysisScanner().stop();
    runMessageLoopFor (200);
    lib.selectSource (TrackSources::myFiles);
    const auto* track = [&]() -> const TrackItem* {
        for (int i = 0; i < lib.getTrackList().size(); ++i)
            if (lib.getTrackList()[i].file == file)
                return &lib.getTrackList()[i];
        return nullptr;
    }();
    ASSERT_NE (track, nullptr);
    ASSERT_EQ (track->bpm, 0.0);
    lib.setAutomixQueue ({ *track, *track });
    auto& rows = testAccess (*testAccess (lib).queueView).content->rows;
    ASSERT_EQ (rows.size(), 2u);

    const auto analysedCount = lib.getAnalysisScanner().getAnalysedCount();
    const auto seen = watchChange (
        testAccess (lib).table, [&]
        {
            // Asked for again: a file is analysed again once it changed on disk.
            file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (2));
            lib.getAnalysisScanner().enqueue (file);
        },
        [&] { return rows.size() == 2 && rows[0]->track.bpm > 0.0; },
        [&] { return lib.getAnalysisScanner().getAnalysedCount() > analysedCount && lib.getAutomixQueue()[0].bpm > 0.0; },
        30000);
    EXPECT_NEAR (lib.getAutomixQueue()[0].bpm, 120.0, 1.0);
    EXPECT_EQ (lib.getAutomixQueue()[0].key, "8A / Am");
    ASSERT_GE (seen.shown, 0) << "no frame showed the analysed tempo";
    // The rows take results at most twice a second; the window rests until
    // that refresh, and the frames it wakes show it at once.
    EXPECT_LE (seen.shown, 2);
    ASSERT_GE (seen.painted, 0) << "the table was not painted on a frame";
    EXPECT_LE (seen.painted - seen.shown, 2) << "the table was painted late";
    EXPECT_TRUE (settles()) << "the window comes to rest again";
}

TEST_F (RestingWindowViews, AFolderScanShowsItsTracksInTheTableWithinAFewFrames)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Resting Scan");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    for (auto name : { "one.wav", "two.wav", "three.wav" })
        ASSERT_TRUE (testaudio::writeSineWav (folder.getChildFile (name), 44100.0, 1, 44100, 440.0));

    auto& lib = library();
    const auto seen = watchChange (
        testAccess (lib).table, [&] { lib.startFolderImport (folder); },
        [&] { return lib.getNumRows() == 3; },
        [&] { return lib.getTrackList().size() == 3; }, 20000);
    // The rows take the tracks at the import's next step, a pause after the
    // list did: a frame or two, three seen on a very busy machine. A window
    // left resting shows them many frames late, or never.
    ASSERT_GE (seen.shown, 0) << "no frame showed the scanned tracks";
    EXPECT_LE (seen.shown, 10);
    ASSERT_GE (seen.painted, 0) << "the table was not painted on a frame";
    EXPECT_LE (seen.painted, 10);
    EXPECT_TRUE (settles());
    folder.deleteRecursively();
}

TEST_F (RestingWindowViews, ABackgroundLoadShowsItsTrackOnTheDeckWithinTwoFrames)
{
    const auto file = deckfixtures::makeTrack ("Resting_Artist - Loaded_Title.wav");
    auto& view = testAccess (*main).deckA;
    auto& deck = testAccess (*main).engine.deck1;
    auto& bpm = testAccess (view).bpmLabel;
    const auto seen = watchChange (
        bpm, [&] { ASSERT_TRUE (view.loadFile (file)); },
        [&] { return bpm.getText() != "--"; },
        [&] { return deck.loaded.load() && ! deck.loading.load(); },
        20000);
    ASSERT_GE (seen.shown, 0) << "no frame showed the loaded track's tempo";
    EXPECT_LE (seen.shown, 2);
    ASSERT_GE (seen.painted, 0) << "the readout was not painted on a frame";
    EXPECT_LE (seen.painted, 2);
    EXPECT_TRUE (settles());
}

TEST_F (RestingWindowViews, TheQueueClearedAfterTheLastEntryShowsWithinTwoFrames)
{
    // The queue's only entry cannot be loaded: automix ends at once, nothing
    // plays, the frames come to rest, and a second later the queue is cleared.
    const auto broken = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Resting - Broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("RIFF this is no audio at all"));
    TrackItem entry;
    entry.file = broken;
    entry.title = "Broken";
    auto& lib = library();
    auto& start = testAccess (lib).startAutomixButton;
    const auto cleared = [&] { return ! testAccess (lib).automixRunning && lib.getAutomixQueue().empty(); };

    // What is watched is a change made while the window rests: a machine so
    // busy that the frames ran on until the queue was cleared has shown
    // nothing, and the whole is made again.
    Seen seen;
    juce::String premise = "not tried";
    for (int attempt = 0; attempt < 3 && premise.isNotEmpty(); ++attempt)
    {
        lib.setAutomixQueue ({ entry });
        seen = watchChange (
            start,
            [&]
            {
                // The display's pointer goes to the button first, as a user's
                // would: the window reads the X events its queue holds as soon as
                // its work is done, and a pointer left elsewhere would move the
                // window's mouse off the button between the press and the release.
                // A click the busy display never delivered is made again.
                const auto started = [&] { return testAccess (lib).automixRunning || cleared(); };
                for (int click = 0; click < 3 && ! started(); ++click)
                {
                    juce::Desktop::setMousePosition (start.getScreenBounds().getCentre());
                    runMessageLoopFor (50);
                    windowevents::clickThroughPeer (*main, start, {});
                    runMessageLoopUntil (started, 7000);
                }
                premise = "the click did not start automix";
                if (! started())
                    return;
                // The frames rest before the queue is cleared (else this shows nothing).
                runMessageLoopUntil ([&] { return ! driver().isRunning() || cleared(); }, 5000);
                premise = cleared() ? "the queue was cleared before the window came to rest" : "";
            },
            [&] { return cleared() && start.getText() == "Start Automix"; }, cleared, 5000);
        if (premise.isNotEmpty())
            settles();
    }
    ASSERT_TRUE (premise.isEmpty()) << premise << ", three times";
    EXPECT_TRUE (lib.getAutomixQueue().empty());
    ASSERT_GE (seen.shown, 0) << "no frame showed the cleared queue";
    EXPECT_LE (seen.shown, 2);
    ASSERT_GE (seen.painted, 0) << "the button was not painted on a frame";
    EXPECT_LE (seen.painted, 2);
    EXPECT_TRUE (settles());
}
