// DjButton pressed and released through a real window, as a user clicks it.
// A click leaves the keyboard focus where it was (the button does not take
// it on a click); a button that holds the focus already keeps it, and a
// right press must not turn into a click then either.
#include "support/MessageLoop.h"
#include "support/WindowEvents.h"
#include "ui/DjButton.h"

#include <gtest/gtest.h>

using namespace windowevents;

namespace
{
    struct Holder : public juce::Component
    {
        DjButton button { "button" };
        DjButton other { "other" };
        int clicks = 0, rightClicks = 0;

        Holder()
        {
            setName ("DjButton test");
            setWantsKeyboardFocus (true);
            addAndMakeVisible (button);
            addAndMakeVisible (other);
            button.setBounds (20, 20, 80, 30);
            other.setBounds (120, 20, 80, 30);
            button.onClick = [this] { ++clicks; };
            button.onRightClick = [this] { ++rightClicks; };
            setSize (240, 80);
            addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            setVisible (true);
        }

        ~Holder() override { removeFromDesktop(); }

        void activate() { windowevents::activate (*this); }
    };
}

TEST (DjButtonWindow, ARightPressOrCtrlPressOnlyRunsTheRightClickAction)
{
    Holder h;
    ASSERT_TRUE (waitUntilShowing (h));

    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier),
                            ctrl (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    int expectedRightClicks = 0;
    for (auto [mods, hadFocus] : { std::pair { right, false }, std::pair { ctrl, false }, std::pair { right, true } })
    {
        h.activate();
        ASSERT_TRUE (h.getPeer()->isFocused());
        h.button.setWantsKeyboardFocus (hadFocus);
        if (hadFocus)
            h.button.grabKeyboardFocus();
        else
            h.grabKeyboardFocus();
        ASSERT_EQ (h.button.hasKeyboardFocus (false), hadFocus);

        clickThroughPeer (h, h.button, mods);
        ++expectedRightClicks;
        EXPECT_EQ (h.button.hasKeyboardFocus (false), hadFocus);
        EXPECT_EQ (h.hasKeyboardFocus (false), ! hadFocus) << "the window keeps the keys";
        EXPECT_EQ (h.rightClicks, expectedRightClicks) << mods.getRawFlags() << " " << hadFocus;
        EXPECT_EQ (h.clicks, 0) << "the release is not a click: " << mods.getRawFlags() << " " << hadFocus;
        EXPECT_FALSE (h.button.isDown());
    }

    // A disabled button does nothing at all.
    h.button.setWantsKeyboardFocus (false);
    h.button.setEnabled (false);
    clickThroughPeer (h, h.button, right);
    EXPECT_EQ (h.rightClicks, expectedRightClicks);
    EXPECT_EQ (h.clicks, 0);

    // A plain left click is a click.
    h.button.setEnabled (true);
    clickThroughPeer (h, h.button, {});
    EXPECT_EQ (h.clicks, 1);
    EXPECT_EQ (h.rightClicks, expectedRightClicks);

    // And it leaves the keys with the window: Return and Space typed next
    // press nothing.
    EXPECT_TRUE (h.hasKeyboardFocus (false));
    EXPECT_FALSE (h.button.hasKeyboardFocus (false));
    for (auto key : { juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::spaceKey, {}, ' ') })
    {
        h.getPeer()->handleKeyPress (key);
        h.getPeer()->handleKeyUpOrDown (false);
        runMessageLoopFor (30);
    }
    EXPECT_EQ (h.clicks, 1) << "a key pressed the button";
}

TEST (DjButtonWindow, WithoutARightClickActionARightClickIsAnOrdinaryClick)
{
    Holder h;
    h.button.onRightClick = nullptr;
    ASSERT_TRUE (waitUntilShowing (h));
    h.activate();

    const juce::Point<int> centre = h.button.getLocalBounds().getCentre();
    pressThroughPeer (h, h.button, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), centre);
    EXPECT_TRUE (h.button.isDown());
    releaseThroughPeer (h, h.button, centre);
    EXPECT_EQ (h.clicks, 1);
}
