#include "ui/FocusedCaret.h"

namespace
{
    // The framework's blink period.
    constexpr int blinkMs = 380;
}

FocusedCaret::FocusedCaret (juce::Component* keyFocusOwner)
    : juce::CaretComponent (keyFocusOwner), owner (keyFocusOwner)
{
}

FocusedCaret::~FocusedCaret()
{
    blink.stopTimer();
}

bool FocusedCaret::ownerHasFocus() const
{
    return owner == nullptr || owner->hasKeyboardFocus (false);
}

bool FocusedCaret::shouldBeShown() const
{
    return ownerHasFocus() && (owner == nullptr || ! owner->isCurrentlyBlockedByAnotherModalComponent());
}

// The framework's placing, with its own timer left alone: the blink is ours,
// and runs only while the editor has the focus (a modal dialog over the
// focused editor hides the caret but keeps the blink, so the caret comes back
// when the dialog goes, as the framework's does).
void FocusedCaret::setCaretPosition (const juce::Rectangle<int>& characterArea)
{
    if (ownerHasFocus())
        blink.startTimer (blinkMs);
    else
        blink.stopTimer();
    setVisible (shouldBeShown());
    setBounds (characterArea.withWidth (2));
}

void FocusedCaret::blinkStep()
{
    if (! ownerHasFocus())
    {
        // The editor lost the focus without placing its caret again.
        blink.stopTimer();
        setVisible (false);
        return;
    }
    setVisible (shouldBeShown() && ! isVisible());
}
