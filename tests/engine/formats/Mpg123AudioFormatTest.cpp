#include "engine/formats/Mpg123AudioFormat.h"

#include "engine/formats/EngineAudioFormats.h"
#include "engine/formats/TaggedAudioFormat.h"
#include "tests/engine/formats/AudioFileFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace
{
    juce::File folder()
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("mpg123-tests");
        f.createDirectory();
        return f;
    }

    juce::File encodeSweep (const juce::String& name, int sampleRate, int channels, double seconds,
                            const juce::StringArray& encoding)
    {
        const auto file = folder().getChildFile (name);
        if (! file.existsAsFile())
            AudioFileFixtures::makeFile (file, sampleRate, channels, seconds, encoding);
        return file;
    }

    std::unique_ptr<juce::AudioFormatReader> openMemory (const juce::MemoryBlock& bytes)
    {
        Mpg123AudioFormat format;
        return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (new juce::MemoryInputStream (bytes, true), true));
    }

    std::unique_ptr<juce::AudioFormatReader> openWithEngineFormats (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        registerEngineAudioFormats (formats);
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    }

    juce::AudioBuffer<float> readRange (juce::AudioFormatReader& reader, juce::int64 start, int frames)
    {
        juce::AudioBuffer<float> buffer ((int) reader.numChannels, frames);
        buffer.clear();
        reader.read (&buffer, 0, frames, start, true, true);
        return buffer;
    }

    ::testing::AssertionResult sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                                            float tolerance = 0.0f)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return ::testing::AssertionFailure() << "different sizes";
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (! (std::abs (a.getSample (ch, i) - b.getSample (ch, i)) <= tolerance))
                    return ::testing::AssertionFailure() << "first difference at frame " << i << " of channel " << ch << ": "
                                                         << a.getSample (ch, i) << " instead of " << b.getSample (ch, i);
        return ::testing::AssertionSuccess();
    }

    // Reads a reader as a deck would (in blocks, then jumps and a read past the end);
    // every sample it hands out must be a finite number within full scale.
    void readEverything (juce::AudioFormatReader& reader)
    {
        ASSERT_GT (reader.sampleRate, 0.0);
        ASSERT_TRUE (reader.numChannels == 1 || reader.numChannels == 2);
        ASSERT_GT (reader.lengthInSamples, 0);

        const auto length = std::min<juce::int64> (reader.lengthInSamples, 48000 * 20);
        auto check = [] (const juce::AudioBuffer<float>& block, juce::int64 at)
        {
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                {
                    const auto v = block.getSample (ch, i);
                    ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 2.0f) << "at " << at + i << ": " << v;
                }
        };

        for (juce::int64 position = 0; position < length; position += 8192)
            check (readRange (reader, position, (int) std::min<juce::int64> (8192, length - position)), position);
        check (readRange (reader, length / 2, 4096), length / 2);
        check (readRange (reader, 1000, 4096), 1000);

        const auto past = readRange (reader, reader.lengthInSamples + 10, 100);
        EXPECT_EQ (past.getMagnitude (0, 100), 0.0f);
    }

    struct Encoding
    {
        const char* name;
        int sampleRate, channels;
        juce::StringArray arguments;
        bool exactLength; // the encoder writes a LAME header, so delay and padding are known
        // Samples ffmpeg leaves out at the start: it drops the first layer II frame undecoded, so its
        // synthesis filter also starts cold, and its first frame after that is not compared.
        int ffmpegSkips = 0;
    };

    const Encoding encodings[] = {
        { "cbr-mono-44k.mp3", 44100, 1, { "-c:a", "libmp3lame", "-b:a", "96k" }, true },
        { "cbr-stereo-44k.mp3", 44100, 2, { "-c:a", "libmp3lame", "-b:a", "320k" }, true },
        { "cbr-joint-48k.mp3", 48000, 2, { "-c:a", "libmp3lame", "-b:a", "128k", "-joint_stereo", "1" }, true },
        { "vbr-stereo-48k.mp3", 48000, 2, { "-c:a", "libmp3lame", "-q:a", "2" }, true },
        { "vbr-mono-32k.mp3", 32000, 1, { "-c:a", "libmp3lame", "-q:a", "6" }, true },
        { "low-rate-stereo-44k.mp3", 44100, 2, { "-c:a", "libmp3lame", "-b:a", "32k" }, true },
        { "mpeg2-stereo-22k.mp3", 22050, 2, { "-c:a", "libmp3lame", "-b:a", "64k" }, true },
        { "mpeg2-mono-16k.mp3", 16000, 1, { "-c:a", "libmp3lame", "-b:a", "24k" }, true },
        { "mpeg25-stereo-11k.mp3", 11025, 2, { "-c:a", "libmp3lame", "-b:a", "24k" }, true },
        { "mpeg25-mono-8k.mp3", 8000, 1, { "-c:a", "libmp3lame", "-b:a", "8k" }, true },
        { "shine-stereo-44k.mp3", 44100, 2, { "-c:a", "libshine", "-b:a", "128k" }, false },
        { "layer2-joint-48k.mp3", 48000, 2, { "-c:a", "libtwolame", "-b:a", "192k", "-mode", "joint_stereo", "-f", "mp2" }, false, 1152 },
    };

    constexpr double encodedSeconds = 3.0;
    constexpr float afterSeek = 1.0f / (1 << 20);

    // Sets bits of every frame header that follows a sync word in a plain (unpadded, CRC-less) stream.
    void forEachFrameHeader (juce::MemoryBlock& bytes, const std::function<void (uint8_t*)>& change)
    {
        auto* data = static_cast<uint8_t*> (bytes.getData());
        for (size_t i = 0; i + 24 < bytes.getSize(); ++i)
            if (data[i] == 0xff && (data[i + 1] & 0xe6) == 0xe2 && (data[i + 2] & 0xf0) != 0xf0)
                change (data + i);
    }
}

