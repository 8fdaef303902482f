#include "ui/ButtonKeyboard.h"

void ButtonKeyboard::leaveToWindow (juce::Button& button)
{
    button.setWantsKeyboardFocus (false);
}
