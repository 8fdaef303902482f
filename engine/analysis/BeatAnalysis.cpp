/*
 * Feeds the reader's left channel, from sample 0 in 4096-sample blocks, to a TempoDetector until
 * it has the samples it wants, then returns the detector's result. A null reader gives the default
 * BeatAnalysis, and a failed read stops early with what was gathered.
 */
#include "engine/analysis/BeatAnalysis.h"

#include "engine/analysis/TempoDetector.h"

BeatAnalysis detectBpm (juce::AudioFormatReader* reader)
{
    if (reader == nullptr)
        return {};

    TempoDetector detector (reader->sampleRate, reader->lengthInSamples);
    const auto wanted = detector.samplesWanted();

    if (wanted <= 0)
        return detector.finish();

    constexpr int blockSize = 4096;
    juce::AudioBuffer<float> buffer (1, blockSize);

    for (juce::int64 pos = 0; pos < wanted; pos += blockSize)
    {
        const int n = (int) juce::jmin ((juce::int64) blockSize, wanted - pos);

        if (! reader->read (&buffer, 0, n, pos, true, false))
            break;

        detector.addSamples (buffer.getReadPointer (0), n);
    }

    return detector.finish();
}
