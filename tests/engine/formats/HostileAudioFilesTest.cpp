/*
 * Checks how the engine's readers handle files built to mislead a decoder: Vorbis with one bit
 * flipped in its setup header, FLAC whose STREAMINFO disagrees with its frames, RF64 with an
 * oversized cue chunk, WAV and Ogg headers with extreme rates and channel counts, and a FIFO or
 * folder named like audio. Each test builds its bytes with HostileAudioFiles, writes them to the
 * temp folder and opens them through an AudioFormatManager that has the engine's formats
 * registered. A file must be refused or read back as finite samples, within a time bound where one
 * is set. loadAndPlayLikeADeck repeats the analysis-then-seek pattern of a deck load, and
 * loadWithin runs loads that could block on a thread of their own.
 */
#include "engine/analysis/TrackAnalysis.h"
#include "engine/formats/EngineAudioFormats.h"
#include "engine/formats/HostileAudioFiles.h"
#include "engine/mixing/SamplerBank.h"
#include "engine/playback/DeckPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    // Registers the engine's formats in its constructor, so each test opens files through the
    // readers registerEngineAudioFormats sets up.
    struct EngineFormats
    {
        EngineFormats() { registerEngineAudioFormats (formats); }
        juce::AudioFormatManager formats;
    };

    // What a deck load and its playback do with a reader: the analysis, then
    // reads from the start and jumps (the streaming thread's seeks). Every
    // sample that comes back must be a number.
    void loadAndPlayLikeADeck (juce::AudioFormatReader& reader, const juce::String& what)
    {
        (void) TrackAnalysis::analyse (reader, 60.0);

        // Two destination channels whatever the file has, 8192 samples per read.
        juce::AudioBuffer<float> buffer (2, 8192);
        // For a 1 s file of 44100 samples the positions are 0, 8192, 22050, 100, 39100 and 14700.
        // In a file shorter than 5000 samples the fifth value is negative, and the max below turns
        // it into 0. Reads near the end ask for samples past the end of the stream.
        for (auto position : { juce::int64 (0), juce::int64 (8192), reader.lengthInSamples / 2, juce::int64 (100),
                               reader.lengthInSamples - 5000, reader.lengthInSamples / 3 })
        {
            // Cleared before each read, so any sample the reader leaves unwritten is zero and
            // finite, and the check only catches values the reader produced.
            buffer.clear();
            reader.read (buffer.getArrayOfWritePointers(), 2, std::max<juce::int64> (0, position), 8192);
            // Stops the test at the first non-finite sample, naming the file and the absolute
            // sample position.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 8192; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << what << " at " << position + i;
        }
    }

    // Runs a load on a thread of its own and waits for it up to the limit.
    // A load that never returns is left behind (with what it uses, which is
    // why the callers keep those on the heap): the test fails instead of hanging.
    std::optional<bool> loadWithin (std::chrono::seconds limit, std::function<bool()> load)
    {
        // Held in a shared_ptr that the detached thread also owns, so the promise outlives
        // loadWithin after a timeout and the late set_value still has an object to write to.
        auto promise = std::make_shared<std::promise<bool>>();
        auto result = promise->get_future();
        // Detached rather than joined, because joining a load that never returns would hang the
        // test.
        std::thread ([promise, load] { promise->set_value (load()); }).detach();
        // After a timeout the caller gets nullopt, and the thread keeps running with its copies of
        // the promise and of the load function.
        if (result.wait_for (limit) != std::future_status::ready)
            return std::nullopt;
        return result.get();
    }
}

TEST (HostileAudioFiles, ChecksumsOfTheFixturesAreTheEncodersOwn)
{
    // The checksum routines the mutated fixtures and the fuzzer rely on
    // reproduce every Ogg page and FLAC frame checksum of an encoder's file.
    auto good = HostileAudioFiles::goodVorbis();
    // Runs the checksum routine on a copy of the encoder's untouched file. Its result is expected
    // to be at least 3, and the copy must stay byte-for-byte equal, which shows the computed
    // checksums are the encoder's.
    auto copy = good;
    EXPECT_GE (media_checksums::fixOggPages (HostileAudioFiles::data (copy), copy.getSize()), 3);
    EXPECT_EQ (copy, good);

    // Declaring 2 channels writes (2 - 1) << 1 into bits 1 to 3 of the packed byte, the value a
    // stereo file already has. This is the encoder's unchanged 1 s FLAC.
    auto flac = HostileAudioFiles::flacDeclaringChannels (2, 1.0);
    auto flacCopy = flac;
    EXPECT_GE (media_checksums::fixFlacFrames (HostileAudioFiles::data (flacCopy), flacCopy.getSize()), 10);
    EXPECT_EQ (flacCopy, flac);
}

