#pragma once

#include "engine/formats/MediaFoundationAudioFormat.h"

// Reads Ogg Vorbis (".ogg") as 16-bit PCM through the same media source
// reader as MediaFoundationAudioFormat, so that Vorbis is decoded by
// FFmpeg's decoder rather than libvorbis: libvorbis divides by zero (the
// process dies of SIGFPE) on a setup header whose codebooks were tampered
// with, even when every Ogg page checksum is right. Only local files with a
// Vorbis stream are opened. Offers no writer.
class OggVorbisSourceFormat : public MediaFoundationAudioFormat
{
public:
    OggVorbisSourceFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool isCompressed() override;
};