TEST (Mpg123AudioFormat, IsTheEngineMp3Format)
{
    juce::AudioFormatManager formats;
    registerEngineAudioFormats (formats);

    auto* tagged = dynamic_cast<TaggedAudioFormat*> (formats.findFormatForFileExtension (".mp3"));
    ASSERT_NE (tagged, nullptr);
    EXPECT_NE (dynamic_cast<Mpg123AudioFormat*> (&tagged->getWrappedFormat()), nullptr);
    EXPECT_EQ (tagged->getFormatName(), juce::String ("MP3 file"));
    EXPECT_TRUE (tagged->getFileExtensions().contains (".mp3"));

    // The framework's own decoder is not built in.
    juce::AudioFormatManager basic;
    basic.registerBasicFormats();
    for (int i = 0; i < basic.getNumKnownFormats(); ++i)
        EXPECT_FALSE (basic.getKnownFormat (i)->getFileExtensions().contains (".mp3")) << basic.getKnownFormat (i)->getFormatName();
}

// Every kind of stream decodes as ffmpeg decodes it: the same length (the encoder's delay
// and padding removed, so a LAME-encoded file is exactly as long as what was encoded), the
// same channels and rate, and the same samples to within rounding.
TEST (Mpg123AudioFormat, DecodesAsFfmpegWithTheEncodedLength)
{
    for (const auto& e : encodings)
    {
        SCOPED_TRACE (e.name);
        const auto file = encodeSweep (e.name, e.sampleRate, e.channels, encodedSeconds, e.arguments);
        auto reader = openWithEngineFormats (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), juce::String ("MP3 file"));
        EXPECT_EQ (reader->sampleRate, (double) e.sampleRate);
        EXPECT_EQ ((int) reader->numChannels, e.channels);

        int referenceChannels = 0;
        const auto reference = AudioFileFixtures::decodeWithFfmpeg (file, referenceChannels);
        ASSERT_EQ (referenceChannels, e.channels);
        const auto referenceLength = (juce::int64) (reference.size() / (size_t) referenceChannels) + e.ffmpegSkips;
        EXPECT_EQ (reader->lengthInSamples, referenceLength);
        if (e.exactLength)
        {
            EXPECT_EQ (reader->lengthInSamples, (juce::int64) std::llround (encodedSeconds * e.sampleRate));
        }

        const auto length = (int) std::min (reader->lengthInSamples, referenceLength) - e.ffmpegSkips;
        const auto whole = readRange (*reader, e.ffmpegSkips, length);
        EXPECT_GT (whole.getMagnitude (0, length), 0.2f);

        float worst = 0.0f;
        juce::int64 worstAt = 0;
        for (int i = e.ffmpegSkips; i < length; ++i)
            for (int ch = 0; ch < e.channels; ++ch)
            {
                const auto expected = (float) reference[(size_t) i * (size_t) e.channels + (size_t) ch] / 32768.0f;
                const auto difference = std::abs (whole.getSample (ch, i) - expected);
                if (difference > worst)
                {
                    worst = difference;
                    worstAt = i;
                }
            }
        EXPECT_LT (worst, 4.0f / 32768.0f) << "worst at frame " << worstAt;
    }
}

