/*
 * Drives the tempo detector end to end on synthetic audio. Click trains and kick tracks built by
 * the fixtures go through an in-memory reader into detectBpm. The result's whole BPM, beat period,
 * first-beat offset, grid phase and grid period are checked against how the audio was built.
 * Several cases also run reference::detectBpm on the same audio and require identical values. The
 * fallback result is expected from silence, too-short files, a beat on the second channel only, a
 * null reader and a zero sample rate.
 */
#include "engine/analysis/BeatAnalysis.h"
#include "engine/analysis/TrackAnalysis.h"

#include "engine/analysis/AnalysisFixtures.h"
#include "engine/analysis/AnalysisReference.h"

#include <gtest/gtest.h>

namespace
{
    // Sample rate in Hz, click spacing in seconds, and the BPM the detector must report once the
    // tempo is folded into 70 to 180.
    struct ClickCase { double rate; double period; double expectedBpm; };

    // Puts one channel in a reader at the given rate and runs the detector; the reader exists only
    // for this call.
    BeatAnalysis analyseMono (const std::vector<float>& samples, double rate)
    {
        fixtures::MemoryReader reader ({ samples }, rate);
        return detectBpm (&reader);
    }

    // The values the detector returns when it measures nothing, compared exactly, so changing them
    // means changing this helper and TheDefaultGridPhaseIsZero too.
    void expectDefault (const BeatAnalysis& b)
    {
        EXPECT_EQ (b.bpm, 124.0);
        EXPECT_EQ (b.firstBeatOffset, 0.0);
        EXPECT_EQ (b.beatPeriod, 0.4838);
        EXPECT_FALSE (b.measured);
    }
}

