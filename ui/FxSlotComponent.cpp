/*
 * Provides the controls of one effect slot: previous/next arrows and a popup menu for its type, an
 * ON toggle, a variant button and a dry/wet slider. Each control writes straight into the FxSlot's
 * atomics (type, enabled, param, mix) and then calls refreshSlot, which rebuilds the button texts
 * and ON colours from those values. The static helpers map a type number and a param value to
 * labels, and cycle the param through fixed points that each fall inside a new label band.
 */
#include "ui/FxSlotComponent.h"

#include "ui/DjPalette.h"

using Role = DjPalette::Role;

namespace
{
    // Echo and Gate show their variant in quarter bands; every other type uses three bands.
    bool splitsInQuarters (int type) { return type == fxEcho || type == fxGate; }

    void setupSideLabel (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (juce::Font (8.5f, juce::Font::bold));
        label.setColour (juce::Label::textColourId, DjPalette::get (Role::textDim));
        label.setJustificationType (juce::Justification::centred);
    }
}

FxSlotComponent::FxSlotComponent (FxSlot& s) : slot (s)
{
    const auto rowBackground = DjPalette::get (Role::fxRowFace), border = DjPalette::get (Role::fxRowBorder),
               grey = DjPalette::get (Role::textCaption);

    for (auto [button, icon] : { std::pair<DjButton*, LucideIcons::IconType> { &prevButton, LucideIcons::IconType::ChevronLeft },
                                 std::pair<DjButton*, LucideIcons::IconType> { &nextButton, LucideIcons::IconType::ChevronRight } })
    {
        button->setIcon (icon, 10.0f);
        button->setCornerRadius (4.0f);
        button->setColours (rowBackground, grey, grey, border);
    }
    // Adding 5 modulo 6 steps back one type without going negative, e.g. type 0 becomes 5; adding
    // 7 steps forward, e.g. 5 becomes 0.
    prevButton.onClick = [this] { slot.type = (slot.type.load() + 5) % 6; refreshSlot(); };
    nextButton.onClick = [this] { slot.type = (slot.type.load() + 7) % 6; refreshSlot(); };

    typeButton.setFontSize (10.5f);
    typeButton.setCornerRadius (4.0f);
    typeButton.setColours (rowBackground, DjPalette::get (Role::textBright), juce::Colours::transparentBlack, border);
    typeButton.onClick = [this] { showFxMenu(); };

    onButton.setText ("ON");
    onButton.setFontSize (9.5f);
    onButton.setCornerRadius (4.0f);
    // ON flips the stored flag and does not read the button's own state, so the slot's atomic is
    // the only source of truth.
    onButton.onClick = [this] { slot.enabled = ! slot.enabled.load(); refreshSlot(); };

    variantButton.setFontSize (9.5f);
    variantButton.setCornerRadius (4.0f);
    variantButton.setColours (DjPalette::get (Role::fxVariantFace), DjPalette::get (Role::activePale), juce::Colours::transparentBlack, border);
    variantButton.onClick = [this] { cycleVariant(); };

    setupSideLabel (dryLabel, "D");
    setupSideLabel (wetLabel, "W");

    mixSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    mixSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    mixSlider.setRange (0.0, 1.0, 0.01);
    mixSlider.setColour (juce::Slider::thumbColourId, DjPalette::get (Role::selected));
    mixSlider.setColour (juce::Slider::trackColourId, DjPalette::get (Role::active));
    mixSlider.setColour (juce::Slider::backgroundColourId, DjPalette::get (Role::fxMixBackground));
    // The asynchronous notification arrives after onValueChange is set below, so it writes the
    // slider's value back into slot.mix once.
    mixSlider.setValue (slot.mix.load(), juce::sendNotificationAsync);
    mixSlider.onValueChange = [this] { slot.mix = (float) mixSlider.getValue(); };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &prevButton, &typeButton, &nextButton, &onButton,
                                                                         &variantButton, &dryLabel, &mixSlider, &wetLabel })
        addAndMakeVisible (c);

    // Puts the type, variant and ON colours in place before the first paint.
    refreshSlot();
}

juce::String FxSlotComponent::typeName (int type)
{
    static const char* const names[] = { "Echo", "Reverb", "Flanger", "Phaser", "Bit Crusher", "Gate" };
    // Any type outside 0..fxNumTypes-1 falls back to "None" instead of indexing past the table.
    return type >= 0 && type < fxNumTypes ? names[type] : "None";
}

