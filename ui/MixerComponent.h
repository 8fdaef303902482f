#pragma once

#include "engine/AudioEngine.h"
#include "ui/CenterColumnComponent.h"
#include "ui/ChannelStripComponent.h"
#include "ui/FrameDriver.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The mixer block between the decks: deck 1's strip, the centre column and
// deck 2's strip.
class MixerComponent : public juce::Component
{
public:
    explicit MixerComponent (AudioEngine& engine);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The children and state that tests check, reached only through this
    // (defined in tests/support/ViewTestAccess.h).
    struct TestAccess;

private:
    ChannelStripComponent strip1;
    CenterColumnComponent centerColumn;
    ChannelStripComponent strip2;

    FrameDriver::MouseWaker mouseWaker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerComponent)
};
