/*
 * Reads an audio file once, block by block, to feed whichever of the tempo, key and waveform
 * analyses the parts mask selects. Each analysis wants its own sample range: tempo and overview
 * count from the start, key from its window start. Each pass reads from the earliest sample that
 * any unfinished range still needs, so gaps no analysis wants are skipped. A failed read ends
 * every range at that point, and the results gathered so far are still finished.
 */
#include "engine/TrackAnalysis.h"

#include "engine/KeyDetector.h"
#include "engine/TempoDetector.h"
#include "engine/WaveformOverviewBuilder.h"

#include <limits>
#include <vector>

int TrackAnalysis::blockSizeFor (int numChannels) noexcept
{
    // About 256k samples per block across all channels: 2 channels give 131072, capped at 65536,
    // and 8192 channels give 32, raised to 64.
    return juce::jlimit (64, 65536, (1 << 18) / juce::jmax (1, numChannels));
}

TrackAnalysis TrackAnalysis::analyse (juce::AudioFormatReader& reader, double keyWindowSeconds, int parts)
{
    TrackAnalysis result;
    const int channels = juce::jmax (1, (int) reader.numChannels);
    const auto length = reader.lengthInSamples;

    // Analyses left out of parts are built with a zero rate or length and are not finished below.
    TempoDetector tempoDetector ((parts & tempo) != 0 ? reader.sampleRate : 0.0, length);
    KeyDetector keyDetector ((parts & key) != 0 ? reader.sampleRate : 0.0, length, channels, keyWindowSeconds);
    WaveformOverviewBuilder overviewBuilder ((parts & overview) != 0 ? length : 0, channels);

    // The sample ranges each analysis reads; a range ends early at a failed read.
    juce::int64 tempoEnd = tempoDetector.samplesWanted();
    const auto keyBegin = keyDetector.windowStart();
    juce::int64 keyEnd = keyBegin + keyDetector.windowLength();
    juce::int64 overviewEnd = overviewBuilder.samplesWanted();

    const int blockSize = blockSizeFor (channels);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::int64 pos = 0;

    for (;;)
    {
        // Skip ahead to the next sample that some analysis still wants.
        juce::int64 next = std::numeric_limits<juce::int64>::max(), last = 0;
        // Each row is {next sample that analysis needs, end of its range}; the key row adds
        // keyBegin because its count starts at the window.
        const juce::int64 positions[3][2] { { tempoDetector.samplesReceived(), tempoEnd },
                                            { keyBegin + keyDetector.samplesReceived(), keyEnd },
                                            { overviewBuilder.samplesReceived(), overviewEnd } };
        for (auto& range : positions)
        {
            if (range[0] < range[1])
            {
                next = juce::jmin (next, range[0]);
                last = juce::jmax (last, range[1]);
            }
        }

        // With no range still open, next stays at the maximum and the loop ends.
        if (next >= last)
            break;

        pos = next;
        // n stops at the farthest open end; for example, with tempo wanting 100000 samples, the
        // second 65536-sample block shrinks to 34464.
        const int n = (int) juce::jmin ((juce::int64) blockSize, last - pos);

        if (! reader.read (buffer.getArrayOfWritePointers(), channels, pos, n))
        {
            // What was gathered so far is used; nothing past this block is read.
            tempoEnd = juce::jmin (tempoEnd, pos);
            keyEnd = juce::jmin (keyEnd, pos);
            overviewEnd = juce::jmin (overviewEnd, pos);
            break;
        }

        const float* const* data = buffer.getArrayOfReadPointers();
        const auto blockEnd = pos + n;

        if (pos < tempoEnd)
            tempoDetector.addSamples (data[0], (int) (juce::jmin (blockEnd, tempoEnd) - pos));

        if (pos < overviewEnd)
            overviewBuilder.addSamples (data[0], channels >= 2 ? data[1] : nullptr, (int) (juce::jmin (blockEnd, overviewEnd) - pos));

        if (blockEnd > keyBegin && pos < keyEnd)
        {
            // skip is the part of the block before the key window: for a block at 0 of 65536
            // samples and keyBegin 40000, the key gets 25536 samples from offset 40000.
            const int skip = (int) juce::jmax ((juce::int64) 0, keyBegin - pos);
            // Offset pointers for up to 256 channels live on the stack; more channels use a heap
            // vector.
            const float* offsetData[256];
            std::vector<const float*> manyChannels;
            const float** channelPointers = offsetData;

            if (channels > 256)
            {
                manyChannels.resize ((size_t) channels);
                channelPointers = manyChannels.data();
            }

            for (int c = 0; c < channels; ++c)
                channelPointers[c] = data[c] + skip;

            keyDetector.addSamples (channelPointers, (int) (juce::jmin (blockEnd, keyEnd) - pos) - skip);
        }
    }

    // Only the requested parts are finished; the others keep TrackAnalysis's defaults.
    if ((parts & tempo) != 0)
        result.beat = tempoDetector.finish();
    if ((parts & key) != 0)
        result.keyResult = keyDetector.finish();
    if ((parts & overview) != 0)
        result.waveform = overviewBuilder.finish();

    return result;
}
