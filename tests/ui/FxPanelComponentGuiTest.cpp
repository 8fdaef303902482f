/*
 * Checks FxPanelComponent against a DjMixer, and FxSlotComponent against a single FxSlot. It
 * covers exact child bounds at the main window's size, which chain slot each view is bound to,
 * stepping and choosing effect types and variants, the mix slider's link with the slot, and the
 * mode buttons' colours. testAccess reaches the views' private members.
 */
#include "engine/mixing/DjMixer.h"
#include "support/MessageLoop.h"
#include "ui/FxPanelComponent.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

using R = juce::Rectangle<int>;

TEST (FxPanelComponent, LayoutAtItsSizeInTheMainWindow)
{
    DjMixer mixer;
    FxPanelComponent panel (mixer);
    panel.setBounds (0, 0, 1348, 50);

    // Two groups of three slots, with the title and mode buttons between them. In each group the
    // third slot is one pixel wider (204, 204, 205), and the second group starts at x 722, just
    // past the title.
    const R slots[] = { { 5, 3, 204, 44 }, { 213, 3, 204, 44 }, { 421, 3, 205, 44 },
                        { 722, 3, 204, 44 }, { 930, 3, 204, 44 }, { 1138, 3, 205, 44 } };
    int i = 0;
    auto t = testAccess (panel);
    for (auto* slot : { &t.slot1, &t.slot2, &t.slot3, &t.slot4, &t.slot5, &t.slot6 })
        EXPECT_EQ (slot->getBounds(), slots[i++]);
    EXPECT_EQ (testAccess (panel).titleLabel.getBounds(), R (628, 3, 92, 20));
    EXPECT_EQ (testAccess (panel).manualButton.getBounds(), R (630, 23, 43, 18));
    EXPECT_EQ (testAccess (panel).instantButton.getBounds(), R (673, 23, 45, 18));

    auto& s = testAccess (panel).slot1;
    // These bounds are relative to slot1 itself: a type row with prev and next arrows, then a row
    // with the on and variant buttons and a mix slider between dry and wet labels.
    EXPECT_EQ (testAccess (s).prevButton.getBounds(), R (4, 3, 16, 21));
    EXPECT_EQ (testAccess (s).typeButton.getBounds(), R (22, 3, 160, 21));
    EXPECT_EQ (testAccess (s).nextButton.getBounds(), R (184, 3, 16, 21));
    EXPECT_EQ (testAccess (s).onButton.getBounds(), R (4, 27, 26, 14));
    EXPECT_EQ (testAccess (s).variantButton.getBounds(), R (33, 27, 30, 14));
    EXPECT_EQ (testAccess (s).dryLabel.getBounds(), R (66, 27, 10, 14));
    EXPECT_EQ (testAccess (s).mixSlider.getBounds(), R (77, 27, 112, 14));
    EXPECT_EQ (testAccess (s).wetLabel.getBounds(), R (190, 27, 10, 14));

    // Views 1–3 are bound to fxChain1's slots and views 4–6 to fxChain2's, in order. So view 4 is
    // chain 2 slot 0, and view 3 is chain 1 slot 2.
    EXPECT_EQ (&testAccess (testAccess (panel).slot4).slot, &mixer.fxChain2.slots[0]);
    EXPECT_EQ (&testAccess (testAccess (panel).slot3).slot, &mixer.fxChain1.slots[2]);

    // Squeezed to 20 × 4, layout must still give no child a negative size.
    panel.setBounds (0, 0, 20, 4);
    for (auto* child : panel.getChildren())
        EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0);
}

