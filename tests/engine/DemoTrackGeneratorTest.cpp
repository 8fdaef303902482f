/*
 * Checks the demo track generator through the files it writes. `createDemoTracks` must fill the
 * given list with the two expected paths. It must write 16-bit 44.1 kHz stereo WAVs with set
 * lengths and title/artist tags, produce identical bytes on every run, reuse files above 1000
 * bytes and rebuild smaller ones. `synthesiseDemoTrack` must return its target path even when
 * nothing can be written. A final test rebuilds a few samples by hand from the kick, bass, chord
 * and seeded noise formulas and compares them after soft clipping.
 */
#include "engine/DemoTrackGenerator.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>
#include <cmath>
#include <random>

namespace
{
    juce::File folderNamed (const juce::String& name)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }
}

TEST (DemoTrackGenerator, WritesBothTracksWithTheirLengthsAndTags)
{
    const auto folder = folderNamed ("dravik-test-audio").getChildFile ("nested");   // made with its parents
    // The list starts with a stale entry, so the size check of 2 shows the call replaces the
    // list's contents rather than appending to it.
    std::vector<juce::File> files { juce::File ("/stale") };
    createDemoTracks (folder, files);

    ASSERT_EQ (files.size(), 2u);
    EXPECT_EQ (files[0], folder.getChildFile ("Dravik_Latin_Tech_Groove.wav"));
    EXPECT_EQ (files[1], folder.getChildFile ("Sunset_Beach_House_Mix.wav"));

    struct Expected { juce::int64 frames; const char* title; const char* artist; };
    // Exact frame counts, so any change to a track's length fails here; 1344000 is 64 × (60/126) ×
    // 44100.
    const Expected expected[] = { { 1365677, "Dravik Latin Tech Groove", "Dravik" },
                                  { 1344000, "Sunset Beach House Mix", "Razi Vozezov" } };

    for (size_t t = 0; t < 2; ++t)
    {
        // Tags every failure in this loop with the file name, so a failure shows which of the two
        // tracks broke.
        SCOPED_TRACE (files[t].getFileName());
        testaudio::WavContents wav;
        ASSERT_TRUE (testaudio::readWav (files[t], wav));
        EXPECT_EQ (wav.frames, expected[t].frames);
        EXPECT_EQ (wav.sampleRate, 44100.0);
        EXPECT_EQ (wav.bitsPerSample, 16);
        EXPECT_EQ (wav.channels, 2);
        EXPECT_EQ (wav.metadata[juce::WavAudioFormat::riffInfoTitle], juce::String (expected[t].title));
        EXPECT_EQ (wav.metadata[juce::WavAudioFormat::riffInfoArtist], juce::String (expected[t].artist));

        // Drums, bass and chords are there, soft-clipped below full scale;
        // the hi-hat and chord make the right channel louder than the left.
        const auto rmsLeft = wav.audio.getRMSLevel (0, 0, (int) wav.frames);
        const auto rmsRight = wav.audio.getRMSLevel (1, 0, (int) wav.frames);
        EXPECT_GT (rmsLeft, 0.05f);
        EXPECT_GT (rmsRight, rmsLeft);
        // A peak below 1.0 shows the mix is soft-clipped rather than hard-limited at full scale.
        EXPECT_LT (wav.audio.getMagnitude (0, (int) wav.frames), 1.0f);
    }

    // Differing bytes show the two tracks are not the same audio written under two names.
    EXPECT_NE (bytesOf (files[0]), bytesOf (files[1]));
}

TEST (DemoTrackGenerator, TheSameTrackTwiceGivesIdenticalBytes)
{
    std::vector<juce::File> first, second;
    createDemoTracks (folderNamed ("demo-a"), first);
    createDemoTracks (folderNamed ("demo-b"), second);

    ASSERT_EQ (first.size(), 2u);
    ASSERT_EQ (second.size(), 2u);
    for (size_t t = 0; t < 2; ++t)
    {
        const auto bytes = bytesOf (first[t]);
        // 1344000 frames × 2 channels × 2 bytes is 5376000 bytes of samples alone, so a full track
        // must exceed this bound.
        EXPECT_GT (bytes.getSize(), 5000000u);
        // Two folders and separate runs must give byte-identical files, which needs every noise
        // source seeded the same way on each run.
        EXPECT_TRUE (bytes == bytesOf (second[t])) << first[t].getFileName();
    }
}

