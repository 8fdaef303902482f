#pragma once

#include "common/LanguageManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AudioEngine;
class MidiManager;

// The preferences window's content. The tabs are not here yet: it shows the
// selected tab's name and keeps the owner's callbacks.
class SettingsModalComponent : public juce::Component,
                               private LanguageManager::Listener
{
public:
    enum SettingsTab { generalTab, devicesTab, soundTab, midiTab, shortcutsTab, streamingTab,
                       aiMatchTab, donateTab, designTab, versionTab };

    SettingsModalComponent (AudioEngine& engine, MidiManager& midi, int initialTab);
    ~SettingsModalComponent() override;

    std::function<void()> onDownloadsFolderChanged;
    std::function<void (bool)> onUpdateAvailabilityChanged;
    std::function<void()> onClose;

    void selectTab (int tab);
    int getCurrentTab() const noexcept { return currentTab; }

    void paint (juce::Graphics&) override;

private:
    void languageChanged() override { repaint(); }
    juce::String tabName (int tab) const;

    AudioEngine& engine;
    MidiManager& midiManager;
    int currentTab = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsModalComponent)
};
