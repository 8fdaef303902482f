#include "ui/MixerComponent.h"

MixerComponent::MixerComponent (AudioEngine& engine)
    : strip1 (0, engine.mixer.channel1, juce::Colour (0, 180, 216)),
      centerColumn (engine),
      strip2 (1, engine.mixer.channel2, juce::Colour (148, 163, 184))
{
    addAndMakeVisible (strip1);
    addAndMakeVisible (centerColumn);
    addAndMakeVisible (strip2);
    mouseWaker.attachTo (*this);
}

void MixerComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (12, 13, 18));
}

void MixerComponent::resized()
{
    auto area = getLocalBounds();
    strip1.setBounds (area.removeFromLeft (juce::jmin (area.getWidth(), 96)));
    strip2.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), 96)));
    centerColumn.setBounds (area);
}