TEST (HostileAudioFiles, VorbisWithATamperedSetupHeaderNeverTakesTheProcessDown)
{
    EngineFormats engine;
    // A fixed seed of 14 flips the same bits on every run, so a failing variant can be reproduced
    // by its index.
    const auto variants = HostileAudioFiles::vorbisWithTamperedSetup (48, 14);
    int opened = 0;

    for (size_t v = 0; v < variants.size(); ++v)
    {
        const auto file = HostileAudioFiles::write ("tampered" + juce::String ((int) v) + ".ogg", variants[v]);
        // A variant the reader refuses is acceptable; only the ones that open go through the deck
        // pattern and a pad load.
        std::unique_ptr<juce::AudioFormatReader> reader (engine.formats.createReaderFor (file));
        if (reader == nullptr)
            continue;

        ++opened;
        loadAndPlayLikeADeck (*reader, file.getFileName());

        // The pad load's result is discarded: the test only needs it to return without taking the
        // process down.
        SamplerBank pads;
        (void) pads.loadSample (0, file, engine.formats, 48000.0);
    }

    // The good file itself still plays: the sweep is there, at full length.
    const auto good = HostileAudioFiles::write ("untampered.ogg", HostileAudioFiles::goodVorbis());
    std::unique_ptr<juce::AudioFormatReader> reader (engine.formats.createReaderFor (good));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_NEAR ((double) reader->lengthInSamples, 44100.0, 64.0);
    juce::AudioBuffer<float> buffer (2, 4410);
    // Reads 4410 samples (0.1 s) starting half a second in, into both channels.
    ASSERT_TRUE (reader->read (&buffer, 0, 4410, 22050, true, true));
    EXPECT_GT (buffer.getRMSLevel (0, 0, 4410), 0.2);
    EXPECT_GT (buffer.getRMSLevel (1, 0, 4410), 0.15);
    // Which variants open depends on the decoder, so the count is recorded as a test property
    // rather than asserted.
    RecordProperty ("tamperedFilesOpened", opened);
}

TEST (HostileAudioFiles, FlacWhoseHeaderClaimsMoreChannelsThanItsFramesIsRefusedOrStopsCleanly)
{
    EngineFormats engine;

    // Channel counts go into 3 bits as count minus one: 8 writes 0b111, 3 writes 0b010 and 1
    // writes 0b000, none of them matching the stereo frames.
    for (int declared : { 8, 3, 1 })
    {
        const auto file = HostileAudioFiles::write ("liar" + juce::String (declared) + ".flac",
                                                    HostileAudioFiles::flacDeclaringChannels (declared));
        std::unique_ptr<juce::AudioFormatReader> reader (engine.formats.createReaderFor (file));
        // A reader that opens anyway is exercised first, so the run still shows whether its reads
        // stay finite before the expectation below fails.
        if (reader != nullptr)
            loadAndPlayLikeADeck (*reader, file.getFileName());
        EXPECT_EQ (reader, nullptr) << declared << " channels declared, frames are stereo";

        SamplerBank pads;
        EXPECT_FALSE (pads.loadSample (0, file, engine.formats, 48000.0));
    }

    // The honest file reads exactly what ffmpeg decodes, from the start and after jumps.
    const auto honest = HostileAudioFiles::write ("honest.flac", HostileAudioFiles::flacDeclaringChannels (2));
    std::unique_ptr<juce::AudioFormatReader> reader (engine.formats.createReaderFor (honest));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    // Three seconds at 44100 Hz gives 132300 frames.
    EXPECT_EQ (reader->lengthInSamples, 3 * 44100);
    int channels = 0;
    const auto expected = AudioFileFixtures::decodeWithFfmpeg (honest, channels);
    ASSERT_EQ (channels, 2);
    // Reading from 132000 leaves only 300 frames, so that read is shortened to 300 by the min
    // below.
    for (juce::int64 start : { juce::int64 (0), juce::int64 (70000), juce::int64 (1234), juce::int64 (132000) })
    {
        const int frames = (int) std::min<juce::int64> (4096, reader->lengthInSamples - start);
        const auto got = AudioFileFixtures::readFrames (*reader, start, frames);
        // The ffmpeg decode is interleaved, so frame f starts at index f * 2 for stereo.
        const std::vector<int16_t> want (expected.begin() + start * 2, expected.begin() + (start + frames) * 2);
        EXPECT_EQ (got, want) << "at " << start;
    }
}

