/*
 * Builds the action cell of a MIDI mapping row: a learn button that reads Learn or Cancel, and a
 * clear button shown only outside learning. setLearning swaps the text, the colours and the clear
 * button's visibility, then lays the cell out again, because resized gives the learn button
 * whatever space the clear button leaves.
 */
#include "midi/ActionButtonsCell.h"

#include "common/LanguageManager.h"
#include "ui/DjPalette.h"

using Role = DjPalette::Role;

ActionButtonsCell::ActionButtonsCell()
{
    learnButton.setFontSize (10.5f);
    learnButton.setCornerRadius (4.0f);
    clearButton.setText (juce::String::fromUTF8 ("✕"));
    clearButton.setFontSize (10.0f);
    clearButton.setCornerRadius (4.0f);
    clearButton.setColours (DjPalette::get (Role::midiButtonFace), DjPalette::get (Role::midiWarning), DjPalette::get (Role::midiWarning), DjPalette::get (Role::midiButtonEdge));

    learnButton.onClick = [this] { if (onLearnOrCancel) onLearnOrCancel(); };
    clearButton.onClick = [this] { if (onClear) onClear(); };
    addAndMakeVisible (learnButton);
    addAndMakeVisible (clearButton);
    // Sets the learn button's idle text and colours, which the constructor does not assign
    // otherwise.
    setLearning (false);
}

void ActionButtonsCell::setLearning (bool learning)
{
    learningLook = learning;
    if (learning)
    {
        learnButton.setText (LanguageManager::choose ("Cancelar", "Cancel"));
        learnButton.setColours (DjPalette::get (Role::midiWarning).withAlpha (0.25f), DjPalette::get (Role::midiWarningText), DjPalette::get (Role::midiWarningText),
                                DjPalette::get (Role::midiWarning).withAlpha (0.5f));
        clearButton.setVisible (false);
    }
    else
    {
        learnButton.setText (LanguageManager::choose ("Aprender", "Learn"));
        learnButton.setColours (DjPalette::get (Role::midiDeck1).withAlpha (0.18f), DjPalette::get (Role::midiBound), DjPalette::get (Role::midiBound),
                                DjPalette::get (Role::midiDeck1).withAlpha (0.4f));
        clearButton.setVisible (true);
    }
    // Changing visibility does not move the children, so the layout is redone here: while
    // learning, the learn button takes the whole inner area.
    resized();
    repaint();
}

void ActionButtonsCell::resized()
{
    auto area = getLocalBounds().reduced (2, 4);
    if (clearButton.isVisible())
    {
        // The clear button takes up to 24 px at the right plus a 4 px gap, so a 100 px cell leaves
        // the learn button 96 - 28 = 68 px.
        clearButton.setBounds (area.removeFromRight (juce::jmin (24, area.getWidth())));
        area.removeFromRight (4);
    }
    learnButton.setBounds (area);
}
