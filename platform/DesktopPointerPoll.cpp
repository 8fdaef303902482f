#include "platform/DesktopPointerPoll.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    // The poll is the desktop's own timer, a private base of juce::Desktop:
    // an explicit cast names that base (C++ allows it for an inaccessible
    // base, which a static_cast would refuse).
    juce::Timer& desktopTimer()
    {
        return *(juce::Timer*) &juce::Desktop::getInstance();
    }
}

void DesktopPointerPoll::pauseUntilTheNextMouseEvent()
{
    JUCE_ASSERT_MESSAGE_THREAD
    desktopTimer().stopTimer();
}

bool DesktopPointerPoll::isRunning()
{
    return desktopTimer().isTimerRunning();
}