TEST (HostileAudioFiles, FlacFramesThatChangeMidStreamStopTheReadCleanly)
{
    // First half stereo, second half (frames of another file) mono: the
    // header says stereo, so the reader opens and must stop at the change.
    const auto stereo = HostileAudioFiles::bytesOf (AudioFileFixtures::makeFile (
        HostileAudioFiles::folder().getChildFile ("half-stereo.flac"), 44100, 2, 2.0, { "-c:a", "flac" }));
    const auto mono = HostileAudioFiles::bytesOf (AudioFileFixtures::makeFile (
        HostileAudioFiles::folder().getChildFile ("half-mono.flac"), 44100, 1, 2.0, { "-c:a", "flac" }));

    // Gives the byte offset of the first audio frame, just after the file's metadata blocks.
    auto framesStart = [] (const juce::MemoryBlock& b)
    { return media_checksums::flacFirstFrame (static_cast<const uint8_t*> (b.getData()), b.getSize()); };

    // Keeps the stereo file whole, header included, then appends only the mono file's frames,
    // leaving out its header.
    juce::MemoryBlock spliced (stereo.getData(), stereo.getSize());
    spliced.append (static_cast<const char*> (mono.getData()) + framesStart (mono), mono.getSize() - framesStart (mono));
    // STREAMINFO: 4 s of samples, unknown frame sizes and no MD5.
    auto* d = HostileAudioFiles::data (spliced);
    // 4 s is 176400 samples, 0x2B110. The top 4 bits of the 36-bit count go in the low nibble of
    // byte 13 (0 here), and bytes 14 to 17 get 0x00, 0x02, 0xB1 and 0x10.
    const juce::int64 total = 4 * 44100;
    d[8 + 13] = (uint8_t) ((d[8 + 13] & 0xf0) | ((total >> 32) & 0x0f));
    for (int b = 0; b < 4; ++b)
        d[8 + 14 + b] = (uint8_t) (total >> (24 - 8 * b));

    EngineFormats engine;
    const auto file = HostileAudioFiles::write ("spliced.flac", spliced);
    std::unique_ptr<juce::AudioFormatReader> reader (engine.formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    loadAndPlayLikeADeck (*reader, file.getFileName());

    // Before the change: sound. A read across it comes back short and silent after.
    std::unique_ptr<juce::AudioFormatReader> fresh (engine.formats.createReaderFor (file));
    ASSERT_NE (fresh, nullptr);
    juce::AudioBuffer<float> before (2, 4096);
    // Starts at 1 s, inside the stereo half (0 to 2 s), where the tone is present.
    EXPECT_TRUE (fresh->read (&before, 0, 4096, 44100, true, true));
    EXPECT_GT (before.getRMSLevel (0, 0, 4096), 0.1);
    juce::AudioBuffer<float> after (2, 4096);
    after.clear();
    // Starts at 3 s, in the mono half. The read's return value isn't checked, only that the buffer
    // it was handed stays all zero.
    fresh->read (&after, 0, 4096, 3 * 44100, true, true);
    EXPECT_EQ (after.getMagnitude (0, 4096), 0.0f);
}

TEST (HostileAudioFiles, Rf64ChunksAreGuardedLikePlainRiff)
{
    EngineFormats engine;

    // Honest: a cue point after the samples, sizes from ds64. Opens and reads.
    const int honestCue = 4 + 24;
    const auto honestFile = HostileAudioFiles::write ("honest-rf64.wav", HostileAudioFiles::rf64WithCue (honestCue, 1));
    std::unique_ptr<juce::AudioFormatReader> honest (engine.formats.createReaderFor (honestFile));
    ASSERT_NE (honest, nullptr);
    // The data chunk's size field is 0xFFFFFFFF, so 4410 can only come from the sample count in
    // ds64.
    EXPECT_EQ (honest->lengthInSamples, 4410);
    juce::AudioBuffer<float> buffer (1, 4410);
    // A mono file, so only the left destination channel is read.
    ASSERT_TRUE (honest->read (&buffer, 0, 4410, 0, true, false));
    EXPECT_GT (buffer.getRMSLevel (0, 0, 4410), 0.2);

    // A cue chunk after the 0xFFFFFFFF data size claiming far more than the file holds.
    for (juce::uint32 lie : { 0x7fffff00u, 0x01000000u, 0x00100000u })
    {
        const auto file = HostileAudioFiles::write ("lying-rf64.wav", HostileAudioFiles::rf64WithCue (lie, 2));
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<juce::AudioFormatReader> reader (engine.formats.createReaderFor (file));
        EXPECT_EQ (reader, nullptr) << std::hex << lie;
        // The one-second bound catches an opener that spends time on the claimed cue size before
        // refusing.
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (1));
    }
}

