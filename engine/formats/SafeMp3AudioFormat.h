#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Reads MPEG audio (layers I-III) like juce::MP3AudioFormat, from our own copy of JUCE's decoder that checks
// every index and length a frame claims, so a damaged or crafted file can never make it write out of bounds.
// Valid files decode sample for sample as with JUCE's decoder. Reading only: there is no writer.
class SafeMp3AudioFormat : public juce::AudioFormat
{
public:
    SafeMp3AudioFormat();
    ~SafeMp3AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;
    juce::StringArray getQualityOptions() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;
    using juce::AudioFormat::createWriterFor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SafeMp3AudioFormat)
};
