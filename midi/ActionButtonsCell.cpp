#include "midi/ActionButtonsCell.h"

#include "common/LanguageManager.h"

ActionButtonsCell::ActionButtonsCell()
{
    learnButton.setFontSize (10.5f);
    learnButton.setCornerRadius (4.0f);
    clearButton.setText (juce::String::fromUTF8 ("✕"));
    clearButton.setFontSize (10.0f);
    clearButton.setCornerRadius (4.0f);
    clearButton.setColours ({ 24, 27, 36 }, { 239, 68, 68 }, { 239, 68, 68 }, { 36, 40, 54 });

    learnButton.onClick = [this] { if (onLearnOrCancel) onLearnOrCancel(); };
    clearButton.onClick = [this] { if (onClear) onClear(); };
    addAndMakeVisible (learnButton);
    addAndMakeVisible (clearButton);
    setLearning (false);
}

void ActionButtonsCell::setLearning (bool learning)
{
    learningLook = learning;
    if (learning)
    {
        learnButton.setText (LanguageManager::choose ("Cancelar", "Cancel"));
        learnButton.setColours (juce::Colour (239, 68, 68).withAlpha (0.25f), { 248, 113, 113 }, { 248, 113, 113 },
                                juce::Colour (239, 68, 68).withAlpha (0.5f));
        clearButton.setVisible (false);
    }
    else
    {
        learnButton.setText (LanguageManager::choose ("Aprender", "Learn"));
        learnButton.setColours (juce::Colour (0, 180, 216).withAlpha (0.18f), { 0, 229, 255 }, { 0, 229, 255 },
                                juce::Colour (0, 180, 216).withAlpha (0.4f));
        clearButton.setVisible (true);
    }
    resized();
    repaint();
}

void ActionButtonsCell::resized()
{
    auto area = getLocalBounds().reduced (2, 4);
    if (clearButton.isVisible())
    {
        clearButton.setBounds (area.removeFromRight (juce::jmin (24, area.getWidth())));
        area.removeFromRight (4);
    }
    learnButton.setBounds (area);
}
