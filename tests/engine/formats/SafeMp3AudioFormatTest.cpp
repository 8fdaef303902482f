#include "engine/formats/SafeMp3AudioFormat.h"

#include "engine/formats/EngineAudioFormats.h"
#include "engine/formats/TaggedAudioFormat.h"
#include "tests/engine/formats/AudioFileFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
    juce::File scratch (const juce::String& name)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    }

    juce::File encodeSine (const juce::String& name, int sampleRate, int channels, const juce::StringArray& encoding)
    {
        const auto file = scratch (name);
        if (! file.existsAsFile())
            AudioFileFixtures::makeFile (file, sampleRate, channels, 3.0, encoding);
        return file;
    }

    std::unique_ptr<juce::AudioFormatReader> open (juce::AudioFormat& format, const juce::MemoryBlock& bytes)
    {
        return std::unique_ptr<juce::AudioFormatReader> (
            format.createReaderFor (new juce::MemoryInputStream (bytes, true), true));
    }

    juce::AudioBuffer<float> readRange (juce::AudioFormatReader& reader, juce::int64 start, int frames)
    {
        juce::AudioBuffer<float> buffer ((int) reader.numChannels, frames);
        buffer.clear();
        reader.read (&buffer, 0, frames, start, true, true);
        return buffer;
    }

    bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    // Reads a whole reader as a deck would (in blocks, then a few jumps and a read past the end) and checks
    // that every sample it hands out is a finite number.
    void readEverything (juce::AudioFormatReader& reader)
    {
        const auto length = std::min<juce::int64> (reader.lengthInSamples, 48000 * 20);
        for (juce::int64 position = 0; position < length; position += 8192)
        {
            const auto block = readRange (reader, position, (int) std::min<juce::int64> (8192, length - position));
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (block.getSample (ch, i))) << "at " << position + i;
        }
        readRange (reader, length / 2, 4096);
        readRange (reader, 1000, 4096);
        readRange (reader, reader.lengthInSamples + 10, 100);
    }

    // Sets bits of every frame header that follows a sync word in a plain (unpadded, CRC-less) stream.
    void forEachFrameHeader (juce::MemoryBlock& bytes, const std::function<void (uint8_t*)>& change)
    {
        auto* data = static_cast<uint8_t*> (bytes.getData());
        for (size_t i = 0; i + 4 < bytes.getSize(); ++i)
            if (data[i] == 0xff && (data[i + 1] & 0xe6) == 0xe2 && (data[i + 2] & 0xf0) != 0xf0)
                change (data + i);
    }
}

// The .mp3 inputs that made JUCE's decoder fault (found by MediaFileFuzz, whose first byte picks the
// extension): a write past the intensity-stereo buffers, and the bit reservoir copied between overlapping
// ranges. Each is read from memory by the format itself and from a file through the engine's formats.
TEST (SafeMp3AudioFormat, FuzzFindingsAreHarmless)
{
    const auto findings = juce::File (DRAVIK_SOURCE_DIR).getChildFile ("tests/fuzz/findings");
    juce::AudioFormatManager formats;
    registerEngineAudioFormats (formats);
    SafeMp3AudioFormat format;

    for (auto name : { "juce-mp3-intensity-stereo-overrun.bin", "juce-mp3-bit-reservoir-overlap.bin" })
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock input;
        ASSERT_TRUE (findings.getChildFile (name).loadFileAsData (input));
        ASSERT_GT (input.getSize(), 1u);
        juce::MemoryBlock bytes (static_cast<const char*> (input.getData()) + 1, input.getSize() - 1);

        if (auto reader = open (format, bytes))
            readEverything (*reader);

        // The same bytes repeated, so that every frame in them follows others.
        juce::MemoryBlock repeated;
        for (int i = 0; i < 8; ++i)
            repeated.append (bytes.getData(), bytes.getSize());
        if (auto reader = open (format, repeated))
            readEverything (*reader);

        const auto file = scratch (juce::String (name).replace (".bin", ".mp3"));
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        if (auto reader = std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file)))
            readEverything (*reader);
    }
}

TEST (SafeMp3AudioFormat, IsTheEngineMp3Format)
{
    juce::AudioFormatManager formats;
    registerEngineAudioFormats (formats);

    auto* tagged = dynamic_cast<TaggedAudioFormat*> (formats.findFormatForFileExtension (".mp3"));
    ASSERT_NE (tagged, nullptr);
    EXPECT_NE (dynamic_cast<SafeMp3AudioFormat*> (&tagged->getWrappedFormat()), nullptr);
    EXPECT_EQ (tagged->getFormatName(), juce::String ("MP3 file"));
    EXPECT_TRUE (tagged->getFileExtensions().contains (".mp3"));
}

