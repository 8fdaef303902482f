/*
 * Drives DjButton's mouseDown directly with built events, with no window input. It checks that a
 * right press goes only to onRightClick while the button is enabled and is otherwise handled as an
 * ordinary press. Each test puts the button on the desktop first, so that isDown can show a held
 * press.
 */
#include "ui/DjButton.h"

#include <gtest/gtest.h>

namespace
{
    // Builds a single press at (5, 5), inside the button, from the main mouse source. The button
    // is both the event and the originating component, and the event is marked as not dragged.
    juce::MouseEvent pressOn (DjButton& button, juce::ModifierKeys mods)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::Point<float> at (5.0f, 5.0f);
        return juce::MouseEvent (source, at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &button, &button,
                                 juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
    }
}

TEST (DjButtonGui, RightClickCallsOnlyTheRightClickActionWhileEnabled)
{
    DjButton button ({});
    button.setBounds (0, 0, 40, 20);
    button.addToDesktop (0);   // on screen, so that a press can hold the button down
    button.setVisible (true);
    int rightClicks = 0, clicks = 0;
    button.onClick = [&] { ++clicks; };
    button.onRightClick = [&] { ++rightClicks; };

    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    button.mouseDown (pressOn (button, right));
    EXPECT_EQ (rightClicks, 1);
    // isDown staying false shows that the right press was used up before the base press handling
    // could hold the button down.
    EXPECT_FALSE (button.isDown()) << "the framework's press handling does not run";

    // Once disabled, neither callback runs and nothing is held down, so both counters keep their
    // values.
    button.setEnabled (false);
    button.mouseDown (pressOn (button, right));
    EXPECT_EQ (rightClicks, 1) << "a disabled button does nothing at all";
    EXPECT_FALSE (button.isDown());
    EXPECT_EQ (clicks, 0);
}

TEST (DjButtonGui, WithoutARightClickActionARightPressIsAnOrdinaryPress)
{
    DjButton button ({});
    button.setBounds (0, 0, 40, 20);
    button.addToDesktop (0);   // on screen, so that a press can hold the button down
    button.setVisible (true);
    // With onRightClick unset, a right press takes the ordinary path and holds the button down, as
    // a left press would.
    button.mouseDown (pressOn (button, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_TRUE (button.isDown());
}
