// Phase alignment by each deck's beat grid: two click tracks of different
// tempo, each with its own lead-in before the first beat, land on the same
// beat after the crossfader leaves the left zone, key lock on and off.
#include "engine/AudioEngine.h"
#include "engine/analysis/AnalysisFixtures.h"
#include "support/FakeDevice.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

namespace
{
    juce::File clickTrack (double bpm, double leadIn)
    {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("grid_" + juce::String (bpm, 1) + "_" + juce::String (leadIn, 4) + ".wav");
        if (! file.existsAsFile())
        {
            const auto clicks = fixtures::clickTrain (44100.0, 40.0, 60.0 / bpm, 0.8f, leadIn);
            fixtures::writeAudioFile (file, { clicks, clicks }, 44100.0);
        }
        return file;
    }

    // Click onsets (seconds of output) of one output channel.
    std::vector<double> onsets (const std::vector<float>& v)
    {
        const double threshold = 0.3 * measure::peak (v);
        std::vector<double> at;
        for (size_t i = 0; i < v.size(); ++i)
            if (std::abs (v[i]) > threshold && (at.empty() || (double) i - at.back() > 0.2 * 48000.0))
                at.push_back ((double) i);
        return at;
    }
}

struct GridCase
{
    const char* name;
    double leadIn1, leadIn2;
    bool keyLock;
};

class AudioEngineBeatGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P (AudioEngineBeatGrid, LeadInsOfEitherTrackDoNotMoveTheBeat)
{
    // 120 and 128 BPM, deck 1 alone on the cue pair and deck 2 alone on the
    // master pair.
    const auto& c = GetParam();
    AudioEngine e;
    e.streamingThread.startThread();
    ASSERT_TRUE (e.deck1.loadFile (clickTrack (120.0, c.leadIn1)));
    ASSERT_TRUE (e.deck2.loadFile (clickTrack (128.0, c.leadIn2)));
    ASSERT_NEAR (e.deck1.baseBpm.load(), 120.0, 0.01);
    ASSERT_NEAR (e.deck2.baseBpm.load(), 128.0, 0.01);

    FakeDevice device (4, 512, 48000.0);
    e.audioDeviceAboutToStart (&device);
    e.mixer.channel1.cue = true;
    e.mixer.channel1.volume = 0.0f;
    e.masterOutputPair = 0;
    e.cueOutputPair = 1;
    for (auto* d : { &e.deck1, &e.deck2 })
    {
        d->keyLock = c.keyLock;
        d->play();
    }
    e.deck1.setPosition (10.10);
    e.deck2.setPosition (20.42);
    e.setTempoBlendEnabled (true);
    e.setCrossfader (-1.0f);

    std::vector<float> cue, master;
    auto play = [&] (double seconds)
    {
        const int total = (int) (seconds * 48000.0);
        std::vector<std::vector<float>> outs (4, std::vector<float> (512));
        float* ptrs[4] = { outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data() };
        juce::AudioIODeviceCallbackContext context {};
        for (int done = 0; done < total; done += 512)
        {
            e.deck1.waitForReadAhead (4096, 5000);
            e.deck2.waitForReadAhead (4096, 5000);
            e.audioDeviceIOCallbackWithContext (nullptr, 0, ptrs, 4, 512, context);
            master.insert (master.end(), outs[0].begin(), outs[0].end());
            cue.insert (cue.end(), outs[2].begin(), outs[2].end());
        }
    };
    play (0.5);
    e.setCrossfader (-0.5f);
    // A key-locked follower is heard at its new place once its stretcher's
    // delay has passed.
    play (0.5);
    master.clear();
    cue.clear();
    play (4.0);
    ASSERT_NEAR (e.deck1.currentBpm.load(), 122.0, 0.01);
    ASSERT_NEAR (e.deck2.currentBpm.load(), 122.0, 0.01);

    const auto one = onsets (cue), two = onsets (master);
    ASSERT_GE (one.size(), 6u);
    ASSERT_GE (two.size(), 6u);
    for (double t : one)
    {
        double nearest = 1e9;
        for (double u : two)
            nearest = std::abs (u - t) < std::abs (nearest) ? u - t : nearest;
        EXPECT_LT (std::abs (nearest) / 48.0, 1.0) << "ms between the decks' clicks at " << t / 48000.0 << " s";
    }
    e.audioDeviceStopped();
    e.stop();
}

INSTANTIATE_TEST_SUITE_P (LeadIns, AudioEngineBeatGrid, ::testing::Values (
    GridCase { "NoLeadInKeyLock", 0.0, 0.0, true },
    GridCase { "NoLeadInVarispeed", 0.0, 0.0, false },
    GridCase { "SecondTrackLeadInKeyLock", 0.0, 0.123, true },
    GridCase { "SecondTrackLeadInVarispeed", 0.0, 0.123, false },
    GridCase { "FirstTrackLeadInKeyLock", 0.123, 0.0, true },
    GridCase { "HalfABeatLeadInKeyLock", 0.0, 0.5 * 60.0 / 128.0, true },
    GridCase { "HalfABeatLeadInVarispeed", 0.0, 0.5 * 60.0 / 128.0, false },
    GridCase { "BothLeadInsVarispeed", 0.25, 0.123, false }),
    [] (const auto& info) { return std::string (info.param.name); });
