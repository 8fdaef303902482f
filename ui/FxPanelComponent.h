#pragma once

#include "engine/mixing/DjMixer.h"
#include "ui/FxSlotComponent.h"

#include <memory>

// The FX strip below the decks: three slot views for deck 1's effect chain,
// the "FX" title with MANUAL and INSTANT, three slot views for deck 2's.
class FxPanelComponent : public juce::Component
{
public:
    explicit FxPanelComponent (DjMixer& mixer);

    void paint (juce::Graphics&) override;
    void resized() override;

    void refreshModeButtons();

    // The rounded panel of the FX and sampler strips.
    static void paintStripPanel (juce::Graphics&, juce::Rectangle<int> bounds);

    // The children and state that tests check, reached only through this
    // (defined in tests/support/ViewTestAccess.h).
    struct TestAccess;

private:
    FxSlotComponent slot1, slot2, slot3;
    juce::Label titleLabel;
    DjButton manualButton { "MANUAL" };
    DjButton instantButton { "INSTANT" };
    bool fxPanelMode = false;
    FxSlotComponent slot4, slot5, slot6;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxPanelComponent)
};
