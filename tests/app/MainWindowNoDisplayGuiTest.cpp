// A display list without a primary display (as the framework can read it
// while the screens are still being set up) or with none at all: the main
// window still opens, at the content's size and at least its minimum, and the
// list is made usable again for the framework's own centring.
#include "app/DravikApplication.h"
#include "platform/DesktopDisplays.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    using Window = DravikApplication::MainWindow;

    juce::Displays& displays()
    {
        return const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    }

    // The framework's list as it was, put back when the test ends.
    struct SavedDisplays
    {
        SavedDisplays() : saved (displays().displays) {}
        ~SavedDisplays() { displays().displays = saved; }
        juce::Array<juce::Displays::Display> saved;
    };
}

TEST (MainWindowNoDisplay, TheWindowOpensWithoutAPrimaryDisplayAndTheListGetsOne)
{
    ASSERT_FALSE (displays().displays.isEmpty()) << "the test display has a screen";
    for (const bool noneAtAll : { false, true })
    {
        SCOPED_TRACE (noneAtAll ? "no display at all" : "no display marked primary");
        SavedDisplays keep;
        if (noneAtAll)
            displays().displays.clear();
        else
            for (auto& d : displays().displays)
                d.isMain = false;
        ASSERT_EQ (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);

        {
            Window window ("Dravik");
            runMessageLoopFor (200);
            EXPECT_TRUE (window.isOnDesktop());
            EXPECT_GE (window.getWidth(), Window::minimumWidth);
            EXPECT_GE (window.getHeight(), Window::minimumHeight);
        }

        DesktopDisplays::ensurePrimary();
        const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        ASSERT_NE (primary, nullptr);
        if (noneAtAll)
        {
            // The X screen's whole area (the test display is 1920x1080).
            EXPECT_EQ (primary->totalArea, keep.saved.getReference (0).totalArea);
        }
        // What the framework's centring reads is there again.
        juce::Component c;
        c.centreWithSize (100, 100);
        EXPECT_TRUE (primary->userArea.contains (c.getBounds()));
    }
}
