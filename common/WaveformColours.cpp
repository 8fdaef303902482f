/*
 * Loads, keeps and saves the three waveform band colours through the settings file.
 * readWaveformColours starts from the struct's defaults and overrides each band whose key is
 * present. getWaveformColours keeps that result in one shared static, and
 * applyWaveformColourPreset overwrites it and writes it back.
 */
#include "common/WaveformColours.h"

#include "common/SettingsFile.h"

namespace
{
    const juce::Identifier lowKey ("waveLow"), midKey ("waveMid"), highKey ("waveHigh");

    void readColour (const juce::DynamicObject& object, const juce::Identifier& key, juce::Colour& colour)
    {
        // A missing key leaves the default in place; the int is cast back to uint32 so a negative
        // stored value returns the same ARGB bits.
        if (object.hasProperty (key))
            colour = juce::Colour ((juce::uint32) (int) object.getProperty (key));
    }

    juce::var argbValue (juce::Colour colour)
    {
        // Stored as a signed int: any colour with alpha above 127, such as an opaque one, comes
        // out negative.
        return (int) colour.getARGB();
    }
}

WaveformColours readWaveformColours()
{
    WaveformColours colours;
    const auto object = SettingsFile::load();
    readColour (*object, lowKey, colours.low);
    readColour (*object, midKey, colours.mid);
    readColour (*object, highKey, colours.high);
    return colours;
}

WaveformColours& getWaveformColours()
{
    // Read only on the first call; later edits to the settings file are not picked up here.
    static WaveformColours colours = readWaveformColours();
    return colours;
}

void saveWaveformColours (const WaveformColours& colours)
{
    auto object = SettingsFile::load();
    object->setProperty (lowKey, argbValue (colours.low));
    object->setProperty (midKey, argbValue (colours.mid));
    object->setProperty (highKey, argbValue (colours.high));
    SettingsFile::save (*object);
}

WaveformColours waveformColourPreset (int preset)
{
    switch (preset)
    {
        case 1:  return { juce::Colour (21, 101, 192), juce::Colour (41, 182, 246), juce::Colour (0, 229, 255) };
        case 2:  return { juce::Colour (85, 85, 85), juce::Colour (153, 153, 153), juce::Colour (238, 238, 238) };
        default: return {};
    }
}

void applyWaveformColourPreset (int preset)
{
    auto& colours = getWaveformColours();
    // Assigns through the shared reference, so every holder of getWaveformColours() sees the new
    // scheme.
    colours = waveformColourPreset (preset);
    saveWaveformColours (colours);
}