TEST (BeatAnalysis, ClickTrainsReadBackTheirTempoFoldedInto70To180)
{
    // Periods outside the range fold by octaves: a 1.0 s period is 60 BPM and doubles to 120, and
    // 0.3 s is 200 BPM and halves to 100; 72 at 22.05 kHz tests a lower rate near the bottom of
    // the range.
    const ClickCase cases[] {
        { 44100.0, 0.5, 120.0 },  { 48000.0, 0.5, 120.0 },
        { 44100.0, 0.4, 150.0 },  { 44100.0, 60.0 / 128.0, 128.0 },
        { 48000.0, 60.0 / 174.0, 174.0 }, { 44100.0, 60.0 / 95.0, 95.0 },
        { 44100.0, 1.0, 120.0 },  // 60 BPM doubles
        { 44100.0, 0.3, 100.0 },  // 200 BPM halves
        { 22050.0, 60.0 / 72.0, 72.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, period " << c.period);
        const auto samples = fixtures::clickTrain (c.rate, 20.0, c.period);
        const auto result = analyseMono (samples, c.rate);
        EXPECT_EQ (result.bpm, c.expectedBpm);
        EXPECT_TRUE (result.measured);
        // The period follows from the whole BPM, e.g. 120 gives exactly 0.5 s.
        EXPECT_DOUBLE_EQ (result.beatPeriod, 60.0 / c.expectedBpm);
        EXPECT_GE (result.firstBeatOffset, 0.0);
        EXPECT_LT (result.firstBeatOffset, result.beatPeriod);

        // A new reader, because the one used for the first run ended with analyseMono; the
        // reference must give exactly the same tempo and offset.
        fixtures::MemoryReader reader ({ samples }, c.rate);
        const auto plain = reference::detectBpm (&reader);
        EXPECT_EQ (result.bpm, plain.bpm);
        EXPECT_EQ (result.firstBeatOffset, plain.firstBeatOffset);
    }
}

TEST (BeatAnalysis, FirstBeatOffsetIsTheFirstOnsetModuloOneBeat)
{
    // Clicks from 0.3 s every 0.5 s: the first onset comes a fixed lag after the
    // click (the smoothing window), identical for every click.
    const double rate = 44100.0;
    const auto early = analyseMono (fixtures::clickTrain (rate, 20.0, 0.5, 0.8f, 0.05), rate);
    const auto late = analyseMono (fixtures::clickTrain (rate, 20.0, 0.5, 0.8f, 0.30), rate);
    ASSERT_EQ (early.bpm, 120.0);
    ASSERT_EQ (late.bpm, 120.0);
    // Both runs have the same smoothing lag, so it cancels, and the offsets differ by the 0.25 s
    // shift of the first click, within 2 ms.
    EXPECT_NEAR (late.firstBeatOffset - early.firstBeatOffset, 0.25, 0.002);
}

TEST (BeatAnalysis, OnlyTheFirstMinuteCounts)
{
    const double rate = 8000.0;
    // 61 s at 120 BPM, then 60 s at 150 BPM; the faster half starts after the first minute, so 120
    // shows it was ignored.
    auto samples = fixtures::clickTrain (rate, 61.0, 0.5);
    const auto after = fixtures::clickTrain (rate, 60.0, 0.4);
    samples.insert (samples.end(), after.begin(), after.end());
    EXPECT_EQ (analyseMono (samples, rate).bpm, 120.0);
}

TEST (BeatAnalysis, EqualVotesGoToTheLowerTempo)
{
    // Clicks at 1.0, 1.5 and 1.9 s: one vote each for 120 (0.5 s), 150 (0.4 s)
    // and 133 (0.9 s as two beats). The lowest of the tied tempi wins.
    const double rate = 44100.0;
    // Six seconds of faint noise, within ±1e-4, so the file is never exactly silent.
    std::vector<float> samples ((size_t) (rate * 6.0), 0.0f);
    juce::Random random (3);
    for (auto& s : samples)
        s = (random.nextFloat() - 0.5f) * 2.0e-4f;
    // Each click is a 0.3 s burst of alternating ±0.8 decaying with a 15 ms time constant; onsets
    // at 1.0, 1.5 and 1.9 s give intervals of 0.5, 0.4 and 0.9 s.
    for (double t : { 1.0, 1.5, 1.9 })
        for (size_t j = 0; j < (size_t) (rate * 0.3); ++j)
            samples[(size_t) (t * rate) + j] += (j % 2 == 0 ? 0.8f : -0.8f) * (float) std::exp (-(double) j / (rate * 0.015));

    EXPECT_EQ (analyseMono (samples, rate).bpm, 120.0);
}

TEST (BeatAnalysis, SilenceShortFilesAndARightOnlyBeatGiveTheDefault)
{
    const double rate = 44100.0;
    expectDefault (analyseMono (std::vector<float> ((size_t) (rate * 10.0), 0.0f), rate));

    // 100 envelope points (11 samples each at 44.1 kHz) are too few to read at all; 101 are read.
    fixtures::MemoryReader hundred ({ fixtures::clickTrain (rate, (100 * 11 + 10) / rate, 0.005) }, rate);
    // 1110 samples make only 100 whole hops of 11, which is too short, so the detector never reads
    // the file.
    expectDefault (detectBpm (&hundred));
    EXPECT_EQ (hundred.reads, 0);
    // 1111 samples make 101 points: the file is read but still gives the fallback.
    fixtures::MemoryReader hundredAndOne ({ fixtures::clickTrain (rate, (101 * 11) / rate, 0.005) }, rate);
    expectDefault (detectBpm (&hundredAndOne));
    EXPECT_GT (hundredAndOne.reads, 0);

    const auto clicks = fixtures::clickTrain (rate, 20.0, 0.5);
    std::vector<float> silence (clicks.size(), 0.0f);
    // Beats on the second channel only give the fallback, and on the first channel only give 120,
    // so only the first channel decides the tempo.
    fixtures::MemoryReader rightOnly ({ silence, clicks }, rate);
    expectDefault (detectBpm (&rightOnly));

    fixtures::MemoryReader leftOnly ({ clicks, silence }, rate);
    EXPECT_EQ (detectBpm (&leftOnly).bpm, 120.0);

    // A null reader and a zero sample rate both give the fallback without a crash.
    expectDefault (detectBpm (nullptr));
    fixtures::MemoryReader noRate ({ clicks }, 0.0);
    expectDefault (detectBpm (&noRate));
}

TEST (BeatAnalysis, GridPhaseIsWhereTheBeatsBeginWhateverComesFirst)
{
    // Kick tracks (and one click track) with their beats at a known place:
    // whatever sounds before or around the beats, the grid phase is the
    // first kick's attack modulo one beat, within a millisecond.
    struct GridCase
    {
        const char* name;
        double rate;
        fixtures::BeatTrack track;
        bool clicks = false;
    };
    // Builds a kick-track description from tempo, downbeat time in seconds, intro bars, bed level
    // and pick-up flag; every other field keeps its default.
    auto track = [] (double bpm, double downbeat, int introBars = 0, float bed = 0.0f, bool pickUp = false)
    {
        fixtures::BeatTrack t;
        t.bpm = bpm;
        t.downbeat = downbeat;
        t.introBars = introBars;
        t.bedLevel = bed;
        t.pickUp = pickUp;
        return t;
    };
    const GridCase cases[] {
        { "kick 120", 44100.0, track (120.0, 0.05) },
        { "kick 128, lead-in 0.123 s", 44100.0, track (128.0, 0.123) },
        { "kick 128, lead-in half a beat", 44100.0, track (128.0, 0.5 * 60.0 / 128.0) },
        { "kick 95, lead-in 0.31 s, 48 kHz", 48000.0, track (95.0, 0.31) },
        { "kick 174, lead-in 0.2 s", 44100.0, track (174.0, 0.2) },
        { "pad intro 8 bars, 120", 44100.0, track (120.0, 0.05, 8) },
        { "pad intro 8 bars, 128, lead-in 0.123 s", 44100.0, track (128.0, 0.123, 8) },
        { "pad intro 16 bars, 128, 48 kHz", 48000.0, track (128.0, 0.3, 16) },
        { "bed 0.1, lead-in 0.123 s", 44100.0, track (128.0, 0.123, 0, 0.1f) },
        { "bed 0.2, lead-in 0.123 s", 44100.0, track (128.0, 0.123, 0, 0.2f) },
        { "bed 0.2, 120", 44100.0, track (120.0, 0.05, 0, 0.2f) },
        { "pick-up note, 128", 44100.0, track (128.0, 1.0, 0, 0.0f, true) },
        { "pick-up note, 120, bed 0.1", 44100.0, track (120.0, 1.0, 0, 0.1f, true) },
        { "clicks 120, lead-in 0.123 s", 44100.0, track (120.0, 0.123), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The click case uses 40 s of clicks one beat apart, starting at the downbeat.
        const auto samples = c.clicks ? fixtures::clickTrain (c.rate, 40.0, c.track.beat(), 0.8f, c.track.downbeat)
                                      : fixtures::beatTrack (c.rate, c.track);
        const auto result = analyseMono (samples, c.rate);
        // A wrong tempo ends the whole test at this point, since the phase cannot be compared
        // against the wrong beat.
        ASSERT_EQ (result.bpm, c.track.bpm);

        const double beat = c.track.beat();
        // The first kick's time, rounded to the nearest sample, taken modulo one beat: at 128 BPM
        // with a 0.123 s lead-in, 5424.3 samples round to 5424, giving about 0.122993 s.
        const double truth = std::fmod (std::round (c.track.firstKick() * c.rate) / c.rate, beat);
        // Wraps the difference to within half a beat of zero: at a 0.46875 s beat, a phase of
        // 0.468 against a truth of 0.001 gives 0.467, which becomes -0.00175 s.
        double error = std::fmod (result.gridPhase - truth, beat);
        if (error > 0.5 * beat)   error -= beat;
        if (error < -0.5 * beat)  error += beat;
        EXPECT_GE (result.gridPhase, 0.0);
        EXPECT_LT (result.gridPhase, beat);
        EXPECT_LT (std::abs (error) * 1000.0, 1.0) << "ms from the first kick's attack";
        // Records the error in milliseconds to three decimals, named after the case.
        testing::Test::RecordProperty (c.name, juce::String (error * 1000.0, 3).toStdString());
    }
}

TEST (BeatAnalysis, TheGridHoldsAtWholeAndFractionalTempi)
{
    // Kick tracks at whole and fractional tempi, with whatever comes before
    // or around the beats. The whole BPM stays the whole number nearest the
    // votes; the grid's period is the track's own beat, close enough that
    // the grid still lies on the beats minutes in, and its phase is the
    // first kick's attack modulo that beat.
    struct GridCase
    {
        const char* name;
        double rate;
        double bpm;
        int introBars = 0;
        float bed = 0.0f;
        bool pickUp = false;
        // Unless a case sets them, beats start 0.123 s in and the track lasts 65 s.
        double downbeat = 0.123;
        double seconds = 65.0;
    };
    const GridCase cases[] {
        { "120", 44100.0, 120.0 },
        { "128", 44100.0, 128.0 },
        { "123.5", 44100.0, 123.5 },
        { "133.333", 44100.0, 400.0 / 3.0 },
        { "99.8", 44100.0, 99.8 },
        { "87.5", 44100.0, 87.5 },
        { "145.5", 44100.0, 145.5 },
        { "100.3", 44100.0, 100.3 },
        { "128.4, 48 kHz", 48000.0, 128.4 },
        { "123.5, pad intro 8 bars", 44100.0, 123.5, 8 },
        { "133.333, pad intro 8 bars", 44100.0, 400.0 / 3.0, 8 },
        { "99.8, pad intro 16 bars, 48 kHz", 48000.0, 99.8, 16 },
        { "87.5, pad intro 8 bars", 44100.0, 87.5, 8 },
        { "145.5, pad intro 8 bars", 44100.0, 145.5, 8 },
        { "120, pad intro 8 bars", 44100.0, 120.0, 8 },
        { "123.5, bed 0.2", 44100.0, 123.5, 0, 0.2f },
        { "100.3, pick-up note, bed 0.1", 44100.0, 100.3, 0, 0.1f, true, 1.0 },
        { "133.333, 25 s of beats", 44100.0, 400.0 / 3.0, 0, 0.0f, false, 0.3, 25.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fixtures::BeatTrack track;
        track.bpm = c.bpm;
        track.downbeat = c.downbeat;
        track.introBars = c.introBars;
        track.bedLevel = c.bed;
        track.pickUp = c.pickUp;
        track.seconds = c.seconds;
        const auto result = analyseMono (fixtures::beatTrack (c.rate, track), c.rate);

        // The whole BPM may differ from a fractional tempo by up to 1, but it must be an integer,
        // and beatPeriod follows from it; the exact tempo is carried by gridPeriod.
        EXPECT_LE (std::abs (result.bpm - c.bpm), 1.0);
        EXPECT_EQ (result.bpm, std::round (result.bpm));
        EXPECT_DOUBLE_EQ (result.beatPeriod, 60.0 / result.bpm);

        const double beat = track.beat();
        const double truth = std::fmod (std::round (track.firstKick() * c.rate) / c.rate, beat);
        double phaseError = result.gridPhase - truth;
        if (phaseError > 0.5 * beat)   phaseError -= beat;
        if (phaseError < -0.5 * beat)  phaseError += beat;
        // Where the grid puts the beat nearest 150 s against where it is.
        const double at150 = phaseError + std::round (150.0 / beat) * (result.gridPeriod - beat);

        EXPECT_GE (result.gridPhase, 0.0);
        // The phase is bounded by the grid's own period, not by the whole-BPM beat.
        EXPECT_LT (result.gridPhase, result.gridPeriod);
        EXPECT_LT (std::abs (phaseError) * 1000.0, 1.0) << "ms from the first kick's attack";
        // The 150 s error adds the period error over the number of beats up to 150 s: at 123.5 BPM
        // that is 309 beats, so each microsecond of period error adds about 0.31 ms, and the limit
        // allows under 5 µs.
        EXPECT_LT (std::abs (at150) * 1000.0, 1.5) << "ms from the beat at 150 s";
        testing::Test::RecordProperty (c.name, (juce::String (c.bpm, 3) + " BPM: whole " + juce::String (result.bpm, 0)
                                                + ", period error " + juce::String ((result.gridPeriod - beat) * 1.0e6, 3) + " us ("
                                                + juce::String (60.0 / result.gridPeriod - c.bpm, 5) + " BPM), phase error "
                                                + juce::String (phaseError * 1000.0, 3) + " ms, at 150 s "
                                                + juce::String (at150 * 1000.0, 3) + " ms").toStdString());
    }
}

TEST (BeatAnalysis, TheDefaultGridPhaseIsZero)
{
    // Five seconds of silence gives a zero phase and a period of 60/124 s, and a
    // default-constructed result also starts with a zero phase.
    const auto silence = analyseMono (std::vector<float> (44100 * 5, 0.0f), 44100.0);
    EXPECT_EQ (silence.gridPhase, 0.0);
    EXPECT_DOUBLE_EQ (silence.gridPeriod, 60.0 / 124.0);
    EXPECT_EQ (BeatAnalysis().gridPhase, 0.0);
}
