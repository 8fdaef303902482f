/*
 * Places deck 1's strip at the left and deck 2's at the right, each up to 96 pixels wide, with the
 * centre column in between.
 */
#include "ui/MixerComponent.h"

#include "ui/DjPalette.h"

using Role = DjPalette::Role;

MixerComponent::MixerComponent (AudioEngine& engine)
    : strip1 (0, engine.mixer.channel1, DjPalette::get (Role::deckAAccent)),
      centerColumn (engine),
      strip2 (1, engine.mixer.channel2, DjPalette::get (Role::deckBAccent))
{
    addAndMakeVisible (strip1);
    addAndMakeVisible (centerColumn);
    addAndMakeVisible (strip2);
    mouseWaker.attachTo (*this);
}

void MixerComponent::paint (juce::Graphics& g)
{
    g.fillAll (DjPalette::get (Role::mixerBackground));
}

void MixerComponent::resized()
{
    auto area = getLocalBounds();
    // The left strip is sized first; a width of 150 gives 96 left, 54 right and 0 for the centre.
    strip1.setBounds (area.removeFromLeft (juce::jmin (area.getWidth(), 96)));
    strip2.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), 96)));
    centerColumn.setBounds (area);
}
