/*
 * Marks the list that holds keyboard focus by giving its outline the palette's focus colour and at
 * least one pixel of thickness, then puts back the list's own colour and thickness when focus
 * leaves it. The desktop's focus notifications drive globalFocusChanged, restore undoes the one
 * list currently marked, and the destructor unsubscribes before restoring.
 */
#include "ui/ListKeysRing.h"

#include "ui/DjPalette.h"

ListKeysRing::ListKeysRing()
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

ListKeysRing::~ListKeysRing()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    restore();
}

void ListKeysRing::restore()
{
    if (auto* list = marked.getComponent())
    {
        if (hadColour)
            list->setColour (juce::ListBox::outlineColourId, colourBefore);
        else
            list->removeColour (juce::ListBox::outlineColourId);
        if (list->getOutlineThickness() != thicknessBefore)
            list->setOutlineThickness (thicknessBefore);
    }
    marked = nullptr;
}

void ListKeysRing::globalFocusChanged (juce::Component* focusedComponent)
{
    auto* list = dynamic_cast<juce::ListBox*> (focusedComponent);
    // Focus moving within the same list, or between two components that are not lists, changes
    // nothing.
    if (list == marked.getComponent())
        return;
    restore();
    if (list == nullptr)
        return;

    marked = list;
    thicknessBefore = list->getOutlineThickness();
    // Whether a colour was set is kept apart from the colour itself, so restore can remove it
    // rather than pin the inherited one.
    hadColour = list->isColourSpecified (juce::ListBox::outlineColourId);
    colourBefore = list->findColour (juce::ListBox::outlineColourId);
    list->setColour (juce::ListBox::outlineColourId, DjPalette::get (DjPalette::Role::buttonKeyboardFocus));
    if (thicknessBefore < 1)
        list->setOutlineThickness (1);
}
