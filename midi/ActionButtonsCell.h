#pragma once

#include "ui/DjButton.h"

#include <functional>

// The Learn/Cancel and clear buttons in one row of the MIDI mapping table;
// its two callbacks act on whichever action the row shows at the time.
class ActionButtonsCell : public juce::Component
{
public:
    ActionButtonsCell();

    void setLearning (bool learning);
    bool isLearning() const noexcept { return learningLook; }
    void resized() override;

    std::function<void()> onLearnOrCancel;
    std::function<void()> onClear;

    DjButton learnButton { "learn" };
    DjButton clearButton { "clear" };

private:
    bool learningLook = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActionButtonsCell)
};
