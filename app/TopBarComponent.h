#pragma once

#include "common/LanguageManager.h"
#include "ui/DjButton.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

// The 40 px strip across the top of the main window: REC, FX and SMP on the
// left, the program name in the middle, memory meter, clock, deck badge,
// update, preferences and full-screen buttons on the right. It only reports
// clicks; the owner decides what they do.
class TopBarComponent : public juce::Component,
                        private juce::Timer,
                        private LanguageManager::Listener
{
public:
    TopBarComponent();
    ~TopBarComponent() override;

    std::function<void()> onRecordClicked, onFxClicked, onSamplerClicked,
                          onSettingsClicked, onFullscreenClicked, onUpdateClicked;

    void setRecording (bool isRecording, double seconds);
    void setFxActive (bool active);
    void setSamplerActive (bool active);
    void setUpdateAvailable (bool available);

    bool isRecording() const noexcept             { return recording; }
    double getRecordingSeconds() const noexcept   { return recordingSeconds; }
    const juce::String& getClockText() const      { return clockText; }
    const juce::String& getRamText() const        { return ramText; }

    void paint (juce::Graphics&) override;
    void resized() override;

    // The texts of the clock, the memory meter and the REC button.
    static juce::String formatClock (const juce::Time& time);
    static juce::String formatRam (std::optional<double> mebibytes);
    static juce::String formatRecordingTime (double seconds);

    // The children and state that tests check, reached only through this
    // (defined in tests/support/ViewTestAccess.h).
    struct TestAccess;

private:
    DjButton recButton { {} }, fxButton { {} }, smpButton { {} };
    juce::Label titleLabel, memoryLabel, clockLabel;
    DjButton deckBadge { {} }, updateButton { {} }, settingsButton { {} }, fullscreenButton { {} };

    void timerCallback() override;
    void languageChanged() override;
    void updateTexts();
    void updateClock();
    void updateMemory();
    void styleStripToggle (DjButton& button, bool active);

    bool recording = false;
    double recordingSeconds = 0.0;
    juce::String clockText, ramText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBarComponent)
};