// Valid files decode exactly as JUCE's own decoder decodes them.
TEST (SafeMp3AudioFormat, DecodesValidFilesBitIdenticallyToJuce)
{
    struct Case
    {
        const char* name;
        int sampleRate, channels;
        juce::StringArray encoding;
    };

    const Case cases[] = {
        { "cbr-mono-44k.mp3", 44100, 1, { "-c:a", "libmp3lame", "-b:a", "96k" } },
        { "cbr-stereo-44k.mp3", 44100, 2, { "-c:a", "libmp3lame", "-b:a", "192k" } },
        { "cbr-joint-48k.mp3", 48000, 2, { "-c:a", "libmp3lame", "-b:a", "128k", "-joint_stereo", "1" } },
        { "vbr-stereo-48k.mp3", 48000, 2, { "-c:a", "libmp3lame", "-q:a", "2" } },
        { "vbr-mono-48k.mp3", 48000, 1, { "-c:a", "libmp3lame", "-q:a", "6" } },
        { "lsf-stereo-22k.mp3", 22050, 2, { "-c:a", "libmp3lame", "-b:a", "64k" } },
        { "lsf-mono-16k.mp3", 16000, 1, { "-c:a", "libmp3lame", "-b:a", "24k" } },
        { "shine-stereo-44k.mp3", 44100, 2, { "-c:a", "libshine", "-b:a", "128k" } },
        { "layer2-joint-48k.mp3", 48000, 2, { "-c:a", "libtwolame", "-b:a", "192k", "-mode", "joint_stereo", "-f", "mp2" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = encodeSine (c.name, c.sampleRate, c.channels, c.encoding);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));

        SafeMp3AudioFormat safeFormat;
        juce::MP3AudioFormat juceFormat;
        auto safe = open (safeFormat, bytes);
        auto reference = open (juceFormat, bytes);
        ASSERT_NE (safe, nullptr);
        ASSERT_NE (reference, nullptr);

        EXPECT_EQ (safe->lengthInSamples, reference->lengthInSamples);
        EXPECT_EQ (safe->numChannels, reference->numChannels);
        EXPECT_EQ (safe->sampleRate, reference->sampleRate);
        EXPECT_EQ (safe->sampleRate, (double) c.sampleRate);

        const auto length = (int) reference->lengthInSamples;
        const auto whole = readRange (*reference, 0, length);
        EXPECT_TRUE (sameSamples (readRange (*safe, 0, length), whole));
        EXPECT_GT (whole.getMagnitude (0, length), 0.2f);

        juce::Random random (42);
        for (int i = 0; i < 12; ++i)
        {
            const auto start = (juce::int64) random.nextInt (length);
            const auto frames = 1 + random.nextInt (20000);
            EXPECT_TRUE (sameSamples (readRange (*safe, start, frames), readRange (*reference, start, frames)))
                << "read of " << frames << " at " << start;
        }
    }
}

// Damaged and hostile versions of valid files: each either opens with no reader or reads to the end, with
// finite samples and (in the sanitizer build) no memory fault.
TEST (SafeMp3AudioFormat, DamagedFilesReadSafely)
{
    const auto joint = encodeSine ("mutate-joint-44k.mp3", 44100, 2,
                                   { "-c:a", "libmp3lame", "-b:a", "128k", "-joint_stereo", "1" });
    const auto lsf = encodeSine ("mutate-lsf-22k.mp3", 22050, 2, { "-c:a", "libmp3lame", "-b:a", "48k" });
    const auto vbr = encodeSine ("mutate-vbr-48k.mp3", 48000, 2, { "-c:a", "libmp3lame", "-q:a", "0" });

    using Mutation = std::function<void (juce::MemoryBlock&, juce::Random&)>;
    const std::pair<const char*, Mutation> mutations[] = {
        // Intensity (and mid/side) stereo switched on in every frame of a joint-stereo stream.
        { "intensity stereo", [] (juce::MemoryBlock& b, juce::Random&) {
              forEachFrameHeader (b, [] (uint8_t* h) { h[3] = (uint8_t) ((h[3] & 0x0f) | 0x70); });
          } },
        // Intensity stereo with the largest bit-reservoir back-pointer in every frame.
        { "intensity stereo, full back-step", [] (juce::MemoryBlock& b, juce::Random&) {
              forEachFrameHeader (b, [] (uint8_t* h) {
                  h[3] = (uint8_t) ((h[3] & 0x0f) | 0x70);
                  h[4] = 0xff;
                  h[5] |= 0x80;
              });
          } },
        // Random bytes across the side information of every frame.
        { "side information", [] (juce::MemoryBlock& b, juce::Random& r) {
              forEachFrameHeader (b, [&r] (uint8_t* h) {
                  if (r.nextInt (3) == 0)
                      h[4 + r.nextInt (17)] = (uint8_t) r.nextInt (256);
              });
          } },
        // Sample-rate, bit-rate and layer fields changed at random, so frames lie about their size.
        { "headers", [] (juce::MemoryBlock& b, juce::Random& r) {
              forEachFrameHeader (b, [&r] (uint8_t* h) {
                  if (r.nextInt (4) == 0)
                      h[1 + r.nextInt (3)] ^= (uint8_t) (1 << r.nextInt (8));
              });
          } },
        // Bytes flipped anywhere.
        { "random bytes", [] (juce::MemoryBlock& b, juce::Random& r) {
              for (int i = 0; i < 200; ++i)
                  static_cast<uint8_t*> (b.getData())[r.nextInt ((int) b.getSize())] = (uint8_t) r.nextInt (256);
          } },
        // Cut short in the middle of a frame.
        { "truncated", [] (juce::MemoryBlock& b, juce::Random& r) {
              b.setSize ((size_t) r.nextInt ((int) b.getSize()));
          } },
    };

    SafeMp3AudioFormat format;
    for (const auto& source : { joint, lsf, vbr })
    {
        juce::MemoryBlock original;
        ASSERT_TRUE (source.loadFileAsData (original));

        for (const auto& [name, mutate] : mutations)
        {
            for (int seed = 0; seed < 4; ++seed)
            {
                SCOPED_TRACE (source.getFileName() + ": " + name + ", seed " + juce::String (seed));
                auto bytes = original;
                juce::Random random (seed);
                mutate (bytes, random);

                if (auto reader = open (format, bytes))
                    readEverything (*reader);
            }
        }
    }
}
