#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Reads AAC audio in ".m4a", ".mp4" and ".aac" files as 16-bit PCM through
// the media source reader. Offers no writer.
class MediaFoundationAudioFormat : public juce::AudioFormat
{
public:
    MediaFoundationAudioFormat();
    ~MediaFoundationAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;
    using juce::AudioFormat::createWriterFor;

protected:
    // For formats read through the same source reader under another name.
    MediaFoundationAudioFormat (const juce::String& formatName, const juce::StringArray& extensions,
                                const juce::String& readerFormatName);

private:
    juce::String readerFormatName;
};
