// libFuzzer target: the MP4 atom walk, and a deck's whole load path on
// arbitrary bytes under each extension the engine reads: the opener (file
// checks, format, tag layer, rate and channel limits), the load's analysis
// (tempo, key, waveform), reads like the streaming thread's with seeks, and
// a sampler pad load. Also every format on a memory stream. Built only with
// -DDRAVIK_BUILD_FUZZ=ON (clang); see make-corpus.sh for a seed corpus.
//
// The custom mutator rewrites Ogg page and FLAC frame checksums after every
// mutation, so that changed bytes get past the containers' integrity checks
// and reach the decoders.
#include "engine/analysis/TrackAnalysis.h"
#include "engine/formats/AudioFileOpener.h"
#include "engine/formats/EngineAudioFormats.h"
#include "engine/formats/MediaFoundationAudioReader.h"
#include "engine/mixing/SamplerBank.h"
#include "support/MediaChecksums.h"

#include <unistd.h>

extern "C" size_t LLVMFuzzerMutate (uint8_t* data, size_t size, size_t maxSize);

namespace
{
    const char* const extensions[] = { ".wav", ".aiff", ".flac", ".ogg", ".mp3", ".m4a", ".mp4", ".aac", ".wma" };

    juce::AudioFormatManager& formats()
    {
        static juce::AudioFormatManager manager;
        static bool registered = (registerEngineAudioFormats (manager), true);
        (void) registered;
        return manager;
    }

    juce::File scratchFolder()
    {
        static const juce::File folder = [] {
            auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("dravik-fuzz-" + juce::String (getpid()));
            f.createDirectory();
            return f;
        }();
        return folder;
    }

    void readLikeADeck (juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> buffer (2, 16384);
        const juce::int64 limit = std::min<juce::int64> (reader.lengthInSamples, 4 * 16384);

        for (juce::int64 position = 0; position < limit; position += 16384)
            if (! reader.read (buffer.getArrayOfWritePointers(), 2, position, (int) std::min<juce::int64> (16384, limit - position)))
                break;

        // Key detection's hop back, a jump, and a read past the end.
        reader.read (buffer.getArrayOfWritePointers(), 2, 2048, 4096);
        reader.read (buffer.getArrayOfWritePointers(), 2, reader.lengthInSamples / 2, 4096);
        reader.read (buffer.getArrayOfWritePointers(), 2, reader.lengthInSamples + 10, 100);
        (void) reader.metadataValues.getValue ("title", {});
    }

    // What a deck load does with the reader before installing it. A header
    // may claim hours of samples: the analysis gets the first 2^21 at most
    // (its own cap is far above what a fuzzing run can wait for).
    void analyseLikeADeck (juce::AudioFormatReader& reader)
    {
        constexpr juce::int64 limit = juce::int64 (1) << 21;
        if (reader.lengthInSamples > limit)
        {
            juce::AudioSubsectionReader part (&reader, 0, limit, false);
            (void) TrackAnalysis::analyse (part, 60.0);
        }
        else
        {
            (void) TrackAnalysis::analyse (reader, 60.0);
        }
    }
}

extern "C" size_t LLVMFuzzerCustomMutator (uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    if (maxSize < 2)
        return LLVMFuzzerMutate (data, size, maxSize);

    if (size == 0)
        data[size++] = 0;

    // Now and then the same bytes under another extension.
    if (seed % 16 == 0)
        data[0] = (uint8_t) (seed >> 8);

    const size_t payload = LLVMFuzzerMutate (data + 1, size - 1, maxSize - 1);
    media_checksums::fixChecksums (data + 1, payload);
    return payload + 1;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    const int selector = data[0];
    const auto* bytes = data + 1;
    const size_t count = size - 1;

    {
        juce::MemoryInputStream stream (bytes, count, false);
        (void) sumMp4MediaDataBytes (stream);
    }

    const int numExtensions = (int) std::size (extensions);
    if (selector % (numExtensions + 1) == numExtensions)
    {
        // Every format in turn on a stream that is not a file.
        if (auto reader = std::unique_ptr<juce::AudioFormatReader> (
                formats().createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, count, false))))
            readLikeADeck (*reader);
        return 0;
    }

    const auto file = scratchFolder().getChildFile (juce::String ("input") + extensions[selector % (numExtensions + 1)]);
    if (! file.replaceWithData (bytes, count))
        return 0;

    juce::String whyNot;
    if (auto reader = AudioFileOpener::open (formats(), file, whyNot))
    {
        analyseLikeADeck (*reader);
        readLikeADeck (*reader);
    }

    static SamplerBank pads;
    (void) pads.loadSample (0, file, formats(), 48000.0);

    return 0;
}
