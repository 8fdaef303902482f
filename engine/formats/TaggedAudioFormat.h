#pragma once

#include "engine/formats/AudioTagReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

// An audio format that behaves exactly like the one it wraps, except that
// every reader it creates also carries the file's tags (AudioTagReader) in
// its metadataValues, that a reader whose rate, channel count or length
// no real file has (AudioFileOpener::checkReader) is refused, and that every
// reader is handed out inside a SafeSampleReader: finite samples within
// +29 dBFS, and for WAV and AIFF a length no longer than the file's bytes
// hold. No memory-mapped reader is offered.
class TaggedAudioFormat : public juce::AudioFormat
{
public:
    // acceptStream, when given, may refuse a stream before the wrapped format sees it.
    TaggedAudioFormat (std::unique_ptr<juce::AudioFormat> wrapped, AudioTagReader::Container container,
                       std::function<bool (juce::InputStream&)> acceptStream = {});
    ~TaggedAudioFormat() override;

    juce::AudioFormat& getWrappedFormat() const { return *format; }

    bool canHandleFile (const juce::File& file) override;
    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;
    bool isChannelLayoutSupported (const juce::AudioChannelSet& channelSet) override;
    juce::StringArray getQualityOptions() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    // createReaderFor that always takes the stream and, when it gives no
    // reader, tells why (empty when the wrapped format did not take the file).
    juce::AudioFormatReader* createCheckedReader (juce::InputStream* sourceStream, juce::String& whyNot);
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (const juce::File& file) override;
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream* fin) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              const juce::AudioChannelSet& channelLayout, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;

private:
    juce::AudioFormatReader* createReader (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails,
                                           juce::String& whyNot);
    void addTags (juce::AudioFormatReader& reader, juce::InputStream& stream) const;

    std::unique_ptr<juce::AudioFormat> format;
    AudioTagReader::Container container;
    std::function<bool (juce::InputStream&)> acceptStream;
};
