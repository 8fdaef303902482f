/*
 * Compares the engine's Media Foundation and Windows Media readers with ffmpeg's decode of the
 * same file, for AAC in .m4a, .mp4 and .aac and for WMA, at 44100 and 48000 Hz in mono and stereo.
 * For each parameter set, MediaRoundTrip's SetUp makes a 2.5 s file and decodes it to interleaved
 * 16-bit reference samples. Each test opens a fresh reader and checks it against that reference:
 * its header values, one full read, chained reads of odd sizes, and reads at scattered positions.
 * Separate tests cover the format's self-description, refusal of a corrupt file with correct
 * handling of stream ownership, and refusal of a stream that isn't a file.
 */
#include "engine/formats/EngineAudioFormats.h"
#include "engine/formats/MediaFoundationAudioFormat.h"
#include "engine/formats/WindowsMediaAudioFormat.h"

#include "AudioFileFixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
    struct RoundTrip
    {
        const char* extension;
        int sampleRate;
        int channels;
    };

    // Drops the extension's dot, so { ".m4a", 44100, 2 } becomes "m4a_44100_stereo".
    std::string caseName (const testing::TestParamInfo<RoundTrip>& info)
    {
        return juce::String (info.param.extension).substring (1).toStdString() + "_"
               + std::to_string (info.param.sampleRate) + (info.param.channels == 1 ? "_mono" : "_stereo");
    }

    juce::File fixtureFolder()
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("media-round-trips");
        folder.createDirectory();
        return folder;
    }

    class MediaRoundTrip : public testing::TestWithParam<RoundTrip>
    {
    protected:
        void SetUp() override
        {
            registerEngineAudioFormats (formats);
            const auto& p = GetParam();
            // Wraps the parameters in a TestParamInfo with index 0 only to reuse caseName, giving
            // each case its own file, such as m4a_44100_stereo.m4a.
            file = fixtureFolder().getChildFile (caseName ({ p, 0 }) + p.extension);
            AudioFileFixtures::makeFile (file, p.sampleRate, p.channels, 2.5, AudioFileFixtures::encoderFor (p.extension));
            reference = AudioFileFixtures::decodeWithFfmpeg (file, referenceChannels);
            ASSERT_EQ (referenceChannels, p.channels);
            // The reference is interleaved, so frames are samples divided by channels.
            referenceFrames = (int) reference.size() / p.channels;
        }

        // Each call opens a new reader owned by the caller, so every test starts from position 0.
        std::unique_ptr<juce::AudioFormatReader> open() { return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file)); }

        juce::AudioFormatManager formats;
        juce::File file;
        std::vector<int16_t> reference;
        int referenceChannels = 0;
        int referenceFrames = 0;
    };

    // Where the frames of a read differ from ffmpeg's decode.
    testing::AssertionResult sameFrames (const std::vector<int16_t>& read, const std::vector<int16_t>& reference,
                                         size_t referenceOffset, int channels)
    {
        // Walks the interleaved samples. Running past the reference's end counts as a mismatch and
        // prints -99999 in place of a value. In stereo, with referenceOffset 6000 and i = 3, index
        // 6003 is reported as frame 3001, channel 1.
        for (size_t i = 0; i < read.size(); ++i)
            if (referenceOffset + i >= reference.size() || read[i] != reference[referenceOffset + i])
                return testing::AssertionFailure() << "frame " << (referenceOffset + i) / (size_t) channels
                                                   << " channel " << (referenceOffset + i) % (size_t) channels
                                                   << ": " << read[i] << " instead of "
                                                   << (referenceOffset + i < reference.size() ? reference[referenceOffset + i] : -99999);
        return testing::AssertionSuccess();
    }
}

TEST_P (MediaRoundTrip, MatchesFfmpegsOwnDecode)
{
    const auto& p = GetParam();
    auto reader = open();
    ASSERT_NE (reader, nullptr);

    const bool windowsMedia = juce::String (p.extension) == ".wma";
    EXPECT_EQ (reader->getFormatName(), juce::String (windowsMedia ? "Windows Media" : "Media Foundation"));
    EXPECT_EQ (reader->sampleRate, (double) p.sampleRate);
    EXPECT_EQ (reader->numChannels, (unsigned int) p.channels);
    EXPECT_EQ (reader->bitsPerSample, 16u);

    // AAC: within one codec frame of ffmpeg's decode. ASF states its duration
    // with the encoder's padding: within two WMA frames.
    EXPECT_NEAR ((double) reader->lengthInSamples, (double) referenceFrames, windowsMedia ? 4096.0 : 1024.0);

    // Compares only the frames both the reader and ffmpeg produce.
    const int frames = (int) std::min<juce::int64> (reader->lengthInSamples, referenceFrames);
    EXPECT_TRUE (sameFrames (AudioFileFixtures::readFrames (*reader, 0, frames), reference, 0, p.channels));
}

TEST_P (MediaRoundTrip, SplitReadsEqualOneRead)
{
    const auto& p = GetParam();
    auto reader = open();
    ASSERT_NE (reader, nullptr);
    const int frames = (int) std::min<juce::int64> (reader->lengthInSamples, referenceFrames);

    std::vector<int16_t> joined;
    // 1023, 1024 and 1025 straddle a 1024-sample AAC frame. The sizes repeat in a cycle until
    // every frame is covered.
    const int sizes[] = { 1, 7, 100, 1023, 1024, 1025, 2048, 4096, 333, 9000 };
    int position = 0;

    for (int i = 0; position < frames; ++i)
    {
        // The last read is cut down to the frames that remain.
        const int n = std::min (sizes[i % (int) std::size (sizes)], frames - position);
        const auto part = AudioFileFixtures::readFrames (*reader, position, n);
        joined.insert (joined.end(), part.begin(), part.end());
        position += n;
    }

    EXPECT_TRUE (sameFrames (joined, reference, 0, p.channels));
}

