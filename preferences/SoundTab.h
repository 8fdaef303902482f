#pragma once

#include "preferences/JackPeriodChange.h"
#include "preferences/SettingsPage.h"

class AudioEngine;
namespace juce { class AudioDeviceManager; }

// Tab 2: the device's sample rate, the buffer size (set by Apply), the
// headphone mix and volume (live on the mixer, not stored), and the EQ,
// crossfader and headroom choices that nothing reads yet.
class SoundTab : public SettingsPage
{
public:
    explicit SoundTab (AudioEngine& engine);

    void layoutFor (int width) override;
    void updateTexts() override;
    // Sets the chosen buffer size on the device; a size the device did not
    // take is reported, never passed over in silence. On JACK the server's
    // period changes off the message thread and the device is opened again
    // in steps: Apply is pending until then.
    juce::String apply() override;
    bool applyIsPending() const override { return periodChange.isRunning(); }

    static int bufferSizeForItem (int itemId);

    struct TestAccess;

private:
    // The line that says the device kept another size.
    static juce::String refusedText (int wanted, int now);
    void showBufferSize (int samples);

    AudioEngine& engine;
    JackPeriodChange periodChange;
    juce::Label engineTitle, sampleRateLabel, bufferCaption;
    juce::ComboBox bufferSizeCombo;
    int initialBufferItem = 3;
    juce::Label eqTitle, eqCaption;
    juce::ComboBox eqModeBox;
    juce::Label crossfaderCaption;
    juce::ComboBox crossfaderCurveBox;
    juce::Label monitoringTitle, mixCaption;
    juce::Slider headphoneMixSlider;
    juce::Label volumeCaption;
    juce::Slider headphoneVolumeSlider;
    juce::Label headroomTitle, headroomCaption;
    juce::ComboBox headroomBox;
    juce::ToggleButton limiterToggle;
};
