#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

// The reader every engine format's reader is handed out in (TaggedAudioFormat
// wraps them): it reads through the reader it owns and makes sure that what
// reaches the decks, the pads and the analysis is a sample a real file can
// hold. Not-a-number and infinity become 0. A finite value beyond
// maximumLevel becomes 0 as well and is counted: no real recording holds it
// (see maximumLevel), and a load that meets one refuses the file
// (hasImplausibleSamples). Its length is the wrapped reader's, bounded by
// what the caller found the file's bytes bear out; nothing past that is read.
// Integer data passes unchanged (it cannot leave full scale).
class SafeSampleReader : public juce::AudioFormatReader
{
public:
    // +29 dBFS. A float mix that was never normalised peaks some 20 dB over
    // full scale at the very most, while the values of a damaged file
    // (integers read as floats, overflowed gains, garbage) lie many orders
    // of magnitude above it. It lies just under the level at which the mix
    // mutes a deck (SignalGuard::absurdLevel, +30 dBFS), with room for what
    // resampling adds: a file the decks accept is heard, never muted there.
    static constexpr float maximumLevel = 28.2f;

    SafeSampleReader (std::unique_ptr<juce::AudioFormatReader> source, juce::int64 maximumLength);
    ~SafeSampleReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;
    juce::AudioChannelSet getChannelLayout() override;

    juce::AudioFormatReader& getSource() const { return *source; }

    // How many finite samples beyond maximumLevel the reads so far have met.
    juce::int64 getImplausibleSampleCount() const { return implausibleSamples.load(); }

    // Whether reads from this reader (one of ours, or any other reader: then
    // never) met samples no real file holds.
    static bool hasImplausibleSamples (const juce::AudioFormatReader& reader);

    // Makes a block of float samples finite and within maximumLevel; returns
    // how many finite values it found beyond it (they become 0, like
    // not-a-number and infinity).
    static int makeSafe (float* samples, int count) noexcept;

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    std::atomic<juce::int64> implausibleSamples { 0 };

    JUCE_DECLARE_NON_COPYABLE (SafeSampleReader)
};
