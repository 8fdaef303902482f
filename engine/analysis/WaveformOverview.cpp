/*
 * Reads the file from sample 0 in 65536-sample blocks of at most its first two channels and feeds
 * each block to a WaveformOverviewBuilder.
 */
#include "engine/analysis/WaveformOverview.h"

#include "engine/analysis/WaveformOverviewBuilder.h"

WaveformOverview buildWaveformOverview (juce::AudioFormatReader* reader)
{
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return {};

    const int channels = juce::jmax (1, (int) reader->numChannels);
    WaveformOverviewBuilder builder (reader->lengthInSamples, channels);
    const auto wanted = builder.samplesWanted();

    constexpr int blockSize = 65536;
    juce::AudioBuffer<float> buffer (juce::jmin (channels, 2), blockSize);

    for (juce::int64 pos = 0; pos < wanted; pos += blockSize)
    {
        const int n = (int) juce::jmin ((juce::int64) blockSize, wanted - pos);

        // A failed read ends the loop, and finish still builds curves from the samples already
        // added.
        if (! reader->read (&buffer, 0, n, pos, true, true))
            break;

        builder.addSamples (buffer.getReadPointer (0), channels >= 2 ? buffer.getReadPointer (1) : nullptr, n);
    }

    return builder.finish();
}
