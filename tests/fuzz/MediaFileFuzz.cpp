// libFuzzer target: the MP4 atom walk, and opening and reading arbitrary
// bytes as each audio format the engine registers (from a file, and from a
// memory stream for the formats that take one). Built only with
// -DDRAVIK_BUILD_FUZZ=ON (clang); see make-corpus.sh for a seed corpus.
#include "engine/formats/EngineAudioFormats.h"
#include "engine/formats/MediaFoundationAudioReader.h"

#include <unistd.h>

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

    if (auto reader = std::unique_ptr<juce::AudioFormatReader> (formats().createReaderFor (file)))
        readLikeADeck (*reader);

    return 0;
}
