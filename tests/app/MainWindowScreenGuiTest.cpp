// The main window on laptop screens (1366x768 and 1280x720): it fits the screen's user area without going below its
// own minimum, and there, with and without the sampler, each pitch fader
// keeps its travel and each jog wheel its size. Each screen is a display server of its own
// that the test starts; the window is checked by this test program run again
// on that display.
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

namespace
{
    using Window = DravikApplication::MainWindow;

    struct Screen
    {
        int width, height, panel;
    };
}

// Run only on a display the test below starts.
TEST (MainWindowOnScreen, DISABLED_FitsTheScreenItRunsOn)
{
    getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
    LanguageManager::getInstance().loadFromSettings();

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto user = display->userArea;
    std::printf ("user area %s\n", user.toString().toRawUTF8());

    Window window ("Dravik");
    ASSERT_TRUE (windowevents::waitUntilShowing (window));
    runMessageLoopFor (300);

    const auto bounds = window.getScreenBounds();
    std::printf ("window %s\n", bounds.toString().toRawUTF8());
    EXPECT_TRUE (user.contains (bounds)) << "the window leaves the user area";
    EXPECT_GE (window.getWidth(), Window::minimumWidth) << "the window is narrower than its own minimum";
    EXPECT_GE (window.getHeight(), Window::minimumHeight) << "the window is lower than its own minimum";

    auto* main = dynamic_cast<MainComponent*> (window.getContentComponent());
    ASSERT_NE (main, nullptr);
    auto access = testAccess (*main);

    for (bool sampler : { false, true })
    {
        SCOPED_TRACE (sampler ? "with the sampler" : "without the sampler");
        for (int attempt = 0; attempt < 3 && access.samplerVisible != sampler; ++attempt)
        {
            windowevents::clickThroughPeer (*main, testAccess (access.topBar).smpButton, {});
            runMessageLoopUntil ([&] { return access.samplerVisible == sampler; }, 300);
        }
        ASSERT_EQ (access.samplerVisible, sampler) << "no click reached SMP";

        for (int d = 0; d < 2; ++d)
        {
            auto& view = d == 0 ? access.deckA : access.deckB;
            auto& deck = d == 0 ? access.engine.deck1 : access.engine.deck2;
            juce::ignoreUnused (deck);
            // The fader's slot leaves its 18 px cap 60 px of travel inside the 12 px insets.
            EXPECT_GE (testAccess (view).pitchSlider.getHeight(), 24 + 60) << "deck " << d + 1 << "'s pitch fader travel";
            EXPECT_GE (testAccess (view).jogWheel.getHeight(), 100) << "deck " << d + 1 << "'s jog wheel";
        }
    }
}

TEST (MainWindowOnScreen, FitsLaptopScreens)
{
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget();
    // The smallest window fits a 1280x720 screen less a desktop panel and a title bar.
    EXPECT_LE (Window::minimumWidth, 1280 - 16);
    EXPECT_LE (Window::minimumHeight, 720 - 40 - 16 - 16);
    for (auto s : { Screen { 1366, 768, 0 }, Screen { 1280, 720, 0 } })
    {
        const auto name = juce::String (s.width) + "x" + juce::String (s.height) + (s.panel > 0 ? " with a panel" : "");
        SCOPED_TRACE (name);
        // A desktop panel along the bottom edge is the work area the window
        // manager announces without it.
        const auto workArea = "0, 0, " + juce::String (s.width) + ", " + juce::String (s.height - s.panel);
        const auto script = juce::String (s.panel > 0 ? "xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA '" + workArea + "' && " : "")
                            + "exec '" + self.getFullPathName() + "' --gtest_also_run_disabled_tests"
                            + " --gtest_filter=MainWindowOnScreen.DISABLED_FitsTheScreenItRunsOn";
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { "xvfb-run", "-a", "-s",
                                                      "-screen 0 " + juce::String (s.width) + "x" + juce::String (s.height) + "x24",
                                                      "sh", "-c", script }));
        const auto output = child.readAllProcessOutput();
        child.waitForProcessToFinish (60000);
        EXPECT_EQ (child.getExitCode(), 0u) << output;
        EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
        if (s.panel > 0)
        {
            EXPECT_TRUE (output.contains ("user area 0 0 " + juce::String (s.width) + " " + juce::String (s.height - s.panel)))
                << "the panel was not seen: " << output;
        }
    }
}
