#pragma once

#include "common/LanguageManager.h"
#include "engine/mixing/SamplerBank.h"
#include "ui/DjButton.h"
#include "ui/DjKnob.h"
#include "ui/DjPalette.h"

#include <array>
#include <functional>
#include <memory>

// The sampler strip: eight one-shot pads, STOP and the VOL knob. A click
// plays a loaded pad or asks for a file for an empty one; a right click (or
// ctrl-click) opens the pad's menu.
class SamplerPanelComponent : public juce::Component,
                              private LanguageManager::Listener
{
public:
    SamplerPanelComponent (SamplerBank& bank, juce::AudioFormatManager& formatManager,
                           std::function<double()> sampleRateProvider);
    ~SamplerPanelComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    void padClicked (int pad);
    void chooseSampleFor (int pad);
    void showPadMenu (int pad);
    void padMenuChosen (int pad, int result);
    // The end of a file dialog: loads the file into the pad it was opened
    // for; a file the bank refuses leaves the pad as it was and a message box
    // tells why.
    void sampleChosen (const juce::File& file);
    void refreshPads();
    void refreshPad (int pad);

    static constexpr int numPads = SamplerBank::numPads;

    // The children and state that tests check, reached only through this
    // (defined in tests/support/ViewTestAccess.h).
    struct TestAccess;

private:
    SamplerBank& bank;
    juce::AudioFormatManager& formatManager;
    std::function<double()> sampleRateProvider;
    juce::Label titleLabel;
    DjButton stopButton { "STOP" };
    DjKnob volumeKnob { "VOL", DjPalette::get (DjPalette::Role::samplerVolumeArc) };
    std::array<std::unique_ptr<DjButton>, numPads> padButtons;
    std::unique_ptr<juce::FileChooser> chooser;
    int pendingPad = -1;
    // The pad whose current press opened its menu (a right click or
    // ctrl-click only opens the menu, it never plays the pad).
    int menuPressPad = -1;

    void languageChanged() override;
    void showLoadRefusal (const juce::File& file, const juce::String& reason);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerPanelComponent)
};
