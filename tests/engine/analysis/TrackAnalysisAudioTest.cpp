#include "engine/analysis/TrackAnalysis.h"

#include "engine/analysis/AnalysisFixtures.h"
#include "engine/analysis/AnalysisReference.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    void expectSame (const TrackAnalysis& a, const BeatAnalysis& beat, const KeyAnalysis& key, const WaveformOverview& overview)
    {
        EXPECT_EQ (a.beat.bpm, beat.bpm);
        EXPECT_EQ (a.beat.firstBeatOffset, beat.firstBeatOffset);
        EXPECT_EQ (a.beat.beatPeriod, beat.beatPeriod);
        EXPECT_EQ (a.beat.measured, beat.bpm != 124.0 || beat.beatPeriod != 0.4838);
        EXPECT_EQ (a.keyResult.display, key.display);
        EXPECT_EQ (a.keyResult.keyIndex, key.keyIndex);
        EXPECT_EQ (a.keyResult.isMinor, key.isMinor);
        EXPECT_EQ (a.keyResult.confidence, key.confidence);
        EXPECT_EQ (a.keyResult.tuningCents, key.tuningCents);
        EXPECT_EQ (a.waveform.peak, overview.peak);
        EXPECT_EQ (a.waveform.body, overview.body);
        EXPECT_EQ (a.waveform.transient, overview.transient);
    }

    void expectDefaults (const TrackAnalysis& a)
    {
        EXPECT_EQ (a.beat.bpm, 124.0);
        EXPECT_EQ (a.beat.beatPeriod, 0.4838);
        EXPECT_EQ (a.keyResult.display, juce::String ("--"));
        for (auto* curve : { &a.waveform.peak, &a.waveform.body, &a.waveform.transient })
        {
            ASSERT_EQ (curve->size(), 8000u);
            for (auto v : *curve)
                ASSERT_EQ (v, 0.0f);
        }
    }

    juce::File tempFile (const juce::String& name)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    }

    struct FileCase { const char* name; double rate; double seconds; int channels; int bits; };
}

TEST (TrackAnalysis, SinglePassEqualsThePlainAnalysesOnFiles)
{
    // The key window (60 s on a deck, 45 s in the library) sits in the middle of
    // a longer track, before the end of the tempo minute, and past it.
    const FileCase cases[] {
        { "stereo.wav", 44100.0, 75.0, 2, 16 },
        { "stereo.flac", 48000.0, 40.0, 2, 16 },
        { "mono24.wav", 22050.0, 150.0, 1, 24 },
        { "five.wav", 32000.0, 20.0, 5, 16 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = tempFile (c.name);
        ASSERT_TRUE (fixtures::writeAudioFile (file, fixtures::musicLike (c.rate, c.seconds, c.channels), c.rate, c.bits));
        auto reader = fixtures::openReader (file);
        ASSERT_NE (reader, nullptr);

        for (double window : { 60.0, 45.0 })
        {
            SCOPED_TRACE (window);
            const auto fused = TrackAnalysis::analyse (*reader, window);
            const auto beat = reference::detectBpm (reader.get());
            const auto key = reference::detectKey (reader.get(), window);
            expectSame (fused, beat, key, reference::buildWaveformOverview (reader.get()));
            EXPECT_EQ (fused.beat.bpm, 126.0);

            // The engine's single analyses and the library's tempo + key pass agree too.
            EXPECT_EQ (detectBpm (reader.get()).bpm, beat.bpm);
            EXPECT_EQ (detectBpm (reader.get()).gridPhase, fused.beat.gridPhase);
            EXPECT_EQ (detectKey (reader.get(), window).confidence, key.confidence);
            const auto library = TrackAnalysis::analyse (*reader, window, TrackAnalysis::tempo | TrackAnalysis::key);
            EXPECT_EQ (library.beat.firstBeatOffset, beat.firstBeatOffset);
            EXPECT_EQ (library.beat.gridPhase, fused.beat.gridPhase);
            EXPECT_EQ (library.keyResult.confidence, key.confidence);
            EXPECT_EQ (library.waveform.peak, std::vector<float> (8000, 0.0f));
        }
    }
}

TEST (TrackAnalysis, TheFileIsReadOnceInOrder)
{
    const double rate = 16000.0;
    fixtures::MemoryReader reader (fixtures::musicLike (rate, 150.0, 2), rate);
    const auto fused = TrackAnalysis::analyse (reader, 60.0);

    ASSERT_FALSE (reader.readStarts.empty());
    EXPECT_EQ (reader.readStarts.front(), 0);
    EXPECT_EQ (reader.readEnds.back(), reader.lengthInSamples);
    for (size_t i = 1; i < reader.readStarts.size(); ++i)
        ASSERT_EQ (reader.readStarts[i], reader.readEnds[i - 1]) << "read " << i;

    // Without the overview, only the first minute and the key window are read:
    // 0 ... 60 s, then 45 ... 105 s, each sample once.
    fixtures::MemoryReader library (fixtures::musicLike (rate, 150.0, 2), rate);
    const auto partial = TrackAnalysis::analyse (library, 60.0, TrackAnalysis::tempo | TrackAnalysis::key);
    juce::int64 total = 0;
    for (size_t i = 0; i < library.readStarts.size(); ++i)
    {
        total += library.readEnds[i] - library.readStarts[i];
        if (i > 0)
        {
            ASSERT_GE (library.readStarts[i], library.readEnds[i - 1]);
        }
    }
    EXPECT_EQ (total, (juce::int64) (105 * rate));
    EXPECT_EQ (partial.beat.bpm, fused.beat.bpm);
    EXPECT_EQ (partial.keyResult.confidence, fused.keyResult.confidence);
}

TEST (TrackAnalysis, TruncatedAndUnreadableFilesGiveTheDefaults)
{
    const double rate = 44100.0;
    const auto file = tempFile ("cut.wav");
    ASSERT_TRUE (fixtures::writeAudioFile (file, fixtures::musicLike (rate, 30.0, 2), rate));

    // Header only: the header claims 30 s, the file holds none of it.
    juce::MemoryBlock whole;
    ASSERT_TRUE (file.loadFileAsData (whole));
    const auto* bytes = static_cast<const char*> (whole.getData());
    const char tag[] = "data";
    const auto dataChunk = std::search (bytes, bytes + whole.getSize(), tag, tag + 4) - bytes;
    ASSERT_GT (dataChunk, 0);
    const auto headerOnly = tempFile ("header-only.wav");
    ASSERT_TRUE (headerOnly.replaceWithData (whole.getData(), (size_t) dataChunk + 8));
    auto reader = fixtures::openReader (headerOnly);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 0);
    expectDefaults (TrackAnalysis::analyse (*reader));
    EXPECT_EQ (detectBpm (reader.get()).bpm, 124.0);
    EXPECT_EQ (detectKey (reader.get(), 45.0).display, juce::String ("--"));

    // Cut in the middle: the track is what is there, and it is analysed.
    const auto half = tempFile ("half.wav");
    ASSERT_TRUE (half.replaceWithData (whole.getData(), whole.getSize() / 2));
    reader = fixtures::openReader (half);
    ASSERT_NE (reader, nullptr);
    EXPECT_NEAR ((double) reader->lengthInSamples / rate, 15.0, 0.01);
    const auto cut = TrackAnalysis::analyse (*reader);
    EXPECT_EQ (cut.beat.bpm, reference::detectBpm (reader.get()).bpm);
    EXPECT_EQ (cut.keyResult.display, reference::detectKey (reader.get(), 60.0).display);
    EXPECT_GT (cut.waveform.peak[100], 0.0f);
    EXPECT_GT (cut.waveform.peak[7999], 0.0f);

    // Not audio at all: no reader, and the analyses of a missing reader are the defaults.
    const auto junk = tempFile ("junk.wav");
    ASSERT_TRUE (junk.replaceWithText (juce::String::repeatedString ("not audio ", 1000)));
    EXPECT_EQ (fixtures::openReader (junk), nullptr);
    EXPECT_EQ (detectBpm (nullptr).bpm, 124.0);
    EXPECT_EQ (detectKey (nullptr, 60.0).display, juce::String ("--"));
    EXPECT_EQ (buildWaveformOverview (nullptr).peak, std::vector<float> (8000, 0.0f));
}

