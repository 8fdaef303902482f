/*
 * Names the Vorbis format and its extension, and lists the sample rates and the single bit depth
 * it offers; MediaFoundationAudioFormat opens and decodes the files.
 */
#include "engine/formats/OggVorbisSourceFormat.h"

OggVorbisSourceFormat::OggVorbisSourceFormat()
    : MediaFoundationAudioFormat ("Ogg-Vorbis file", { ".ogg" }, "Ogg-Vorbis file")
{
}

juce::Array<int> OggVorbisSourceFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
}

juce::Array<int> OggVorbisSourceFormat::getPossibleBitDepths() { return { 16 }; }
bool OggVorbisSourceFormat::isCompressed() { return true; }
