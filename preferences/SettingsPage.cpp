/*
 * Base class for the settings pages. It measures how tall a page's laid-out content is and gives
 * pages shared styling helpers for labels, toggles, combo boxes, key editors and cards. Pages
 * record the rectangles they paint themselves in paintedBoxes, so the measurement covers those
 * too.
 */
#include "preferences/SettingsPage.h"

#include "ui/ButtonKeyboard.h"

using Role = DjPalette::Role;

SettingsPage::SettingsPage()
{
    // The page itself takes no clicks, but its children still do.
    setInterceptsMouseClicks (false, true);
}

int SettingsPage::neededHeight() const
{
    int bottom = 0;
    // Hidden children are skipped, so a row that a page hides leaves no gap at the bottom.
    for (auto* child : getChildren())
        if (child->isVisible())
            bottom = juce::jmax (bottom, child->getBottom());
    for (auto& box : paintedBoxes)
        bottom = juce::jmax (bottom, box.getBottom());
    // Twelve pixels of padding go under the lowest item, so a bottom at 706 gives 718; an empty
    // page still reports 20.
    return juce::jmax (20, bottom + 12);
}

void SettingsPage::styleLabel (juce::Label& label, float size, bool bold, Role colour)
{
    label.setFont (juce::Font (size, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour (juce::Label::textColourId, DjPalette::get (colour));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setBorderSize ({});
    label.setInterceptsMouseClicks (false, false);
}

void SettingsPage::styleToggle (juce::ToggleButton& toggle)
{
    toggle.setColour (juce::ToggleButton::textColourId, juce::Colours::white.withAlpha (0.85f));
    ButtonKeyboard::leaveToWindow (toggle);
}

void SettingsPage::styleCombo (juce::ComboBox& combo)
{
    combo.setColour (juce::ComboBox::backgroundColourId, DjPalette::get (Role::prefsEditor));
    combo.setColour (juce::ComboBox::textColourId, DjPalette::get (Role::prefsText));
    combo.setColour (juce::ComboBox::outlineColourId, DjPalette::get (Role::prefsDivider));
}

void SettingsPage::styleKeyEditor (juce::TextEditor& editor)
{
    editor.setMultiLine (false);
    // Key editors mask what is typed with asterisks.
    editor.setPasswordCharacter ((juce::juce_wchar) '*');
    editor.setColour (juce::TextEditor::backgroundColourId, DjPalette::get (Role::prefsEditor));
    editor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    editor.setColour (juce::TextEditor::outlineColourId, DjPalette::get (Role::prefsDivider));
}

void SettingsPage::setPlaceholder (juce::TextEditor& editor, const juce::String& text)
{
    editor.setTextToShowWhenEmpty (text, DjPalette::get (Role::prefsKeyPlaceholder));
}

void SettingsPage::styleClearKeyButton (DjButton& button)
{
    button.setFontSize (10.5f);
    button.setCornerRadius (5.0f);
    button.setIcon (LucideIcons::IconType::Trash2, 12.0f);
    const auto red = DjPalette::get (Role::prefsClearKey);
    button.setColours (DjPalette::get (Role::prefsButtonFace), red, red, DjPalette::get (Role::prefsClearKeyEdge));
}

void SettingsPage::setItems (juce::ComboBox& combo, const juce::StringArray& items)
{
    // The selected id is restored after refilling, so relabelling the items keeps the user's
    // choice. Ids start at 1 because JUCE reserves 0 for no selection.
    const int selected = combo.getSelectedId();
    combo.clear (juce::dontSendNotification);
    for (int i = 0; i < items.size(); ++i)
        combo.addItem (items[i], i + 1);
    combo.setSelectedId (selected, juce::dontSendNotification);
}

void SettingsPage::paintCard (juce::Graphics& g, juce::Rectangle<int> box) const
{
    // An empty box, as before the first layout, paints nothing.
    if (box.getWidth() <= 0 || box.getHeight() <= 0)
        return;
    g.setColour (DjPalette::get (Role::prefsCard));
    g.fillRoundedRectangle (box.toFloat(), 8.0f);
    g.setColour (DjPalette::get (Role::prefsCardEdge));
    g.drawRoundedRectangle (box.toFloat().reduced (0.5f), 8.0f, 1.0f);
}
