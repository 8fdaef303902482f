/*
 * Gives every engine extension a set of broken files and checks that opening either fails or gives
 * a reader whose reads never return non-finite samples. The broken files are: empty, random noise,
 * cut-off copies of a freshly encoded good file, copies whose size fields next to known container
 * names are overwritten, and copies with scattered random bytes. Further tests check two things.
 * An M4A with its header in front but cut short reads as sound and then zeros. WAV chunks that
 * declare more than the file holds are refused, while an honestly sized cue chunk and a cut-off
 * data chunk still open.
 */
#include "engine/formats/EngineAudioFormats.h"

#include "AudioFileFixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
    // Audio and video container extensions alike. AudioFileFixtures picks the encoder that makes
    // the good bytes for each one.
    const char* const extensions[] = { ".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3",
                                       ".m4a", ".mp4", ".aac", ".wma", ".wmv", ".asf" };

    // Called before every write. createDirectory keeps a folder that already exists.
    juce::File folder()
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("bad-files");
        f.createDirectory();
        return f;
    }

    // extra is appended after the default encoder arguments for the extension. The file is made
    // with 44100, 2 and 1.0, and the truncation test reads it back as about 44100 frames. Its raw
    // bytes are returned.
    juce::MemoryBlock goodFileBytes (const juce::String& extension, const juce::StringArray& extra = {})
    {
        auto encoding = AudioFileFixtures::encoderFor (extension);
        encoding.addArray (extra);
        const auto file = AudioFileFixtures::makeFile (folder().getChildFile ("good" + extension), 44100, 2, 1.0, encoding);
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        return bytes;
    }

    // Writes the most significant byte first. If the four bytes would run past the end, the write
    // is skipped, so callers need not check bounds.
    void putBigEndian32 (juce::MemoryBlock& bytes, size_t offset, juce::uint32 value)
    {
        if (offset + 4 <= bytes.getSize())
            for (int i = 0; i < 4; ++i)
                bytes[offset + (size_t) i] = (char) (value >> (24 - 8 * i));
    }

    // The file's atoms, chunks or objects claim sizes they do not have: every
    // 32-bit value in front of a known four-letter name is replaced.
    std::vector<juce::MemoryBlock> lyingSizes (const juce::MemoryBlock& good)
    {
        const char* const names[] = { "ftyp", "moov", "trak", "mdia", "minf", "stbl", "stsz", "stco", "stts", "stsc",
                                      "mdhd", "mvhd", "esds", "mp4a", "mdat", "RIFF", "data", "fmt ", "FORM", "SSND",
                                      "COMM", "fLaC", "OggS", "ID3" };
        // Zero and tiny sizes smaller than any header, the largest signed and unsigned 32-bit
        // values, and 65536, which looks plausible but is wrong.
        const juce::uint32 lies[] = { 0, 1, 7, 0x7fffffff, 0xffffffff, 0x00010000 };
        std::vector<juce::MemoryBlock> variants;

        for (auto* name : names)
        {
            const auto text = juce::String (name);
            const auto* data = static_cast<const char*> (good.getData());
            // The search starts at 4 so there is room for a size field in front of the name. The
            // break below means only the first match of each name is used, and each name that is
            // found adds six variants.
            for (size_t i = 4; i + (size_t) text.length() <= good.getSize(); ++i)
            {
                if (std::memcmp (data + i, name, (size_t) text.length()) != 0)
                    continue;

                for (auto lie : lies)
                {
                    auto variant = good;
                    // Both positions are written because MP4 atoms keep their size before the name
                    // and RIFF-style chunks keep it after. The write that does not fit the format
                    // overwrites neighbouring bytes instead.
                    putBigEndian32 (variant, i - 4, lie);              // an atom's size in front of its name
                    putBigEndian32 (variant, i + 4, lie);              // a chunk's size after its name
                    variants.push_back (std::move (variant));
                }
                break;
            }
        }

        return variants;
    }

    std::vector<juce::MemoryBlock> badVariants (const juce::String& extension)
    {
        std::vector<juce::MemoryBlock> variants;
        // Index 0 is the empty file, the only variant the main test expects to give no reader.
        variants.emplace_back(); // zero length

        // The fixed seed makes the noise and the mutations the same on every run, so a failure can
        // be reproduced.
        std::mt19937 random (1234);
        juce::MemoryBlock noise (65536);
        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = (char) random();
        variants.push_back (noise);

        const auto good = goodFileBytes (extension);
        // Prefixes from 0.05 % to 99.9 % of the good file. They cut inside the headers as well as
        // near the end of the media data.
        for (auto fraction : { 0.0005, 0.01, 0.1, 0.5, 0.9, 0.999 })
            variants.emplace_back (good.getData(), (size_t) ((double) good.getSize() * fraction));

        for (auto& lie : lyingSizes (good))
            variants.push_back (std::move (lie));

        // A few hundred scattered byte changes.
        for (int round = 0; round < 8; ++round)
        {
            auto mutated = good;
            // 200 random positions per round, each set to a random byte. A position may be hit
            // more than once.
            for (int i = 0; i < 200; ++i)
                mutated[random() % mutated.getSize()] = (char) random();
            variants.push_back (std::move (mutated));
        }

        return variants;
    }

    // Reads like the deck's load does (in blocks from the start, then a few
    // jumps); a bad file must give no reader or a short, clean read.
    void readLikeADeck (juce::AudioFormatReader& reader, const juce::String& what)
    {
        // A reader that opens must report a usable shape. These ASSERTs return from this function
        // only.
        ASSERT_GE (reader.lengthInSamples, 0) << what;
        ASSERT_GT (reader.numChannels, 0u) << what;
        ASSERT_GT (reader.sampleRate, 0.0) << what;

        // Two output channels whatever the reader's count, in blocks of 65536 frames.
        juce::AudioBuffer<float> buffer (2, 65536);
        auto readAt = [&] (juce::int64 position, int n)
        {
            buffer.clear();
            // Samples are checked only when read reports success. The first non-finite value ends
            // the check of that block and makes readAt return false.
            const bool ok = reader.read (buffer.getArrayOfWritePointers(), 2, position, n);
            if (ok)
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        if (! std::isfinite (buffer.getSample (c, i)))
                        {
                            ADD_FAILURE() << what << ": sample " << position + i << " is not a number";
                            return false;
                        }
            return ok;
        };

        // Reads at most four blocks in order, and stops at the first read that fails.
        const juce::int64 limit = std::min<juce::int64> (reader.lengthInSamples, 4 * 65536);
        for (juce::int64 position = 0; position < limit; position += 65536)
            if (! readAt (position, (int) std::min<juce::int64> (65536, limit - position)))
                break;

        // Jumps to the middle, near the end, back to the start and past the end. max turns the
        // negative position a file shorter than 100 frames would give into 0. The results are
        // ignored here; only the check inside readAt can fail.
        for (auto position : { reader.lengthInSamples / 2, reader.lengthInSamples - 100, juce::int64 (0),
                               reader.lengthInSamples + 1000 })
            readAt (std::max<juce::int64> (0, position), 4096);
    }
}