TEST (FxSlotComponent, TypeStepsVariantsAndMenu)
{
    FxSlot slot;
    FxSlotComponent view (slot);
    EXPECT_EQ (testAccess (view).typeButton.getText(), juce::String::fromUTF8 ("Echo  \xe2\x96\xbe"));

    // Starting from Echo, prev gives Gate and next returns to Echo.
    testAccess (view).prevButton.onClick();
    EXPECT_EQ (slot.type.load(), (int) fxGate);
    testAccess (view).nextButton.onClick();
    EXPECT_EQ (slot.type.load(), (int) fxEcho);

    // refreshSlot rereads the slot. With param 0.5, Echo's variant reads "3/4".
    slot.param = 0.5f;
    view.refreshSlot();
    EXPECT_EQ (testAccess (view).variantButton.getText(), "3/4");
    // Choosing menu item 2 makes the slot a Reverb. Param is still 0.5, so the variant reads
    // "Hall".
    view.fxMenuChosen (2);
    EXPECT_EQ (testAccess (view).variantButton.getText(), "Hall");
    // Clicking the variant button steps param to the next variant's value, 0.85, which reads
    // "Arena".
    testAccess (view).variantButton.onClick();
    EXPECT_FLOAT_EQ (slot.param.load(), 0.85f);
    EXPECT_EQ (testAccess (view).variantButton.getText(), "Arena");

    // Item 0 (a dismissed menu) and item 7 both leave the type as Reverb.
    view.fxMenuChosen (0);
    EXPECT_EQ (slot.type.load(), (int) fxReverb) << "a dismissed menu keeps the type";
    view.fxMenuChosen (7);
    EXPECT_EQ (slot.type.load(), (int) fxReverb);

    // The on button turns the slot on, and its background becomes the palette's active blue.
    testAccess (view).onButton.onClick();
    EXPECT_TRUE (slot.enabled.load());
    EXPECT_EQ (testAccess (view).onButton.getBackgroundColour(), juce::Colour (37, 99, 235));
    // A type id beyond the known effects is named "None".
    EXPECT_EQ (FxSlotComponent::typeName (9), "None");
}

TEST (FxSlotComponent, VariantTables)
{
    // Each row gives the label shown for a type and param, and the param the next variant click
    // sets. The last variant wraps to the first: Gate 1/1 goes to 0.15 and Reverb Arena to 0.25.
    // BitCrusher's "6b" holds at 0.64, but 0.65 already reads "3b".
    struct Case { int type; float p; const char* label; float next; };
    const Case cases[] = {
        { fxEcho, 0.1f, "1/4", 0.35f }, { fxEcho, 0.3f, "1/2", 0.6f }, { fxGate, 0.6f, "3/4", 0.85f }, { fxGate, 0.9f, "1/1", 0.15f },
        { fxReverb, 0.2f, "Room", 0.5f }, { fxReverb, 0.5f, "Hall", 0.85f }, { fxReverb, 0.7f, "Arena", 0.25f },
        { fxBitCrusher, 0.3f, "10b", 0.5f }, { fxBitCrusher, 0.64f, "6b", 0.85f }, { fxBitCrusher, 0.65f, "3b", 0.25f },
        { fxFlanger, 0.0f, "Slow", 0.5f }, { fxPhaser, 0.5f, "Mid", 0.85f }, { fxPhaser, 1.0f, "Fast", 0.25f },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (FxSlotComponent::variantLabel (c.type, c.p), c.label) << c.type << " " << c.p;
        EXPECT_FLOAT_EQ (FxSlotComponent::nextVariantParam (c.type, c.p), c.next) << c.type << " " << c.p;
    }
}

TEST (FxSlotComponent, MixStartsAtTheSlotsMixAndWritesOnChange)
{
    FxSlot slot;
    slot.mix = 0.3f;
    FxSlotComponent view (slot);
    EXPECT_NEAR (testAccess (view).mixSlider.getValue(), 0.3, 1e-6);
    // A synchronous notification makes the slider callback write slot.mix before setValue returns.
    testAccess (view).mixSlider.setValue (0.75, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (slot.mix.load(), 0.75f);
}

TEST (FxPanelComponent, ModeButtonsShowTheSelectedMode)
{
    DjMixer mixer;
    FxPanelComponent panel (mixer);
    // The panel starts in manual mode (false), with manual lit in light blue. Clicking instant
    // switches the mode and the highlight, and the unselected button turns grey.
    EXPECT_FALSE (testAccess (panel).fxPanelMode);
    EXPECT_EQ (testAccess (panel).manualButton.getTextColour(), juce::Colour (56, 189, 248));
    testAccess (panel).instantButton.onClick();
    EXPECT_TRUE (testAccess (panel).fxPanelMode);
    EXPECT_EQ (testAccess (panel).instantButton.getTextColour(), juce::Colour (56, 189, 248));
    EXPECT_EQ (testAccess (panel).manualButton.getTextColour(), juce::Colour (100, 116, 139));
}
