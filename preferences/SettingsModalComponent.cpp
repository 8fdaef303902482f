#include "preferences/SettingsModalComponent.h"

#include "ui/DjPalette.h"

using Role = DjPalette::Role;

SettingsModalComponent::SettingsModalComponent (AudioEngine& e, MidiManager& m, int initialTab)
    : engine (e), midiManager (m), currentTab (initialTab)
{
    LanguageManager::getInstance().addListener (this);
    setSize (860, 620);
}

SettingsModalComponent::~SettingsModalComponent()
{
    LanguageManager::getInstance().removeListener (this);
}

void SettingsModalComponent::selectTab (int tab)
{
    currentTab = tab;
    resized();
    repaint();
}

juce::String SettingsModalComponent::tabName (int tab) const
{
    switch (tab)
    {
        case generalTab:   return LanguageManager::choose ("General", "General", "Geral");
        case devicesTab:   return LanguageManager::choose ("Dispositivos", "Devices", "Dispositivos");
        case soundTab:     return LanguageManager::choose ("Sonido", "Sound", "Som");
        case midiTab:      return "MIDI";
        case shortcutsTab: return LanguageManager::choose ("Shortcuts", "Shortcuts", "Atalhos");
        case streamingTab: return "Streaming";
        case aiMatchTab:   return LanguageManager::choose ("IA Match", "AI Match", "IA Match");
        case donateTab:    return LanguageManager::choose ("Donar", "Donate", "Doar");
        case designTab:    return LanguageManager::choose ("Diseño", "Design", "Design");
        case versionTab:   return LanguageManager::choose ("Versión", "Version", "Versão");
        default:        return {};
    }
}

void SettingsModalComponent::paint (juce::Graphics& g)
{
    g.fillAll (DjPalette::get (Role::dialogBackground));
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText (tabName (currentTab), getLocalBounds().reduced (20).removeFromTop (30),
                juce::Justification::centredLeft, true);
}