TEST (BadAudioFiles, GiveNoReaderOrACleanShortRead)
{
    juce::AudioFormatManager formats;
    registerEngineAudioFormats (formats);

    for (auto extension : extensions)
    {
        const auto variants = badVariants (extension);

        for (size_t v = 0; v < variants.size(); ++v)
        {
            const auto file = folder().getChildFile ("bad" + juce::String ((int) v) + extension);
            ASSERT_TRUE (file.replaceWithData (variants[v].getData(), variants[v].getSize()));

            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            // The empty file is the only variant with a fixed expectation. Any other may open or
            // not.
            if (v == 0)
            {
                EXPECT_EQ (reader, nullptr) << "empty " << extension;
            }
            if (reader != nullptr)
                readLikeADeck (*reader, file.getFileName());
        }
    }
}

TEST (BadAudioFiles, TruncatedDownloadReadsCleanlyToWhereTheDataEnds)
{
    // moov in front (as streamed downloads are), the media data cut at 60 %.
    const auto good = goodFileBytes (".m4a", { "-movflags", "+faststart" });
    const auto file = folder().getChildFile ("truncated.m4a");
    // Keeps six tenths of the bytes. The header still claims the whole second, but the media data
    // stops part way.
    ASSERT_TRUE (file.replaceWithData (good.getData(), good.getSize() * 6 / 10));

    juce::AudioFormatManager formats;
    registerEngineAudioFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_NEAR ((double) reader->lengthInSamples, 44100.0, 1024.0); // what the file claims

    const auto frames = AudioFileFixtures::readFrames (*reader, 0, (int) reader->lengthInSamples);
    // Index of the last nonzero value. It is halved below to count frames across the two channels.
    size_t lastSound = 0;
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i] != 0)
            lastSound = i;

    // Sound up to somewhere past the middle, then silence (never stale data).
    EXPECT_GT (lastSound / 2, 44100u / 3);
    EXPECT_LT (lastSound / 2, 44100u * 9 / 10);

    // Seeded with 777 so that any value left untouched would show. Both channel pointers share one
    // buffer. The last 1000 frames lie past the cut, so read reports failure, yet every value must
    // come back zero.
    std::vector<int> tail (1000, 777);
    int* channels[] = { tail.data(), tail.data() };
    EXPECT_FALSE (reader->read (channels, 2, reader->lengthInSamples - 1000, 1000, false));
    for (auto v : tail)
        EXPECT_EQ (v, 0);
}

