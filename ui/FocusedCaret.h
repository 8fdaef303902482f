#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text editor's caret that blinks only while its editor holds the keyboard
// focus. The framework's caret keeps its 380 ms blink timer running in every
// editor, focused or not, for as long as the editor lives: a window with a few
// text boxes then wakes the timer thread and the message thread several times
// a second with nothing to show. This one looks, paints and blinks the same
// in a focused editor and stops its timer once the editor has lost the focus;
// the editor places its caret again when it gains the focus back, which
// starts the blinking. Message thread only.
class FocusedCaret : public juce::CaretComponent
{
public:
    explicit FocusedCaret (juce::Component* keyFocusOwner);
    ~FocusedCaret() override;

    void setCaretPosition (const juce::Rectangle<int>& characterArea) override;

    bool isBlinking() const noexcept { return blink.isTimerRunning(); }

private:
    bool ownerHasFocus() const;
    bool shouldBeShown() const;
    void blinkStep();

    struct Blink : public juce::Timer
    {
        explicit Blink (FocusedCaret& c) : caret (c) {}
        void timerCallback() override { caret.blinkStep(); }
        FocusedCaret& caret;
    };

    juce::Component* const owner;
    Blink blink { *this };

    JUCE_DECLARE_NON_COPYABLE (FocusedCaret)
};
