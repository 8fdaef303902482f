/*
 * Builds and lays out the FX strip. On the left are three FxSlotComponents bound to the first
 * three slots of the mixer's fxChain1, and on the right three bound to fxChain2's. Between them
 * sit the FX title and a MANUAL/INSTANT button pair. The pair only sets fxPanelMode and recolours
 * itself through refreshModeButtons; nothing here hands the mode to the mixer.
 */
#include "ui/FxPanelComponent.h"

#include "ui/DjPalette.h"

using Role = DjPalette::Role;

// Each slot view keeps a reference to its FxSlot, so the mixer must outlive this panel.
FxPanelComponent::FxPanelComponent (DjMixer& mixer)
    : slot1 (mixer.fxChain1.slots[0]), slot2 (mixer.fxChain1.slots[1]), slot3 (mixer.fxChain1.slots[2]),
      slot4 (mixer.fxChain2.slots[0]), slot5 (mixer.fxChain2.slots[1]), slot6 (mixer.fxChain2.slots[2])
{
    // Children are added from left to right (left slots, title, buttons, right slots), which also
    // fixes their z-order.
    for (auto* slot : { &slot1, &slot2, &slot3 })
        addAndMakeVisible (slot);

    titleLabel.setText ("FX", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, DjPalette::get (Role::textCaption));
    titleLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (titleLabel);

    for (auto [button, mode] : { std::pair<DjButton*, bool> { &manualButton, false }, std::pair<DjButton*, bool> { &instantButton, true } })
    {
        button->setText (button->getName());
        button->setFontSize (8.5f);
        button->setCornerRadius (3.0f);
        // false picks MANUAL and true picks INSTANT, and the recolour must follow each click so
        // only the chosen button looks selected.
        button->onClick = [this, mode = mode] { fxPanelMode = mode; refreshModeButtons(); };
        addAndMakeVisible (button);
    }
    // No click has happened yet, so this colours the default MANUAL selection.
    refreshModeButtons();

    for (auto* slot : { &slot4, &slot5, &slot6 })
        addAndMakeVisible (slot);
}

void FxPanelComponent::refreshModeButtons()
{
    auto& selected = fxPanelMode ? instantButton : manualButton;
    auto& other = fxPanelMode ? manualButton : instantButton;
    selected.setColours (DjPalette::get (Role::selectedFace), DjPalette::get (Role::selected), juce::Colours::transparentBlack,
                         DjPalette::get (Role::selected).withAlpha (0.5f));
    other.setColours (DjPalette::get (Role::tabFace), DjPalette::get (Role::textDim), juce::Colours::transparentBlack, juce::Colours::transparentBlack);
    selected.repaint();
    other.repaint();
}

void FxPanelComponent::paintStripPanel (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    const auto area = bounds.toFloat();
    g.setColour (DjPalette::get (Role::fxPanelBackground));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (DjPalette::get (Role::fxPanelEdge));
    g.drawRoundedRectangle (area, 6.0f, 1.0f);
}

void FxPanelComponent::paint (juce::Graphics& g)
{
    paintStripPanel (g, getLocalBounds());
}

void FxPanelComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const auto nonNegative = [] (int v) { return juce::jmax (0, v); };

    // The two slot groups share what is left after about 106 px for the middle, e.g. w = 600 gives
    // group = min(590, 247) = 247 and slotWidth = (247 - 8) / 3 = 79.
    const int group = nonNegative (juce::jmin (w - 10, (w - 106) / 2));
    const int slotWidth = nonNegative ((group - 8) / 3);
    const int slotHeight = nonNegative (h - 6);

    const auto layGroup = [&] (int x, std::initializer_list<FxSlotComponent*> slots)
    {
        int i = 0;
        for (auto* slot : slots)
        {
            const int left = x + i * (slotWidth + 4);
            // The third slot takes the group's remainder so integer division leaves no gap, e.g.
            // left = 5 + 2 * 83 = 171 and width = 5 + 247 - 171 = 81.
            const int width = i < 2 ? slotWidth : nonNegative (x + group - left);
            slot->setBounds (left, 3, width, slotHeight);
            ++i;
        }
    };
    layGroup (5, { &slot1, &slot2, &slot3 });
    layGroup (w - 5 - group, { &slot4, &slot5, &slot6 });

    const int middleX = 5 + group;
    // With w = 600 the middle starts at 252 and is 600 - 5 - 247 - 252 = 96 px wide; below w = 106
    // group is 0 and the middle gets w - 10.
    const int middle = nonNegative (w - 5 - group - middleX);
    titleLabel.setBounds (middleX + 2, 3, nonNegative (middle - 4), nonNegative (juce::jmin (h - 6, 20)));
    const int buttonHeight = nonNegative (juce::jmin (h - 26, 18));
    // The buttons split the middle less 8 px of margin, e.g. middle 96 gives MANUAL 43 px and
    // INSTANT 45 px, placed edge to edge.
    const int manualWidth = nonNegative ((middle - 8) / 2 - 1);
    manualButton.setBounds (middleX + 4, 23, manualWidth, buttonHeight);
    instantButton.setBounds (manualButton.getRight(), 23, nonNegative (middle - 8 - manualWidth), buttonHeight);
}
