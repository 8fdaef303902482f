/*
 * Exercises the FFmpeg-backed media source on files made by the fixture encoder or by running
 * ffmpeg. It reads overlapping frame windows through a MediaFoundationAudioReader wrapped around
 * the source and counts decoder seeks. It also checks which stream and format the source reports,
 * and which inputs make open return null. OpenedReader keeps a raw pointer to the source before
 * handing ownership to the reader, so the seek counter stays reachable while the reader decodes.
 */
#include "engine/formats/MediaFoundationAudioReader.h"
#include "platform/FFmpegMediaSourceReader.h"

#include "engine/formats/AudioFileFixtures.h"

#include <gtest/gtest.h>

namespace
{
    // Builds a path only and creates nothing, so each test's file name is the same on every run.
    juce::File tempFile (const juce::String& name)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    }

    struct OpenedReader
    {
        explicit OpenedReader (const juce::File& file)
        {
            auto opened = FFmpegMediaSourceReader::open (file);
            // The raw pointer is taken before the move: after std::move the unique_ptr is empty,
            // but the object it owned lives on inside the reader.
            source = opened.get();
            reader = std::make_unique<MediaFoundationAudioReader> (nullptr, file, std::move (opened));
        }

        FFmpegMediaSourceReader* source = nullptr;
        std::unique_ptr<MediaFoundationAudioReader> reader;
    };
}

TEST (FFmpegMediaSourceReader, OverlappingWindowsAreServedWithoutSeeking)
{
    const auto file = AudioFileFixtures::makeFile (tempFile ("windows.m4a"), 44100, 2, 6.0,
                                                   AudioFileFixtures::encoderFor (".m4a"));
    OpenedReader opened (file);
    // The reader is built even when open gave null, so this check guards every use of source
    // below.
    ASSERT_NE (opened.source, nullptr);
    auto& reader = *opened.reader;

    // Key detection: 4096 frames every 2048, over the whole file.
    for (juce::int64 start = 0; start + 4096 <= reader.lengthInSamples; start += 2048)
        AudioFileFixtures::readFrames (reader, start, 4096);
    // Each 4096-frame window starts 2048 frames after the last, so half of it was covered by the
    // one before. For example, windows at 0 and 2048 share frames 2048 to 4095. A count of zero
    // means the forward walk never repositioned the decoder.
    EXPECT_EQ (opened.source->getDecoderSeekCount(), 0);

    // Small steps back and forward stay in the cache too.
    const auto end = reader.lengthInSamples;
    AudioFileFixtures::readFrames (reader, end - 20000, 1000);
    // This read steps back 10000 frames from where the last one began, about a quarter second at
    // 44100, and is still expected to need no seek.
    AudioFileFixtures::readFrames (reader, end - 30000, 1000);
    EXPECT_EQ (opened.source->getDecoderSeekCount(), 0);

    // A jump far back repositions the decoder once.
    AudioFileFixtures::readFrames (reader, 44100, 1000);
    // Frame 44100 is one second in, far behind the last reads near the end of a six-second file,
    // so exactly one seek is expected.
    EXPECT_EQ (opened.source->getDecoderSeekCount(), 1);
}

TEST (FFmpegMediaSourceReader, DecodesTheFirstAudioStream)
{
    // A video stream first, then a mono and a stereo audio stream.
    const auto file = tempFile ("streams.mp4");
    // Input 0 is video, input 1 a mono sine at 44100 and input 2 a two-channel source at 48000.
    // All three are mapped, so the audio streams come second and third, and the expectations below
    // pick out the mono one.
    ASSERT_TRUE (AudioFileFixtures::runFfmpeg ({ "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1",
                                                 "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1",
                                                 "-f", "lavfi", "-i", "aevalsrc=0.1|0.2:s=48000:d=1",
                                                 "-map", "0", "-map", "1", "-map", "2", "-c:v", "mpeg4",
                                                 "-c:a", "aac", file.getFullPathName() }));
    auto source = FFmpegMediaSourceReader::open (file);
    ASSERT_NE (source, nullptr);
    // The format values below are read only after 16-bit PCM output is selected, and that
    // selection must succeed.
    ASSERT_TRUE (source->selectPcm16Output());
    EXPECT_EQ (source->getSampleRate(), 44100);
    EXPECT_EQ (source->getNumChannels(), 1);
    EXPECT_EQ (source->getBitsPerSample(), 16);
    ASSERT_TRUE (source->getDuration().has_value());
    // One second of audio is expected near 1.0e7 within five percent, so the duration counts in
    // units of a tenth of a microsecond.
    EXPECT_NEAR ((double) *source->getDuration(), 1.0e7, 0.05e7);
    EXPECT_GT (source->getAverageBytesPerSecond(), 1000u);
}

TEST (FFmpegMediaSourceReader, FilesWithoutDecodableAudioAreRefused)
{
    EXPECT_EQ (FFmpegMediaSourceReader::open (tempFile ("missing.m4a")), nullptr);

    const auto text = tempFile ("notes.m4a");
    // Plain playlist text under an audio extension must not open on its name alone.
    ASSERT_TRUE (text.replaceWithText ("#EXTM3U\nhttp://127.0.0.1:1/x.aac\n"));
    EXPECT_EQ (FFmpegMediaSourceReader::open (text), nullptr);

    const auto video = tempFile ("video.mp4");
    ASSERT_TRUE (AudioFileFixtures::runFfmpeg ({ "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1",
                                                 "-c:v", "mpeg4", video.getFullPathName() }));
    // A container with only a video stream leaves the source nothing to decode.
    EXPECT_EQ (FFmpegMediaSourceReader::open (video), nullptr);

    // Other containers are not opened through this layer, whatever their name.
    const auto wav = AudioFileFixtures::makeFile (tempFile ("really.wav"), 44100, 1, 0.2, AudioFileFixtures::encoderFor (".wav"));
    const auto renamed = tempFile ("renamed.m4a");
    ASSERT_TRUE (wav.copyFileTo (renamed));
    // A real WAV copied under an audio-container name is still refused, so open judges the
    // content, not the extension.
    EXPECT_EQ (FFmpegMediaSourceReader::open (renamed), nullptr);
}
