#pragma once

#include "engine/mixing/FxSlot.h"
#include "ui/DjButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

// One effect slot of the FX strip: type (previous, next, menu), ON, the
// effect's variant and the dry/wet mix. It writes the slot's atomics and
// shows what it last wrote (nothing else changes them).
class FxSlotComponent : public juce::Component
{
public:
    explicit FxSlotComponent (FxSlot& slot);

    void paint (juce::Graphics&) override;
    void resized() override;

    void refreshSlot();
    void showFxMenu();
    // The menu's result: an id 1..6 selects that type, anything else nothing.
    void fxMenuChosen (int id);
    void cycleVariant();

    // "Echo" ... "Gate", "None" for an unknown type.
    static juce::String typeName (int type);
    static juce::String variantLabel (int type, float param);
    static float nextVariantParam (int type, float param);

    // The children and state that tests check, reached only through this
    // (defined in tests/support/ViewTestAccess.h).
    struct TestAccess;

private:
    FxSlot& slot;
    DjButton prevButton { "prev" };
    DjButton typeButton { "type" };
    DjButton nextButton { "next" };
    DjButton onButton { "on" };
    DjButton variantButton { "variant" };
    juce::Label dryLabel;
    juce::Slider mixSlider;
    juce::Label wetLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxSlotComponent)
};