TEST (HostileAudioFiles, AbsurdRatesAndChannelCountsAreRefused)
{
    EngineFormats engine;
    struct Case { const char* name; juce::MemoryBlock bytes; bool opens; };
    // Each boundary is paired: 999 Hz refused and 1000 accepted, 768001 refused and 768000
    // accepted, 9 channels refused and 8 accepted. Ogg cases pass 0 channels, which leaves the
    // encoder's channel byte untouched.
    const Case cases[] = {
        { "rate-2147483647.wav", HostileAudioFiles::wavDeclaring (2147483647u, 2, 4800), false },
        { "rate-20.wav",         HostileAudioFiles::wavDeclaring (20, 2, 4800), false },
        { "rate-999.wav",        HostileAudioFiles::wavDeclaring (999, 2, 4800), false },
        { "rate-768001.wav",     HostileAudioFiles::wavDeclaring (768001, 2, 4800), false },
        { "channels-9.wav",      HostileAudioFiles::wavDeclaring (48000, 9, 480), false },
        { "channels-65535.wav",  HostileAudioFiles::wavDeclaring (48000, 65535, 4), false },
        { "rate-2147483647.ogg", HostileAudioFiles::vorbisDeclaring (2147483647u, 0), false },
        { "rate-20.ogg",         HostileAudioFiles::vorbisDeclaring (20, 0), false },
        { "rate-1000.wav",       HostileAudioFiles::wavDeclaring (1000, 2, 4800), true },
        { "rate-768000.wav",     HostileAudioFiles::wavDeclaring (768000, 2, 4800), true },
        { "channels-8.wav",      HostileAudioFiles::wavDeclaring (48000, 8, 480), true },
    };

    for (const auto& c : cases)
    {
        const auto file = HostileAudioFiles::write (c.name, c.bytes);
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<juce::AudioFormatReader> reader (engine.formats.createReaderFor (file));
        EXPECT_EQ (reader != nullptr, c.opens) << c.name;
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2)) << c.name;
    }
}

TEST (HostileAudioFiles, AFifoOrAFolderNamedLikeAudioIsNotOpened)
{
    // Left to leak should a load never return (see loadWithin).
    auto* engine = new EngineFormats();
    auto* streaming = new juce::TimeSliceThread ("Streaming");
    auto* deck = new DeckPlayer (engine->formats, *streaming);
    auto* pads = new SamplerBank();
    bool allReturned = true;

    const auto fifo = HostileAudioFiles::folder().getChildFile ("x.wav");
    fifo.deleteRecursively();
    // Named x.wav so it is taken for a WAV. Opening a FIFO for reading blocks until a writer opens
    // it, and nothing here ever does.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = HostileAudioFiles::folder().getChildFile ("x.flac");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& file : { fifo, folder })
    {
        // The lambda captures by copy: the pointers and the file, not references to loop locals
        // that a stalled thread would outlive.
        const auto deckResult = loadWithin (std::chrono::seconds (5), [=] { return deck->loadFile (file); });
        // If this fails the test ends here and the objects are left allocated, as planned for a
        // load that is still running.
        ASSERT_TRUE (deckResult.has_value()) << "deck load of " << file.getFileName() << " never returned";
        EXPECT_FALSE (*deckResult);
        EXPECT_FALSE (deck->loaded.load());

        const auto padResult = loadWithin (std::chrono::seconds (5),
                                           [=] { return pads->loadSample (0, file, engine->formats, 48000.0); });
        // Only pad results are tracked, because a deck load that never returned has already ended
        // the test at the assertion above.
        allReturned = allReturned && padResult.has_value();
        EXPECT_TRUE (padResult.has_value()) << "pad load of " << file.getFileName() << " never returned";
        EXPECT_FALSE (padResult.value_or (false));
        EXPECT_FALSE (pads->isPadLoaded (0));
    }

    // Only the FIFO is removed; the folder stays in the temp folder.
    fifo.deleteFile();

    // Freed only when every load returned, since a stuck thread would still be using them. The
    // deck goes before the streaming thread and the formats it was built with.
    if (allReturned)
    {
        delete pads;
        delete deck;
        delete streaming;
        delete engine;
    }
}
