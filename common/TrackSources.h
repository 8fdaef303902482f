#pragma once

#include <juce_core/juce_core.h>

// The source labels that group library tracks. " / " separates folder
// levels inside a label; labels compare as exact strings.
struct TrackSources
{
    static constexpr const char* allTracks = "Todas las Pistas";
    static constexpr const char* downloads = "Descargas";
    static constexpr const char* myFiles = "Mis Archivos";
    static constexpr const char* separator = " / ";

    // The label of a file found below root in a scan labelled label: the label
    // itself for files directly in root, else the label followed by each folder
    // level between root and the file ("Mix / House / 2024").
    static juce::String labelFor (const juce::File& file, const juce::File& root, const juce::String& label);

    // True when a track labelled trackSource shows under the selection
    // selectedSource: every track under "Todas las Pistas", the downloads'
    // sub-folders under "Descargas", otherwise the exact label only.
    static bool isShownUnder (const juce::String& selectedSource, const juce::String& trackSource);

    // True when trackSource is label itself or one of its sub-folder labels.
    static bool isWithin (const juce::String& trackSource, const juce::String& label);
};
