/*
 * Makes Space press a focused button the way Return does. A single shared key listener triggers
 * the click. leaveToWindow sets a button's focus flags and attaches that listener.
 */
#include "ui/ButtonKeyboard.h"

namespace
{
    // Space presses the focused button, as Return does (the framework's
    // buttons answer Return only).
    class SpacePresses final : public juce::KeyListener
    {
    public:
        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override
        {
            auto* button = dynamic_cast<juce::Button*> (origin);
            // Returning false hands the key on, so Space reaches other listeners unless it goes to
            // a focused, enabled button.
            if (button == nullptr || key != juce::KeyPress (juce::KeyPress::spaceKey)
                || ! button->hasKeyboardFocus (false) || ! button->isEnabled())
                return false;
            button->triggerClick();
            return true;
        }
    };

    SpacePresses& spacePresses()
    {
        // One function-local static listener serves every button and lives until the program ends,
        // so no button outlives it.
        static SpacePresses listener;
        return listener;
    }
}

void ButtonKeyboard::leaveToWindow (juce::Button& button)
{
    button.setWantsKeyboardFocus (true);
    button.setMouseClickGrabsKeyboardFocus (false);
    // Removing before adding leaves exactly one registration, however often a button is passed
    // here.
    button.removeKeyListener (&spacePresses());
    button.addKeyListener (&spacePresses());
}
