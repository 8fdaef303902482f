// The work MainComponent does on the frames keeps its own pace whatever rate
// the display refreshes at: the automix crossfade takes the same time at 30,
// 50 and 60 frames a second, and frames that come unevenly change nothing.
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "support/MessageLoop.h"
#include "support/TestAudioFiles.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

namespace
{
    constexpr double crossfadeMs = 2700.0;

    // Two ten-second tones queued for automix; the window's own frames are
    // taken away so that the test drives the clock.
    struct AutomixRig
    {
        AutomixRig()
        {
            getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
            LanguageManager::getInstance().loadFromSettings();
            main = std::make_unique<MainComponent>();
            testAccess (*main).stopMainTimer();

            const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("automix frame rate");
            folder.createDirectory();
            for (int i = 0; i < 2; ++i)
            {
                TrackItem t;
                t.file = folder.getChildFile ("tone" + juce::String (i) + ".wav");
                t.title = t.file.getFileNameWithoutExtension();
                ok = ok && testaudio::writeSineWav (t.file, 44100.0, 2, 10 * 44100, 440.0 * (i + 1), 0.5f);
                queue.push_back (t);
            }
        }

        ~AutomixRig()
        {
            auto& engine = testAccess (*main).engine;
            engine.deck1.pause();
            engine.deck2.pause();
            main.reset();
        }

        bool startAndLoad()
        {
            main->startAutomix (queue);
            auto& engine = testAccess (*main).engine;
            return runMessageLoopUntil ([&engine]
            {
                return engine.deck1.loaded.load() && ! engine.deck1.loading.load()
                    && engine.deck2.loaded.load() && ! engine.deck2.loading.load();
            }, 20000);
        }

        // Drives frames at the given intervals (cycled) and returns how long
        // the crossfade ran, in ms of the driven clock (-1 when it never ended).
        double crossfadeTime (std::vector<double> frameIntervalsMs)
        {
            auto access = testAccess (*main);
            double t = juce::Time::getMillisecondCounterHiRes();
            double start = -1.0;
            for (size_t i = 0; i < 20000; ++i)
            {
                access.frameTickAt (t);
                if (start < 0.0 && access.crossfadeActive)
                    start = t;
                if (start >= 0.0 && ! access.crossfadeActive)
                    return t - start;
                t += frameIntervalsMs[i % frameIntervalsMs.size()];
            }
            return -1.0;
        }

        std::unique_ptr<MainComponent> main;
        std::vector<TrackItem> queue;
        bool ok = true;
    };
}

TEST (MainComponentFrameRate, TheAutomixCrossfadeTakesItsTimeAtAnyDisplayRate)
{
    for (int hz : { 30, 50, 60, 75, 144 })
    {
        SCOPED_TRACE (juce::String (hz) + " Hz");
        AutomixRig rig;
        ASSERT_TRUE (rig.ok);
        ASSERT_TRUE (rig.startAndLoad()) << "the background loads";

        const double ms = rig.crossfadeTime ({ 1000.0 / hz });
        ASSERT_GT (ms, 0.0) << "the crossfade never ended";
        EXPECT_NEAR (ms, crossfadeMs, crossfadeMs * 0.05);
        EXPECT_FLOAT_EQ (testAccess (*rig.main).engine.mixer.crossfader.load(), 1.0f) << "the mix ends on deck B";
    }
}

TEST (MainComponentFrameRate, UnevenFramesKeepTheCrossfadeTime)
{
    // A display whose frames come unevenly (a busy machine): 10, 30 and 60 ms apart.
    AutomixRig rig;
    ASSERT_TRUE (rig.ok);
    ASSERT_TRUE (rig.startAndLoad());
    const double ms = rig.crossfadeTime ({ 10.0, 30.0, 60.0, 16.7 });
    ASSERT_GT (ms, 0.0);
    EXPECT_NEAR (ms, crossfadeMs, crossfadeMs * 0.05);
}