namespace
{
    // A 0.1 s WAV file with one more chunk after the samples.
    juce::MemoryBlock wavWithChunk (const char* type, juce::uint32 declaredSize, const juce::MemoryBlock& payload)
    {
        juce::MemoryBlock bytes;
        {
            // Created with new and not wrapped, because the writer takes ownership of the stream.
            // The inner scope destroys the writer, which finishes the WAV in bytes before more is
            // appended.
            auto* out = new juce::MemoryOutputStream (bytes, false);
            juce::WavAudioFormat wav;
            // 44100 Hz, mono, 16-bit. Its 4410 frames are the 0.1 s.
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out, 44100, 1, 16, {}, 0));
            juce::AudioBuffer<float> tone (1, 4410);
            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample (0, i, 0.5f * std::sin ((float) i * 0.06f));
            writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        }

        // true appends to the bytes already there instead of overwriting them.
        juce::MemoryOutputStream out (bytes, true);
        out.write (type, 4);
        // declaredSize is written as given and may differ from the payload that follows; the tests
        // rely on that.
        out.writeInt ((int) declaredSize);
        out << payload;
        out.flush();

        // Patched after appending so the RIFF size covers the new chunk: the total minus the 8
        // bytes of the RIFF id and size field.
        const auto riffSize = (juce::uint32) bytes.getSize() - 8;
        bytes.copyFrom (&riffSize, 4, 4);
        return bytes;
    }
}

TEST (BadAudioFiles, WavChunksClaimingMoreThanTheFileAreRefused)
{
    juce::AudioFormatManager formats;
    registerEngineAudioFormats (formats);

    auto open = [&] (const juce::MemoryBlock& bytes, const char* name)
    {
        const auto file = folder().getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    };

    // One cue point, honestly sized: opens.
    juce::MemoryOutputStream cue;
    cue.writeInt (1);
    // Six fields for one point after the count of 1. That makes 4 + 24 = 28 bytes, which is
    // exactly what the chunk declares.
    for (int field : { 1, 0, 0x61746164, 0, 0, 100 })
        cue.writeInt (field);
    auto honest = open (wavWithChunk ("cue ", (juce::uint32) cue.getDataSize(), cue.getMemoryBlock()), "honest-cue.wav");
    ASSERT_NE (honest, nullptr);
    EXPECT_EQ (honest->lengthInSamples, 4410);

    // A cue chunk claiming two gigabytes and millions of cue points in a few bytes.
    juce::MemoryOutputStream lying;
    // A count of 0x7fffffff points followed by only 200 zero bytes. The same payload goes into
    // each chunk type, and each declares 0x7fffff00 bytes.
    lying.writeInt (0x7fffffff);
    lying.writeRepeatedByte (0, 200);
    for (auto* type : { "cue ", "smpl", "inst", "bext" })
        EXPECT_EQ (open (wavWithChunk (type, 0x7fffff00, lying.getMemoryBlock()), "lying.wav"), nullptr) << type;

    // Sample data cut short (an interrupted recording) still opens.
    auto truncated = wavWithChunk ("LIST", 4, juce::MemoryBlock ("INFO", 4));
    truncated.setSize (truncated.getSize() - 4000);
    EXPECT_NE (open (truncated, "interrupted.wav"), nullptr);
}
