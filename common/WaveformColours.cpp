#include "common/WaveformColours.h"

#include "common/SettingsFile.h"

namespace
{
    const juce::Identifier lowKey ("waveLow"), midKey ("waveMid"), highKey ("waveHigh");

    void readColour (const juce::DynamicObject& object, const juce::Identifier& key, juce::Colour& colour)
    {
        if (object.hasProperty (key))
            colour = juce::Colour ((juce::uint32) (int) object.getProperty (key));
    }

    juce::var argbValue (juce::Colour colour)
    {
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