TEST_P (MediaRoundTrip, ReadAtAnyPositionEqualsTheSameFramesOfAFullRead)
{
    const auto& p = GetParam();
    auto reader = open();
    ASSERT_NE (reader, nullptr);
    const int frames = (int) std::min<juce::int64> (reader->lengthInSamples, referenceFrames);
    const int n = 3000;

    // frames - n is the last start at which a full 3000-frame read still fits.
    std::vector<int> starts { 0, 1, 1023, 1024, 1025, 2047, frames - n, frames / 2, 17, frames / 3 };

    // Key detection's pattern: 4096 frames every 2048.
    for (int s = 5000; s < 5000 + 2048 * 8; s += 2048)
        starts.push_back (s);

    // Seeded from the parameters (44100 + 2 gives 44102 for stereo at 44100 Hz), so each case
    // draws the same positions on every run.
    std::mt19937 random (p.sampleRate + p.channels);
    for (int i = 0; i < 20; ++i)
        starts.push_back ((int) (random() % (unsigned) (frames - n)));

    for (auto start : starts)
    {
        const auto part = AudioFileFixtures::readFrames (*reader, start, n);
        // The reference offset is in interleaved samples, so the start frame is multiplied by the
        // channel count.
        EXPECT_TRUE (sameFrames (part, reference, (size_t) start * (size_t) p.channels, p.channels)) << "read at " << start;
    }
}

INSTANTIATE_TEST_SUITE_P (AacFiles, MediaRoundTrip,
                          testing::Values (RoundTrip { ".m4a", 44100, 2 }, RoundTrip { ".m4a", 48000, 1 },
                                           RoundTrip { ".m4a", 48000, 2 }, RoundTrip { ".m4a", 44100, 1 },
                                           RoundTrip { ".mp4", 44100, 1 }, RoundTrip { ".mp4", 48000, 2 },
                                           RoundTrip { ".mp4", 44100, 2 }, RoundTrip { ".mp4", 48000, 1 },
                                           RoundTrip { ".aac", 44100, 2 }, RoundTrip { ".aac", 48000, 1 },
                                           RoundTrip { ".aac", 44100, 1 }, RoundTrip { ".aac", 48000, 2 }),
                          caseName);

INSTANTIATE_TEST_SUITE_P (WindowsMediaFiles, MediaRoundTrip,
                          testing::Values (RoundTrip { ".wma", 44100, 2 }, RoundTrip { ".wma", 48000, 1 }), caseName);

TEST (MediaFoundationAudioFormat, DescribesItself)
{
    MediaFoundationAudioFormat format;
    EXPECT_EQ (format.getFormatName(), juce::String ("Media Foundation Audio"));
    EXPECT_EQ (format.getFileExtensions(), juce::StringArray ({ ".m4a", ".mp4", ".aac" }));
    // The rates and bit depth listed here are what the format reports about itself; the round
    // trips above only cover 44100 and 48000 Hz.
    EXPECT_EQ (format.getPossibleSampleRates(), juce::Array<int> ({ 44100, 48000, 88200, 96000 }));
    EXPECT_EQ (format.getPossibleBitDepths(), juce::Array<int> ({ 16 }));
    EXPECT_TRUE (format.canDoStereo());
    EXPECT_TRUE (format.canDoMono());
    EXPECT_FALSE (format.isCompressed());

    juce::MemoryOutputStream out;
    // The format makes no writer, so the call returns null.
    EXPECT_EQ (format.createWriterFor (&out, 44100, 2, 16, {}, 0), nullptr);

    WindowsMediaAudioFormat windowsMedia;
    EXPECT_EQ (windowsMedia.getFormatName(), juce::String ("Windows Media"));
    EXPECT_EQ (windowsMedia.getFileExtensions(), juce::StringArray ({ ".wma", ".wmv", ".asf" }));
}

namespace
{
    // Counts the CountedFileStream objects that are alive: constructors add one and destructors
    // take one away.
    int liveStreams = 0;

    struct CountedFileStream : juce::FileInputStream
    {
        explicit CountedFileStream (const juce::File& f) : juce::FileInputStream (f) { ++liveStreams; }
        ~CountedFileStream() override { --liveStreams; }
    };
}

TEST (MediaFoundationAudioFormat, CorruptFileGivesNoReaderAndDeletesTheStreamOnce)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("corrupt.m4a");
    juce::MemoryOutputStream bytes;
    bytes.writeIntBigEndian (24);
    bytes.write ("ftypM4A ", 8);
    bytes.writeRepeatedByte (0x5a, 4000);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getDataSize()));

    MediaFoundationAudioFormat format;
    // With deletion on failure requested, the stream must be deleted exactly once, which brings
    // the count back to 0.
    EXPECT_EQ (format.createReaderFor (new CountedFileStream (file), true), nullptr);
    EXPECT_EQ (liveStreams, 0);

    auto* kept = new CountedFileStream (file);
    // With false the caller keeps ownership: the stream must stay alive (count 1) until it is
    // deleted below.
    EXPECT_EQ (format.createReaderFor (kept, false), nullptr);
    EXPECT_EQ (liveStreams, 1);
    delete kept;
    EXPECT_EQ (liveStreams, 0);
}

TEST (MediaFoundationAudioFormat, OnlyFileStreamsAreAccepted)
{
    MediaFoundationAudioFormat format;
    // A memory stream is refused. Passing true hands the stream to the format to delete when
    // opening fails.
    EXPECT_EQ (format.createReaderFor (new juce::MemoryInputStream ("abc", 3, true), true), nullptr);
}
