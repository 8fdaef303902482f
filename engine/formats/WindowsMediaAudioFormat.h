#pragma once

#include "engine/formats/MediaFoundationAudioFormat.h"

// Reads Windows Media audio (".wma", ".wmv", ".asf") through the same media
// source reader as MediaFoundationAudioFormat. Offers no writer.
class WindowsMediaAudioFormat : public MediaFoundationAudioFormat
{
public:
    WindowsMediaAudioFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool isCompressed() override;
};
