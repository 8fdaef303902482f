#pragma once

#include "preferences/SettingsPage.h"

#include <juce_audio_utils/juce_audio_utils.h>

class AudioEngine;

// Tab 1: the framework's device selector on the engine's device manager (the
// device type, JACK or ALSA, the device, its outputs as stereo pairs, rate
// and buffer, all at once), and which output pair carries the master and
// which the headphone cue (live, not stored).
class DevicesTab : public SettingsPage,
                   private juce::ChangeListener
{
public:
    explicit DevicesTab (AudioEngine& engine);
    ~DevicesTab() override;

    // A buffer choice of the framework's selector ("512 samples (10.7 ms)",
    // or the same in another language) in the current language; other texts
    // come back as they are.
    static juce::String bufferChoiceText (const juce::String& shown);

    void layoutFor (int width) override;
    void updateTexts() override;
    void refresh() override;

    struct TestAccess;

private:
    void makeDeviceSelector();
    // The selector writes its buffer choices anew, in English, whenever the
    // device changes: they are put in the current language after it.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void translateBufferChoices();

    AudioEngine& engine;
    std::unique_ptr<juce::AudioDeviceSelectorComponent> deviceSelector;
    int selectorLanguage = -1;
    juce::Label sectionTitle, masterCaption;
    juce::ComboBox masterOutputBox;
    juce::Label headphonesCaption;
    juce::ComboBox headphonesOutputBox;
    juce::Label routingStatusLabel;
};
