// A combo box whose menu opens over the pointer (a long list: the menu takes
// the screen's height, the box included), clicked slowly as a hand may, or
// as a busy machine sees any click: the release of the press that opened the
// menu chooses nothing and leaves the menu open; the next click picks the
// item under it. Clicks are the display's own (xdotool).
#include "support/MessageLoop.h"
#include "support/WindowEvents.h"
#include "ui/DefaultLookAndFeel.h"

#include <gtest/gtest.h>

using namespace windowevents;

namespace
{
    struct LongListWindow : public juce::Component
    {
        juce::SharedResourcePointer<DefaultLookAndFeel> look;
        juce::ComboBox box;

        LongListWindow()
        {
            setName ("Menu press test");
            for (int i = 1; i <= 120; ++i)
                box.addItem ("Item " + juce::String (i), i);
            box.setSelectedId (60, juce::dontSendNotification);
            addAndMakeVisible (box);
            box.setBounds (10, 10, 220, 26);
            setSize (240, 46);
            const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
            setTopLeftPosition (screen.getCentre() - juce::Point<int> (120, 23));
            addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            setVisible (true);
        }

        ~LongListWindow() override { removeFromDesktop(); }
    };

    juce::Component* openMenu()
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        return modal != nullptr && modal->getName() == "menu" && modal->isOnDesktop() ? modal : nullptr;
    }
}

TEST (MenuOpeningPress, TheReleaseOfAPressThatOpenedAMenuOverThePointerChoosesNothing)
{
    LongListWindow window;
    ASSERT_TRUE (waitUntilShowing (window));
    ASSERT_TRUE (activate (window));
    const auto centre = window.box.getScreenBounds().getCentre();

    // Pressed and held a moment, as a slow click: the menu opens over the pointer.
    xdotool ({ "mousemove", "--sync", juce::String (centre.x), juce::String (centre.y), "mousedown", "1" });
    ASSERT_TRUE (runMessageLoopUntil ([] { return openMenu() != nullptr && openMenu()->isShowing(); }, 20000));
    auto* menu = openMenu();
    ASSERT_TRUE (waitUntilShowing (*menu, 20000));
    ASSERT_TRUE (menu->getScreenBounds().contains (centre)) << "the menu does not cover the box: no case here";
    // Held past the quarter second the framework counts from the menu's making.
    runMessageLoopFor (600);
    xdotool ({ "mouseup", "1" });

    // The release chose nothing: the menu stays open, the choice as it was.
    EXPECT_FALSE (runMessageLoopUntil ([&] { return openMenu() != menu || window.box.getSelectedId() != 60; }, 1500))
        << "the release chose item " << window.box.getSelectedId();
    ASSERT_EQ (openMenu(), menu);

    // A click then picks the item under it.
    juce::Component* row = nullptr;
    for (auto* child : menu->getChildren())
        if (child->isShowing() && child->getScreenBounds().contains (centre.translated (0, 60)))
            row = child;
    ASSERT_NE (row, nullptr);
    const auto target = row->getScreenBounds().getCentre();
    xdotool ({ "mousemove", "--sync", juce::String (target.x), juce::String (target.y), "click", "1" });
    EXPECT_TRUE (runMessageLoopUntil ([&] { return openMenu() == nullptr && window.box.getSelectedId() != 60; }, 20000))
        << "the click picked nothing";
    EXPECT_NE (window.box.getSelectedId(), 0);
    if (auto* still = openMenu())
        still->exitModalState (0);
}