TEST (TrackAnalysis, AReadErrorKeepsWhatWasGathered)
{
    const double rate = 22050.0;
    const auto music = fixtures::musicLike (rate, 30.0, 2);

    // Every read fails: defaults.
    fixtures::MemoryReader dead (music, rate, -1, 0);
    expectDefaults (TrackAnalysis::analyse (dead));

    // Failing from 20 s on: the overview holds the first two thirds, the rest stays zero.
    fixtures::MemoryReader failing (music, rate, -1, (juce::int64) (20 * rate));
    const auto partial = TrackAnalysis::analyse (failing);
    EXPECT_EQ (partial.waveform.peak, reference::buildWaveformOverview (&failing).peak);
    EXPECT_GT (partial.waveform.peak[100], 0.0f);
    EXPECT_EQ (partial.waveform.peak[7999], 0.0f);

    // The tempo sees the blocks read before the failing one, then silence.
    const auto lastGoodRead = failing.readEnds.back();
    fixtures::Channels before (music);
    for (auto& channel : before)
        channel.resize ((size_t) lastGoodRead);
    fixtures::MemoryReader gathered (before, rate, (juce::int64) music[0].size());
    EXPECT_EQ (partial.beat.firstBeatOffset, reference::detectBpm (&gathered).firstBeatOffset);
    EXPECT_EQ (partial.beat.bpm, reference::detectBpm (&gathered).bpm);

    // Failing inside the first seconds that the key's tuning pass needs: the
    // tuning and the chroma use the frames read before the failing block, as
    // plain frame-by-frame reads that fail from there on would.
    fixtures::MemoryReader early (music, rate, -1, (juce::int64) (5 * rate));
    const auto cut = TrackAnalysis::analyse (early);
    fixtures::MemoryReader failingThere (music, rate, -1, early.readEnds.back());
    const auto plainKey = reference::detectKey (&failingThere, 60.0);
    EXPECT_NE (cut.keyResult.display, juce::String ("--"));
    EXPECT_EQ (cut.keyResult.display, plainKey.display);
    EXPECT_EQ (cut.keyResult.confidence, plainKey.confidence);
    EXPECT_EQ (cut.keyResult.tuningCents, plainKey.tuningCents);
}

TEST (TrackAnalysis, AnAbsurdLengthIsBounded)
{
    // A header claiming 2^40 samples over one second of audio: the work stops at
    // the bound instead of decoding silence for days.
    const double rate = 8000.0;
    fixtures::MemoryReader liar (fixtures::musicLike (rate, 1.0, 1), rate, juce::int64 (1) << 40);
    const auto result = TrackAnalysis::analyse (liar, 60.0, TrackAnalysis::all);

    juce::int64 total = 0;
    for (size_t i = 0; i < liar.readStarts.size(); ++i)
        total += liar.readEnds[i] - liar.readStarts[i];
    EXPECT_LE (total, TrackAnalysis::maxAnalysedSamples + (juce::int64) (60 * rate));
    EXPECT_EQ (result.keyResult.display, juce::String ("--"));
    EXPECT_GT (result.waveform.peak[0], 0.0f);
}
