/*
 * Reads .wma, .wmv and .asf files as a compressed Media Foundation format that lists no fixed
 * sample rates or bit depths.
 */
#include "engine/formats/WindowsMediaAudioFormat.h"

WindowsMediaAudioFormat::WindowsMediaAudioFormat()
    : MediaFoundationAudioFormat ("Windows Media", { ".wma", ".wmv", ".asf" }, "Windows Media")
{
}

juce::Array<int> WindowsMediaAudioFormat::getPossibleSampleRates() { return {}; }
juce::Array<int> WindowsMediaAudioFormat::getPossibleBitDepths() { return {}; }
bool WindowsMediaAudioFormat::isCompressed() { return true; }
