#include "engine/analysis/TrackAnalysis.h"

#include "engine/analysis/KeyDetector.h"
#include "engine/analysis/SampleQueueThread.h"
#include "engine/analysis/TempoDetector.h"
#include "engine/analysis/WaveformOverviewBuilder.h"

#include <limits>
#include <memory>
#include <vector>

int TrackAnalysis::blockSizeFor (int numChannels) noexcept
{
    return juce::jlimit (64, 65536, (1 << 18) / juce::jmax (1, numChannels));
}

TrackAnalysis TrackAnalysis::analyse (juce::AudioFormatReader& reader, double keyWindowSeconds, int parts,
                                      const std::function<bool()>& shouldStop)
{
    TrackAnalysis result;
    const int channels = juce::jmax (1, (int) reader.numChannels);
    const auto length = reader.lengthInSamples;

    TempoDetector tempoDetector ((parts & tempo) != 0 ? reader.sampleRate : 0.0, length);
    KeyDetector keyDetector ((parts & key) != 0 ? reader.sampleRate : 0.0, length, channels, keyWindowSeconds);
    WaveformOverviewBuilder overviewBuilder ((parts & overview) != 0 ? length : 0, channels);

    // The sample ranges each analysis reads, and how far each has been fed;
    // a range ends early at a failed read.
    juce::int64 tempoEnd = tempoDetector.samplesWanted(), tempoFed = 0;
    const auto keyBegin = keyDetector.windowStart();
    juce::int64 keyEnd = keyBegin + keyDetector.windowLength(), keyFed = keyBegin;
    juce::int64 overviewEnd = overviewBuilder.samplesWanted(), overviewFed = 0;

    const int blockSize = blockSizeFor (channels);
    juce::AudioBuffer<float> buffer (channels, blockSize);

    // While this thread decodes (and sums the overview and the tempo envelope),
    // the key's spectra are worked out on a helper thread fed its blocks in order.
    std::unique_ptr<SampleQueueThread> keyThread;
    keyDetector.allowHelperThread (overviewEnd > 0);   // a deck load: the user waits for it
    if (keyEnd > keyBegin && (tempoEnd > 0 || overviewEnd > 0))
        keyThread = std::make_unique<SampleQueueThread> (blockSize, keyEnd - keyBegin,
                                                         [&keyDetector] (const float* mono, int n) { keyDetector.addMonoSamples (mono, n); });

    std::vector<const float*> keyChannels ((size_t) channels);

    for (;;)
    {
        // Skip ahead to the next sample that some analysis still wants.
        juce::int64 pos = std::numeric_limits<juce::int64>::max(), last = 0;
        const juce::int64 ranges[3][2] { { tempoFed, tempoEnd }, { keyFed, keyEnd }, { overviewFed, overviewEnd } };
        for (auto& range : ranges)
        {
            if (range[0] < range[1])
            {
                pos = juce::jmin (pos, range[0]);
                last = juce::jmax (last, range[1]);
            }
        }

        if (pos >= last)
            break;

        if (shouldStop && shouldStop())
        {
            result.stopped = true;
            break;
        }

        const int n = (int) juce::jmin ((juce::int64) blockSize, last - pos);

        if (! reader.read (buffer.getArrayOfWritePointers(), channels, pos, n))
            break;   // what was gathered so far is used; nothing past this block is read

        const float* const* data = buffer.getArrayOfReadPointers();
        const auto blockEnd = pos + n;

        if (tempoFed == pos && pos < tempoEnd)
        {
            const int count = (int) (juce::jmin (blockEnd, tempoEnd) - pos);
            tempoDetector.addSamples (data[0], count);
            tempoFed += count;
        }

        if (overviewFed == pos && pos < overviewEnd)
        {
            const int count = (int) (juce::jmin (blockEnd, overviewEnd) - pos);
            overviewBuilder.addSamples (data[0], channels >= 2 ? data[1] : nullptr, count);
            overviewFed += count;
        }

        if (keyFed >= pos && keyFed < blockEnd && keyFed < keyEnd)
        {
            const int skip = (int) (keyFed - pos);
            const int count = (int) (juce::jmin (blockEnd, keyEnd) - keyFed);
            for (int c = 0; c < channels; ++c)
                keyChannels[(size_t) c] = data[c] + skip;

            if (keyThread != nullptr)
                keyThread->push (count, [&] (float* mono) { KeyDetector::mixToMono (keyChannels.data(), channels, 0, count, mono); });
            else
                keyDetector.addSamples (keyChannels.data(), count);
            keyFed += count;
        }
    }

    if (result.stopped)
    {
        // Nothing is worked out; the key's helper drops what it still holds.
        if (keyThread != nullptr)
            keyThread->abandon();
        return result;
    }

    // The tempo is worked out while the key's helpers finish.
    if ((parts & tempo) != 0)
        result.beat = tempoDetector.finish();

    if (keyThread != nullptr)
        keyThread->finish();

    if ((parts & key) != 0)
        result.keyResult = keyDetector.finish();
    if ((parts & overview) != 0)
        result.waveform = overviewBuilder.finish();

    return result;
}
