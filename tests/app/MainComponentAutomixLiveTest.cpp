// Automix live on a JACK dummy server: three short tracks, each a tone of its
// own, play through from idle decks in real time while the recorder takes
// the master; the take holds them in order with a crossfade between each.
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "support/JackServer.h"
#include "support/MessageLoop.h"
#include "support/SignalMeasure.h"
#include "support/TestAudioFiles.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

TEST (MainComponentAutomixLive, AQueueOfThreeTracksPlaysThroughAndIsRecordedInOrderWithCrossfades)
{
    JackServer server (2);
    ASSERT_TRUE (server.isRunning());

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("automix live");
    ASSERT_TRUE (folder.createDirectory());
    const double tones[] = { 440.0, 660.0, 990.0 };
    std::vector<TrackItem> queue;
    for (int i = 0; i < 3; ++i)
    {
        TrackItem t;
        t.file = folder.getChildFile ("tone" + juce::String (i) + ".wav");
        t.title = t.file.getFileNameWithoutExtension();
        ASSERT_TRUE (testaudio::writeSineWav (t.file, 44100.0, 2, 20 * 44100, tones[i], 0.5f));
        queue.push_back (t);
    }

    ASSERT_TRUE (getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}"));
    LanguageManager::getInstance().loadFromSettings();
    auto main = std::make_unique<MainComponent>();
    auto& engine = testAccess (*main).engine;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return engine.sampleRate.load() == 48000.0; }, 10000));

    engine.setRecordingDirectory (folder.getChildFile ("takes"));
    juce::File take;
    ASSERT_TRUE (engine.toggleRecording (take));

    main->startAutomix (queue);
    // A: 0-5 s alone, fade to B over 2.7 s, B alone until it has 15 s left,
    // fade to C, C to its end 20 s after it started.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! testAccess (*main).automixActive; }, 20000));
    EXPECT_EQ (testAccess (*main).automixIndex, 2);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! engine.deck1.playing.load() && ! engine.deck2.playing.load(); }, 25000))
        << "the last track plays to its end";
    runMessageLoopFor (300);
    juce::File stopped;
    engine.toggleRecording (stopped);
    main.reset();

    testaudio::WavContents wav;
    ASSERT_TRUE (testaudio::readWav (take, wav));
    ASSERT_GT (wav.frames, (juce::int64) (wav.sampleRate * 25.0));

    // Which tones sound in each quarter second of the take.
    const int window = (int) (wav.sampleRate / 4.0);
    std::vector<int> dominant;
    int bothAudible = 0;
    for (juce::int64 start = 0; start + window <= wav.frames; start += window)
    {
        const float* data = wav.audio.getReadPointer (0, (int) start);
        double level[3];
        for (int i = 0; i < 3; ++i)
            level[i] = measure::levelAtFrequencyDb (data, (size_t) window, wav.sampleRate, tones[i]);
        const int loudest = (int) (std::max_element (level, level + 3) - level);
        if (level[loudest] < -30.0)
            continue;
        int audible = 0;
        for (double l : level)
            audible += l > level[loudest] - 15.0 ? 1 : 0;
        bothAudible += audible >= 2 ? 1 : 0;
        if (dominant.empty() || dominant.back() != loudest)
        {
            dominant.push_back (loudest);
        }
    }
    EXPECT_EQ (dominant, (std::vector<int> { 0, 1, 2 })) << "each track in queue order, none twice";
    EXPECT_GE (bothAudible, 6) << "two crossfades of about 2.7 s where both tracks sound";
    EXPECT_LE (bothAudible, 40) << "and only there (a late timer on a busy machine stretches a fade)";
}