// Reads at random positions (forwards, backwards, across the end, one frame long or many
// blocks long) return the samples of one read of the whole file. After a jump mpg123's
// synthesis filter restarts at another phase of its ring buffer, so sums are taken in another
// order: the samples agree to float rounding (2^-20, far below a 16-bit step), while a read
// one sample off would differ by a hundred times more on these sweeps.
TEST (Mpg123AudioFormat, RandomReadsEqualTheWholeRead)
{
    for (const auto& e : encodings)
    {
        SCOPED_TRACE (e.name);
        const auto file = encodeSweep (e.name, e.sampleRate, e.channels, encodedSeconds, e.arguments);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));

        // From memory, to show the reader needs nothing but an input stream.
        auto reader = openMemory (bytes);
        ASSERT_NE (reader, nullptr);
        const auto length = (int) reader->lengthInSamples;
        const auto whole = readRange (*reader, 0, length);

        auto expected = [&] (juce::int64 start, int frames)
        {
            juce::AudioBuffer<float> part ((int) reader->numChannels, frames);
            part.clear();
            for (int ch = 0; ch < part.getNumChannels(); ++ch)
                for (int i = 0; i < frames; ++i)
                    if (start + i >= 0 && start + i < length)
                        part.setSample (ch, i, whole.getSample (ch, (int) start + i));
            return part;
        };

        auto fresh = openMemory (bytes);
        ASSERT_NE (fresh, nullptr);
        juce::Random random (7);
        for (int i = 0; i < 40; ++i)
        {
            const auto start = (juce::int64) random.nextInt (length + 2000) - 1000;
            const auto frames = i % 5 == 0 ? 1 + random.nextInt (8) : 1 + random.nextInt (20000);
            EXPECT_TRUE (sameSamples (readRange (*fresh, start, frames), expected (start, frames), afterSeek))
                << "read of " << frames << " at " << start;
        }

        // The very last frames, and the first ones again after them.
        EXPECT_TRUE (sameSamples (readRange (*fresh, length - 1, 1), expected (length - 1, 1), afterSeek));
        EXPECT_TRUE (sameSamples (readRange (*fresh, 0, 3000), expected (0, 3000), afterSeek));
    }
}

// Tags come through the tag layer, and an ID3v2 tag in front of the audio (even a large
// one, with a picture) changes neither the length nor the samples.
TEST (Mpg123AudioFormat, TaggedFileKeepsItsAudio)
{
    const auto plain = encodeSweep ("untagged.mp3", 44100, 2, encodedSeconds, { "-c:a", "libmp3lame", "-b:a", "128k" });

    const auto cover = folder().getChildFile ("cover.png");
    ASSERT_TRUE (AudioFileFixtures::runFfmpeg ({ "-f", "lavfi", "-i", "testsrc=size=640x640:duration=1", "-frames:v", "1",
                                                 cover.getFullPathName() }));
    const auto tagged = folder().getChildFile ("tagged-with-cover.mp3");
    ASSERT_TRUE (AudioFileFixtures::runFfmpeg ({ "-i", plain.getFullPathName(), "-i", cover.getFullPathName(),
                                                 "-map", "0:a", "-map", "1:v", "-c", "copy", "-id3v2_version", "3",
                                                 "-metadata", "title=Night Drive", "-metadata", "artist=Vela",
                                                 "-metadata", "TBPM=124", "-metadata", "TKEY=Am",
                                                 tagged.getFullPathName() }));
    ASSERT_GT (tagged.getSize(), plain.getSize() + 10000);

    auto withTags = openWithEngineFormats (tagged);
    auto without = openWithEngineFormats (plain);
    ASSERT_NE (withTags, nullptr);
    ASSERT_NE (without, nullptr);

    EXPECT_EQ (withTags->metadataValues["title"], "Night Drive");
    EXPECT_EQ (withTags->metadataValues["artist"], "Vela");
    EXPECT_EQ (withTags->metadataValues["bpm"], "124");
    EXPECT_EQ (withTags->metadataValues["initialkey"], "Am");

    ASSERT_EQ (withTags->lengthInSamples, without->lengthInSamples);
    const auto length = (int) without->lengthInSamples;
    EXPECT_TRUE (sameSamples (readRange (*withTags, 0, length), readRange (*without, 0, length)));
}

