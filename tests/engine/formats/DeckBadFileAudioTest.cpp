#include "engine/formats/EngineAudioFormats.h"

#include "engine/formats/AudioFileFixtures.h"
#include "engine/playback/DeckTestSetup.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <random>

TEST (DeckBadFile, ALoadThatFailsLeavesTheDeckPlayingWhatItHad)
{
    DeckRig rig (48000.0, 512);
    rig.formats.clearFormats();
    registerEngineAudioFormats (rig.formats);

    // An AAC track of a steady 1 kHz tone, playing.
    const auto good = DeckRig::tempFile ("playing.m4a");
    ASSERT_TRUE (AudioFileFixtures::runFfmpeg ({ "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=30",
                                                 "-ac", "2", "-c:a", "aac", "-b:a", "192k", good.getFullPathName() }));
    ASSERT_TRUE (rig.loadAndPlay (good, false, 0.0, 0.5));
    const auto title = rig.deck.getTitle();
    const auto playingLevel = measure::rms (rig.render (4800).getReadPointer (0), 4800);
    ASSERT_GT (playingLevel, 0.01);

    juce::MemoryBlock goodBytes;
    ASSERT_TRUE (good.loadFileAsData (goodBytes));
    std::mt19937 random (99);
    juce::MemoryBlock noise (32768);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random();

    int refused = 0;
    for (auto extension : { ".m4a", ".mp4", ".aac", ".wma", ".wav", ".aiff", ".flac", ".ogg", ".mp3" })
    {
        const juce::MemoryBlock variants[] = { {}, noise, juce::MemoryBlock (goodBytes.getData(), 200) };

        for (const auto& bytes : variants)
        {
            const auto bad = DeckRig::tempFile (juce::String ("bad") + extension);
            ASSERT_TRUE (bad.replaceWithData (bytes.getData(), bytes.getSize()));
            if (std::unique_ptr<juce::AudioFormatReader> (rig.formats.createReaderFor (bad)) != nullptr)
                continue; // a file some reader accepts is not a failing load

            const double before = rig.deck.getCurrentPosition();
            EXPECT_FALSE (rig.deck.loadFile (bad)) << bad.getFileName();
            ++refused;

            EXPECT_TRUE (rig.deck.loaded.load());
            EXPECT_TRUE (rig.deck.playing.load());
            EXPECT_EQ (rig.deck.loadedFile, good);
            EXPECT_EQ (rig.deck.getTitle(), title);

            // The old track plays on from where it was, without a gap.
            const auto out = rig.render (4800);
            EXPECT_NEAR (rig.deck.getCurrentPosition() - before, 0.1, 0.01) << bad.getFileName();
            EXPECT_NEAR (measure::toneFrequency (out.getReadPointer (0), 4800, 48000.0), 1000.0, 5.0) << bad.getFileName();
            EXPECT_NEAR (measure::rms (out.getReadPointer (0), 4800), playingLevel, playingLevel * 0.1) << bad.getFileName();
        }
    }

    EXPECT_GE (refused, 20);
}
