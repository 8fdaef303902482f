// DjButton pressed and released through a real window, as a user clicks it:
// the framework moves the keyboard focus to the button before its mouseDown.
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
        if (hadFocus)
            h.button.grabKeyboardFocus();
        else
            h.other.grabKeyboardFocus();
        ASSERT_EQ (h.button.hasKeyboardFocus (false), hadFocus);

        clickThroughPeer (h, h.button, mods);
        ++expectedRightClicks;
        EXPECT_TRUE (h.button.hasKeyboardFocus (false)) << "the press focused the button";
        EXPECT_EQ (h.rightClicks, expectedRightClicks) << mods.getRawFlags() << " " << hadFocus;
        EXPECT_EQ (h.clicks, 0) << "the release is not a click: " << mods.getRawFlags() << " " << hadFocus;
        EXPECT_FALSE (h.button.isDown());
    }

    // A disabled button does nothing at all.
    h.button.setEnabled (false);
    clickThroughPeer (h, h.button, right);
    EXPECT_EQ (h.rightClicks, expectedRightClicks);
    EXPECT_EQ (h.clicks, 0);

    // A plain left click is a click.
    h.button.setEnabled (true);
    clickThroughPeer (h, h.button, {});
    EXPECT_EQ (h.clicks, 1);
    EXPECT_EQ (h.rightClicks, expectedRightClicks);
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
