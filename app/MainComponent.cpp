#include "app/MainComponent.h"

MainComponent::MainComponent()
{
    engine.start();
    setSize (1360, 860);
}

MainComponent::~MainComponent()
{
    engine.stop();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (12, 13, 16));
}

void MainComponent::resized() {}
