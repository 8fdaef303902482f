#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Registers the formats the engine reads, in order: WAV (the default), AIFF,
// FLAC, Ogg Vorbis (decoded by FFmpeg, see OggVorbisSourceFormat), MP3,
// Windows Media, then Media Foundation (".m4a", ".mp4", ".aac") as not the
// default. Every reader they create carries the
// file's title, artist, album, tempo and key tags in its metadataValues, and
// gives finite samples within +29 dBFS (SafeSampleReader).
void registerEngineAudioFormats (juce::AudioFormatManager& formatManager);
