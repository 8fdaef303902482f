#pragma once

#include <juce_core/juce_core.h>

// JUCE's WAV reader allocates a buffer of the size a "bext", "smpl", "inst"
// or "cue " chunk declares and walks as many entries as the chunk claims; a
// damaged or hostile file that declares gigabytes in a small file ties up
// memory and time for seconds. This check refuses such files before the
// reader sees them. RF64 files are walked the way the reader walks them,
// with the sample data's size taken from their "ds64" chunk.
class WavChunkGuard
{
public:
    // False when one of those chunks claims more bytes than the file holds.
    // Reads from the stream's current position and puts it back.
    static bool isSafeToOpen (juce::InputStream& stream);
};
