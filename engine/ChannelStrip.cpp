/*
 * Feeds this channel's block, before trim and fader, into the cue bus when cue is on (at most two
 * channels), then scales the block by trim times fader.
 */
#include "engine/ChannelStrip.h"

void ChannelStrip::prepare (double)
{
    reset();
}

void ChannelStrip::reset()
{
    peakL = 0.0f;
    peakR = 0.0f;
}

void ChannelStrip::process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& cueBus, int n, double)
{
    if (cue.load())
        for (int ch = 0; ch < juce::jmin (2, buffer.getNumChannels(), cueBus.getNumChannels()); ++ch)
            cueBus.addFrom (ch, 0, buffer, ch, 0, n);

    buffer.applyGain (0, n, gain.load() * volume.load());
}