juce::String FxSlotComponent::variantLabel (int type, float p)
{
    if (splitsInQuarters (type))
        return p < 0.25f ? "1/4" : p < 0.5f ? "1/2" : p < 0.75f ? "3/4" : "1/1";

    // Thirds split at 0.35 and 0.65, e.g. p = 0.5 picks index 1, "Hall" for reverb and "Mid" for
    // types without their own names.
    const int third = p < 0.35f ? 0 : p < 0.65f ? 1 : 2;
    switch (type)
    {
        case fxReverb:     return juce::StringArray { "Room", "Hall", "Arena" }[third];
        case fxBitCrusher: return juce::StringArray { "10b", "6b", "3b" }[third];
        default:           return juce::StringArray { "Slow", "Mid", "Fast" }[third];
    }
}

float FxSlotComponent::nextVariantParam (int type, float p)
{
    if (splitsInQuarters (type))
        return p < 0.25f ? 0.35f : p < 0.5f ? 0.6f : p < 0.75f ? 0.85f : 0.15f;
    // The three-band cycle is 0.2 to 0.5 (middle), 0.5 to 0.85 (last), 0.85 to 0.25 (first).
    return p < 0.35f ? 0.5f : p < 0.65f ? 0.85f : 0.25f;
}

void FxSlotComponent::cycleVariant()
{
    // The next value depends on the current type, because Echo and Gate step in quarters.
    slot.param = nextVariantParam (slot.type, slot.param);
    refreshSlot();
}

void FxSlotComponent::refreshSlot()
{
    typeButton.setText (typeName (slot.type) + juce::String::fromUTF8 ("  \xe2\x96\xbe"));
    typeButton.repaint();
    variantButton.setText (variantLabel (slot.type, slot.param));
    variantButton.repaint();

    if (slot.enabled)
        onButton.setColours (DjPalette::get (Role::active), juce::Colours::white, juce::Colours::transparentBlack, DjPalette::get (Role::activeLight));
    else
        onButton.setColours (DjPalette::get (Role::fxRowFace), DjPalette::get (Role::textDim), juce::Colours::transparentBlack, DjPalette::get (Role::fxRowBorder));
    onButton.repaint();
    // The whole slot is repainted because paint picks its border colour from slot.enabled.
    repaint();
}

void FxSlotComponent::showFxMenu()
{
    juce::PopupMenu menu;
    for (int type = 0; type < fxNumTypes; ++type)
        menu.addItem (type + 1, typeName (type), true, slot.type.load() == type);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&typeButton),
                        [safe = juce::Component::SafePointer<FxSlotComponent> (this)] (int id)
                        {
                            // The menu can outlive this view, so the SafePointer skips the
                            // callback once the component is deleted.
                            if (safe != nullptr)
                                safe->fxMenuChosen (id);
                        });
}

void FxSlotComponent::fxMenuChosen (int id)
{
    // This rejects 0 from a dismissed menu and any id beyond the types, leaving the type as it
    // was.
    if (id < 1 || id > fxNumTypes)
        return;
    slot.type = id - 1;
    refreshSlot();
}

void FxSlotComponent::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (DjPalette::get (Role::fxSlotBackground));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (slot.enabled ? DjPalette::get (Role::activeEdge).withAlpha (0.35f) : DjPalette::get (Role::fxSlotEdge));
    g.drawRoundedRectangle (area, 6.0f, 1.0f);
}

void FxSlotComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const auto nonNegative = [] (int v) { return juce::jmax (0, v); };

    // Row 1 is at most 21 px tall, e.g. h = 50 gives 21, and row 2 starts at 27 with min(50 - 3 -
    // 27, 21) = 20.
    const int row1 = nonNegative (juce::jmin (h - 6, 21));
    prevButton.setBounds (4, 3, 16, row1);
    nextButton.setBounds (w - 4 - 16, 3, 16, row1);
    typeButton.setBounds (22, 3, nonNegative (w - 4 - 16 - 2 - 22), row1);

    const int row2Top = 3 + row1 + 3;
    const int row2 = nonNegative (juce::jmin (h - 3 - row2Top, 21));
    onButton.setBounds (4, row2Top, 26, row2);
    variantButton.setBounds (33, row2Top, 30, row2);
    dryLabel.setBounds (66, row2Top, 10, row2);
    wetLabel.setBounds (w - 4 - 10, row2Top, 10, row2);
    // The slider fills the space between the D and W labels, e.g. w = 200 puts W at 186 and makes
    // the slider 108 px wide; on a narrow slot the width clamps to 0.
    mixSlider.setBounds (77, row2Top, nonNegative (wetLabel.getX() - 1 - 77), row2);
}
