/*
 * Offers the media source reader as a read-only format. createReaderFor needs a FileInputStream
 * because the source reader opens the file by its path. A reader whose sampleRate stayed 0 counts
 * as failed and is released without the stream. The protected constructor lets another format
 * reuse this path under its own name and extensions.
 */
#include "engine/formats/MediaFoundationAudioFormat.h"

#include "engine/formats/MediaFoundationAudioReader.h"

MediaFoundationAudioFormat::MediaFoundationAudioFormat()
    : MediaFoundationAudioFormat ("Media Foundation Audio", { ".m4a", ".mp4", ".aac" }, "Media Foundation")
{
}

MediaFoundationAudioFormat::MediaFoundationAudioFormat (const juce::String& formatName, const juce::StringArray& extensions,
                                                        const juce::String& readerName)
    : juce::AudioFormat (formatName, extensions), readerFormatName (readerName)
{
}

MediaFoundationAudioFormat::~MediaFoundationAudioFormat() = default;

// These are fixed lists, not queried from the system.
juce::Array<int> MediaFoundationAudioFormat::getPossibleSampleRates() { return { 44100, 48000, 88200, 96000 }; }
juce::Array<int> MediaFoundationAudioFormat::getPossibleBitDepths() { return { 16 }; }
bool MediaFoundationAudioFormat::canDoStereo() { return true; }
bool MediaFoundationAudioFormat::canDoMono() { return true; }
bool MediaFoundationAudioFormat::isCompressed() { return false; }

juce::AudioFormatReader* MediaFoundationAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                                      bool deleteStreamIfOpeningFails)
{
    // Only a stream backed by a file can be read here, as the source reader is opened from the
    // file itself.
    auto* fileStream = dynamic_cast<juce::FileInputStream*> (sourceStream);

    if (fileStream == nullptr)
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    }

    const auto file = fileStream->getFile();
    auto reader = std::make_unique<MediaFoundationAudioReader> (sourceStream, file,
                                                                MediaSourceReader::openFile (file), readerFormatName);
    // The reader leaves sampleRate at 0 when the source reader did not open or would not give
    // 16-bit output.
    if (reader->sampleRate > 0)
        return reader.release();

    // Without this, destroying the reader would delete the stream through the base class.
    reader->input = nullptr; // the stream stays with the caller, or is deleted below

    if (deleteStreamIfOpeningFails)
        delete sourceStream;

    return nullptr;
}

// Gives no writer, whatever the arguments.
juce::AudioFormatWriter* MediaFoundationAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                                      const juce::StringPairArray&, int)
{
    return nullptr;
}
