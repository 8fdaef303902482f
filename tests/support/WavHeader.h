#pragma once

#include <juce_core/juce_core.h>

// What a RIFF/WAVE file's header says about its size, beside the size of the
// file itself: a header that matches has riffSize == fileSize - 8 and
// dataBytes == fileSize - dataStart, a whole number of frames.
struct WavHeader
{
    bool valid = false;
    juce::int64 fileSize = 0, riffSize = 0, dataStart = 0, dataBytes = 0;
    int blockAlign = 0;

    juce::int64 framesInHeader() const { return blockAlign > 0 ? dataBytes / blockAlign : 0; }
    juce::int64 framesInFile() const   { return blockAlign > 0 ? (fileSize - dataStart) / blockAlign : 0; }
    bool matchesFile() const
    {
        return valid && riffSize == fileSize - 8 && dataBytes == fileSize - dataStart && dataBytes % blockAlign == 0;
    }

    static WavHeader read (const juce::File& file);
};
