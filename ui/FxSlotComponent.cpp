#include "ui/FxSlotComponent.h"

namespace
{
    bool splitsInQuarters (int type) { return type == fxEcho || type == fxGate; }

    void setupSideLabel (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (juce::Font (8.5f, juce::Font::bold));
        label.setColour (juce::Label::textColourId, juce::Colour (100, 116, 139));
        label.setJustificationType (juce::Justification::centred);
    }
}

FxSlotComponent::FxSlotComponent (FxSlot& s) : slot (s)
{
    const juce::Colour rowBackground (22, 25, 34), border (36, 41, 54), grey (148, 163, 184);

    for (auto [button, icon] : { std::pair<DjButton*, LucideIcons::IconType> { &prevButton, LucideIcons::IconType::ChevronLeft },
                                 std::pair<DjButton*, LucideIcons::IconType> { &nextButton, LucideIcons::IconType::ChevronRight } })
    {
        button->setIcon (icon, 10.0f);
        button->setCornerRadius (4.0f);
        button->setColours (rowBackground, grey, grey, border);
    }
    prevButton.onClick = [this] { slot.type = (slot.type.load() + 5) % 6; refreshSlot(); };
    nextButton.onClick = [this] { slot.type = (slot.type.load() + 7) % 6; refreshSlot(); };

    typeButton.setFontSize (10.5f);
    typeButton.setCornerRadius (4.0f);
    typeButton.setColours (rowBackground, juce::Colour (241, 245, 249), juce::Colours::transparentBlack, border);
    typeButton.onClick = [this] { showFxMenu(); };

    onButton.setText ("ON");
    onButton.setFontSize (9.5f);
    onButton.setCornerRadius (4.0f);
    onButton.onClick = [this] { slot.enabled = ! slot.enabled.load(); refreshSlot(); };

    variantButton.setFontSize (9.5f);
    variantButton.setCornerRadius (4.0f);
    variantButton.setColours (juce::Colour (20, 23, 31), juce::Colour (147, 197, 253), juce::Colours::transparentBlack, border);
    variantButton.onClick = [this] { cycleVariant(); };

    setupSideLabel (dryLabel, "D");
    setupSideLabel (wetLabel, "W");

    mixSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    mixSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    mixSlider.setRange (0.0, 1.0, 0.01);
    mixSlider.setColour (juce::Slider::thumbColourId, juce::Colour (56, 189, 248));
    mixSlider.setColour (juce::Slider::trackColourId, juce::Colour (37, 99, 235));
    mixSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (30, 34, 46));
    mixSlider.setValue (slot.mix.load(), juce::sendNotificationAsync);
    mixSlider.onValueChange = [this] { slot.mix = (float) mixSlider.getValue(); };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &prevButton, &typeButton, &nextButton, &onButton,
                                                                         &variantButton, &dryLabel, &mixSlider, &wetLabel })
        addAndMakeVisible (c);

    refreshSlot();
}

juce::String FxSlotComponent::typeName (int type)
{
    static const char* const names[] = { "Echo", "Reverb", "Flanger", "Phaser", "Bit Crusher", "Gate" };
    return type >= 0 && type < fxNumTypes ? names[type] : "None";
}

juce::String FxSlotComponent::variantLabel (int type, float p)
{
    if (splitsInQuarters (type))
        return p < 0.25f ? "1/4" : p < 0.5f ? "1/2" : p < 0.75f ? "3/4" : "1/1";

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
    return p < 0.35f ? 0.5f : p < 0.65f ? 0.85f : 0.25f;
}

void FxSlotComponent::cycleVariant()
{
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
        onButton.setColours (juce::Colour (37, 99, 235), juce::Colours::white, juce::Colours::transparentBlack, juce::Colour (96, 165, 250));
    else
        onButton.setColours (juce::Colour (22, 25, 34), juce::Colour (100, 116, 139), juce::Colours::transparentBlack, juce::Colour (36, 41, 54));
    onButton.repaint();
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
                            if (safe != nullptr)
                                safe->fxMenuChosen (id);
                        });
}

void FxSlotComponent::fxMenuChosen (int id)
{
    if (id < 1 || id > fxNumTypes)
        return;
    slot.type = id - 1;
    refreshSlot();
}

void FxSlotComponent::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (juce::Colour (17, 20, 27));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (slot.enabled ? juce::Colour (59, 130, 246).withAlpha (0.35f) : juce::Colour (32, 36, 48));
    g.drawRoundedRectangle (area, 6.0f, 1.0f);
}

void FxSlotComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const auto nonNegative = [] (int v) { return juce::jmax (0, v); };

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
    mixSlider.setBounds (77, row2Top, nonNegative (wetLabel.getX() - 1 - 77), row2);
}