// What is not MPEG audio gives no reader, and the stream is deleted exactly once.
TEST (Mpg123AudioFormat, RefusesWhatIsNotMpegAudio)
{
    juce::Random random (3);
    std::vector<std::pair<juce::String, juce::MemoryBlock>> inputs;
    inputs.emplace_back ("empty", juce::MemoryBlock());
    inputs.emplace_back ("one byte", juce::MemoryBlock ("\xff", 1));
    inputs.emplace_back ("text", juce::MemoryBlock ("This is a shopping list, not a song.\n", 37));
    for (auto size : { 4, 417, 4096, 65536, 1 << 20 })
    {
        juce::MemoryBlock noise ((size_t) size);
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        inputs.emplace_back ("noise of " + juce::String (size) + " bytes", noise);
    }

    // An ID3v2 header that claims the largest tag there is, over nothing.
    juce::MemoryBlock hugeTag ("ID3\x03\x00\x00\x7f\x7f\x7f\x7f", 10);
    hugeTag.append (juce::MemoryBlock (2000, true).getData(), 2000);
    inputs.emplace_back ("huge ID3v2 tag", hugeTag);

    // A WAV file named .mp3.
    {
        const auto wav = encodeSweep ("really-a-wav.wav", 44100, 2, 1.0, AudioFileFixtures::encoderFor (".wav"));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (wav.loadFileAsData (bytes));
        inputs.emplace_back ("WAV", bytes);
    }

    for (const auto& [name, bytes] : inputs)
    {
        SCOPED_TRACE (name);
        Mpg123AudioFormat format;
        // deleteStreamIfOpeningFails: the format deletes it (a leak or double delete shows in the sanitizer build).
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (bytes, true), true));
        EXPECT_EQ (reader, nullptr);

        // Not asked to delete: the stream is still the caller's.
        juce::MemoryInputStream kept (bytes, false);
        reader.reset (format.createReaderFor (&kept, false));
        EXPECT_EQ (reader, nullptr);

        const auto file = folder().getChildFile ("not-audio.mp3");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        EXPECT_EQ (openWithEngineFormats (file), nullptr);
    }
}

// The inputs that made the framework's old decoder write out of bounds (found by
// MediaFileFuzz, whose first byte picks the extension), and damaged versions of valid files:
// each gives no reader, or a reader that reads to the end with finite samples (and, in the
// sanitizer build, no memory fault).
TEST (Mpg123AudioFormat, FuzzFindingsAndDamagedFilesReadSafely)
{
    const auto findings = juce::File (DRAVIK_SOURCE_DIR).getChildFile ("tests/fuzz/findings");
    for (auto name : { "juce-mp3-intensity-stereo-overrun.bin", "juce-mp3-bit-reservoir-overlap.bin" })
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock input;
        ASSERT_TRUE (findings.getChildFile (name).loadFileAsData (input));
        ASSERT_GT (input.getSize(), 1u);
        juce::MemoryBlock bytes (static_cast<const char*> (input.getData()) + 1, input.getSize() - 1);

        if (auto reader = openMemory (bytes))
            readEverything (*reader);

        juce::MemoryBlock repeated;
        for (int i = 0; i < 8; ++i)
            repeated.append (bytes.getData(), bytes.getSize());
        if (auto reader = openMemory (repeated))
            readEverything (*reader);

        const auto file = folder().getChildFile (juce::String (name).replace (".bin", ".mp3"));
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        if (auto reader = openWithEngineFormats (file))
            readEverything (*reader);
    }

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
        // The LAME/Xing header's frame count, byte count, delay and padding overwritten.
        { "info header", [] (juce::MemoryBlock& b, juce::Random& r) {
              const auto at = b.toString().indexOf ("Info") >= 0 ? b.toString().indexOf ("Info") : b.toString().indexOf ("Xing");
              auto* data = static_cast<uint8_t*> (b.getData());
              for (int i = 4; i < 200 && at >= 0 && (size_t) (at + i) < b.getSize(); ++i)
                  if (r.nextInt (3) == 0)
                      data[at + i] = (uint8_t) r.nextInt (256);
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

    for (auto* name : { "cbr-joint-48k.mp3", "mpeg2-stereo-22k.mp3", "vbr-stereo-48k.mp3", "layer2-joint-48k.mp3" })
    {
        const auto& e = *std::find_if (std::begin (encodings), std::end (encodings),
                                       [name] (const Encoding& x) { return juce::String (x.name) == name; });
        juce::MemoryBlock original;
        ASSERT_TRUE (encodeSweep (e.name, e.sampleRate, e.channels, encodedSeconds, e.arguments).loadFileAsData (original));

        for (const auto& [mutationName, mutate] : mutations)
        {
            for (int seed = 0; seed < 4; ++seed)
            {
                SCOPED_TRACE (juce::String (name) + ": " + mutationName + ", seed " + juce::String (seed));
                auto bytes = original;
                juce::Random random (seed);
                mutate (bytes, random);

                if (auto reader = openMemory (bytes))
                {
                    // A damaged file may be shorter, never longer than its bytes could hold.
                    EXPECT_LE (reader->lengthInSamples, (juce::int64) bytes.getSize() * 8 * 2);
                    readEverything (*reader);
                }
            }
        }
    }
}