TEST (DemoTrackGenerator, ExistingFilesAreReusedAndTinyOnesReplaced)
{
    const auto folder = folderNamed ("demo-existing");
    folder.createDirectory();

    // More than 1000 bytes: kept as it is, whatever it holds.
    const auto kept = folder.getChildFile ("Dravik_Latin_Tech_Groove.wav");
    const juce::String keptText = juce::String::repeatedString ("x", 1001);
    // 1001 characters is just over the 1000-byte limit, so the generator must leave this file
    // untouched even though it is not a WAV.
    ASSERT_TRUE (kept.replaceWithText (keptText));

    // 1000 bytes or less: synthesised again, none of the old bytes remain.
    const auto tiny = folder.getChildFile ("Sunset_Beach_House_Mix.wav");
    // Exactly 1000 bytes is the boundary case that counts as too small.
    ASSERT_TRUE (tiny.replaceWithText (juce::String::repeatedString ("y", 1000)));

    std::vector<juce::File> files;
    createDemoTracks (folder, files);

    ASSERT_EQ (files.size(), 2u);
    EXPECT_EQ (kept.loadFileAsString(), keptText);

    testaudio::WavContents wav;
    ASSERT_TRUE (testaudio::readWav (tiny, wav));
    EXPECT_EQ (wav.frames, 1344000);
    // The rebuilt file must match a fresh synthesis in another folder byte for byte, so nothing of
    // the old content leaks in.
    EXPECT_EQ (bytesOf (tiny), bytesOf (synthesiseDemoTrack (folderNamed ("demo-fresh"), "Sunset_Beach_House_Mix.wav",
                                                            "Sunset Beach House Mix", "Razi Vozezov", 126.0, 16, "house")));
}

TEST (DemoTrackGenerator, AnUnwritableFolderLeavesNoFile)
{
    const auto blocker = folderNamed ("not-a-folder");
    // A plain file sits where the folder should be, so the folder cannot be created and no child
    // file can be written under it.
    ASSERT_TRUE (blocker.replaceWithText ("a file where the folder should be"));
    const auto file = synthesiseDemoTrack (blocker, "Demo.wav", "Demo", "Dravik", 120.0, 1, "house");
    EXPECT_EQ (file, blocker.getChildFile ("Demo.wav"));
    EXPECT_FALSE (file.exists());
}

TEST (DemoTrackGenerator, VoicesAndNoiseOrderAtChosenSamples)
{
    // A few samples of the latin track worked out by hand: beat 0's kick,
    // bass (110 Hz) and chord; beat 0's off-beat hi-hat (noise draw 0); and
    // beat 1's clap, whose noise comes after the 3528 draws of each of the
    // hi-hats of beats 0 and 1 (draw 7056).
    const auto file = synthesiseDemoTrack (folderNamed ("demo-voices"), "latin.wav", "t", "a", 124.0, 16, "latin");
    testaudio::WavContents wav;
    ASSERT_TRUE (testaudio::readWav (file, wav));

    const double pi2 = juce::MathConstants<double>::twoPi, beat = 60.0 / 124.0;
    // The kick's pitch falls from 170 Hz toward 40 Hz as the exponential decays.
    auto kick = [=] (double t) { return std::sin (pi2 * (40.0 + 130.0 * std::exp (-28.0 * t)) * t) * std::exp (-14.0 * t) * 0.75; };
    auto bass = [=] (double t) { return (std::sin (pi2 * 220.0 * t) * 0.3 + std::sin (pi2 * 110.0 * t)) * std::exp (-6.0 * t) * 0.3; };
    auto chord = [=] (double t)
    {
        return (std::sin (pi2 * 261.6 * t) + std::sin (pi2 * 329.6 * t) + std::sin (pi2 * 392.0 * t)) * 0.12 * std::exp (-3.5 * t);
    };

    // Reproduces the generator's noise: seed 1337, top 24 bits of each 32-bit draw scaled into
    // [-1, 1).
    std::mt19937 random (1337);
    std::vector<double> noise;
    for (int i = 0; i <= 7056; ++i)
        noise.push_back (((double) (random() >> 8) / 16777216.0) * 2.0 - 1.0);

    // Frame positions are truncated to whole frames; at 124 BPM a beat is 21338.7 frames, so beat1
    // is 21338 and the off-beat hat is at 10669.
    const int hat = (int) (0.5 * beat * 44100.0), beat1 = (int) (beat * 44100.0);
    // The probe times come from the truncated frames rather than exact beat times, to match what
    // the generator evaluates.
    const double tHat = hat / 44100.0, tBeat1 = beat1 / 44100.0;

    struct Probe { int frame; double left, right; };
    // Left and right differ only by the chord (0.9 / 1.1) and hat (0.8 / 1.2) pan gains. The
    // beat-1 probe has no kick or bass terms.
    const Probe probes[] = {
        { 100, kick (100 / 44100.0) + bass (100 / 44100.0) + chord (100 / 44100.0) * 0.9,
               kick (100 / 44100.0) + bass (100 / 44100.0) + chord (100 / 44100.0) * 1.1 },
        { hat, kick (tHat) + noise[0] * 0.35 * 0.8 + bass (tHat) + chord (tHat) * 0.9,
               kick (tHat) + noise[0] * 0.35 * 1.2 + bass (tHat) + chord (tHat) * 1.1 },
        { beat1, noise[7056] * 0.4 + chord (tBeat1) * 0.9,
                 noise[7056] * 0.4 + chord (tBeat1) * 1.1 },
    };

    for (const auto& p : probes)
    {
        // The generator soft-clips through tanh; 1/16384 allows two steps of 16-bit quantisation
        // (each 1/32768).
        EXPECT_NEAR (wav.audio.getSample (0, p.frame), std::tanh (p.left), 1.0 / 16384.0) << "frame " << p.frame;
        EXPECT_NEAR (wav.audio.getSample (1, p.frame), std::tanh (p.right), 1.0 / 16384.0) << "frame " << p.frame;
    }
}
