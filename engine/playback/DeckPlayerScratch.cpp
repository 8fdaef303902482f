// The scratch branch of DeckPlayer: while the platter is held the deck plays
// at the hand's speed, forwards through the file and backwards through the
// ring of what it has just played.
#include "engine/playback/DeckPlayer.h"

#include <cmath>

namespace
{
    // Multiplies the jog velocity into a playback speed c, where 1 plays at normal speed and the
    // sign gives the direction.
    constexpr float velocityScale = 1.8f;
    // A speed within ±0.005 counts as a held, still platter, and that block plays silence.
    constexpr float deadBand = 0.005f;
    // Forward speeds are clamped to [0.02, 4]; backward speeds are capped at 4.
    constexpr double minForward = 0.02, maxForward = 4.0, maxBackward = 4.0;
}

void DeckPlayer::startScratch()
{
    jogVelocity = 0.0f;
    // Leaving scratchStarted false makes the first scratch block take its start from the position
    // being heard.
    scratchStarted = false;
    scratchDirection = 0;
    scratching = true;
}

void DeckPlayer::endScratch()
{
    scratching = false;
    jogVelocity = 0.0f;
    updatePlaybackRatio();
}

void DeckPlayer::moveSourceTo (double seconds)
{
    // Converts seconds to a file frame; for example, 2.5 s at 44100 Hz is frame 110250. The source
    // only seeks, and the resampler is only flushed, when that frame differs from the next read.
    const auto frame = (juce::int64) (seconds * chain.fileRate);
    if (frame != chain.readAhead->getNextReadPosition())
    {
        chain.readAhead->setNextReadPosition (frame);
        chain.resampler->flushBuffers();
        resamplerWarmPending = false;
        stretchActive = false;   // the source moved behind the stretcher's back
    }
}

void DeckPlayer::renderScratch (const juce::AudioSourceChannelInfo& info)
{
    // Falls back to 44100 Hz while the sample rate is still zero.
    const double rate = sampleRate.load() > 0.0 ? sampleRate.load() : 44100.0;
    const float c = jogVelocity.load() * velocityScale;

    if (! scratchStarted.load())
    {
        // The first block anchors the scratch at the heard position and fades out the tail of the
        // previous output.
        scratchPosition = heardSecondsLocked();
        scratchDirection = 0;
        scratchStarted = true;
        beginTailFade();
    }

    // For example, c = 0.9 gives 1, c = -2 gives -1, and c = -0.003 gives 0.
    const int d = c > deadBand ? 1 : (c < -deadBand ? -1 : 0);
    if (d != scratchDirection.load())
    {
        // Each run starts where the last one left the record: backwards from
        // the newest frame heard, forwards from the frame heard through a
        // restarted (primed) path, so that no gap opens at the turn.
        if (scratchDirection.load() >= 0)
            scratchPosition = heardSecondsLocked();
        // Coming from backwards, the heard position is not read again, because renderBackwards has
        // already moved scratchPosition.
        if (d < 0)
            reverseReadPosition = (double) (historyWriteIndex - 1);
        else if (d > 0)
        {
            // The ratio is set before the restart, so the resampled path restarts at the hand's
            // speed.
            if (! keyLock.load())
                chain.resampler->setResamplingRatio (juce::jlimit (minForward, maxForward, (double) c) * chain.fileRate / rate);
            restartLocked (scratchPosition.load(), keyLock.load());
        }
        beginTailFade();
        scratchDirection = d;
    }

    if (d < 0)
    {
        renderBackwards (info, c, rate);
    }
    else if (d > 0)
    {
        const double speed = juce::jlimit (minForward, maxForward, (double) c);
        // If key lock was toggled mid-scratch, the path restarts so that stretchActive matches it.
        if (keyLock.load() != stretchActive)
            restartLocked (heardSecondsLocked(), keyLock.load());
        if (stretchActive)
            stretcher->speed = speed;
        else
            chain.resampler->setResamplingRatio (speed * chain.fileRate / rate);

        // When the read-ahead has not caught up, the block is silent; the audio thread never
        // waits.
        if (! chain.readAhead->isReady (chain.readAhead->getNextReadPosition(), framesNeededLocked (info.numSamples)))
        {
            info.clearActiveBufferRegion();
        }
        else
        {
            if (stretchActive)
            {
                renderStretched (info);
                forgetPassedShiftsLocked();
            }
            else
            {
                renderResampled (info);
            }
            // The forward output is kept in the history ring, so that a later reverse replays
            // exactly what was heard.
            writeScratchHistory (info);

            double position = heardSecondsLocked();
            if (durationSeconds.load() > 0.0)
                position = juce::jmin (position, durationSeconds.load());
            scratchPosition = position;
        }
    }
    else
    {
        info.clearActiveBufferRegion();
    }

    // The tail fade is applied after rendering, and the result is then remembered as the last
    // output.
    jumped = false;
    applyTailFade (info);
    rememberLastOutput (info);
    lastMode = RenderMode::scratch;
}

void DeckPlayer::renderBackwards (const juce::AudioSourceChannelInfo& info, float c, double rate)
{
    const int n = info.numSamples;
    // Counts the history frames behind the read position. For example, with write index 1000 and
    // 800 frames filled, the oldest frame is 200; a read position of 999 leaves 799 frames.
    const double available = reverseReadPosition - (double) (historyWriteIndex - historyFilled);
    if (available < 8.0 || n > historyLength / 2)
    {
        info.clearActiveBufferRegion();
        return;
    }

    // For example, n = 512 and c = -2 consume 1024 frames, which is less than what is available,
    // giving a step of about 2.004 frames per output sample.
    const double span = juce::jmin (available, n * juce::jmin (maxBackward, (double) -c));
    const double step = span / (double) juce::jmax (n - 1, 1);
    const int channels = juce::jmin (2, info.buffer->getNumChannels());

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* ring = scratchHistory.getReadPointer (ch % 2);
        float* out = info.buffer->getWritePointer (ch, info.startSample);
        for (int j = 0; j < n; ++j)
        {
            // fmod wraps the position into the ring, and a negative result is lifted by one ring
            // length.
            double p = std::fmod (reverseReadPosition - j * step, (double) historyLength);
            if (p < 0.0)
                p += historyLength;
            // The jmin catches a position that rounds up to the ring length; next wraps to 0, so
            // interpolation crosses the seam.
            const int k = juce::jmin ((int) p, historyLength - 1);
            const int next = k == historyLength - 1 ? 0 : k + 1;
            out[j] = ring[k] + (ring[next] - ring[k]) * (float) (p - k);
        }
    }

    // History frames are at the output rate, so going back span frames moves the record back span
    // / rate seconds. The source is then seeked there, so a turn forwards starts from that point.
    reverseReadPosition -= span;
    scratchPosition = juce::jmax (0.0, scratchPosition.load() - span / rate);
    moveSourceTo (scratchPosition.load());
}
