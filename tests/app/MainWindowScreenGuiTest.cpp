// The main window on laptop screens (1366x768 and 1280x720): it fits the screen's user area without going below its
// own minimum, and there, at the size it opens with and at its minimum, with
// and without the sampler, each pitch fader keeps its travel and each jog
// wheel its size and its label, and the library shows every column with the
// LOAD buttons whole, six rows with the sampler closed and the empty queue's
// hint whole. Travel and label are checked in the pixels
// the display shows. Each screen is a display server of its own that the test
// starts; the window is checked by this test program run again on that display.
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/DownloadsFolder.h"
#include "common/SettingsFile.h"
#include "library/AutomixQueueView.h"
#include "library/LoadButtonsComponent.h"
#include "support/MessageLoop.h"
#include "support/TestAudioFiles.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

// Xlib last: it defines None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
    using MainWindow = DravikApplication::MainWindow;

    struct LaptopScreen
    {
        int width, height, panel;
    };

    // What the display shows in an area of the screen (in its pixels), read
    // back from the screen itself: whatever covers a control is in it.
    juce::Image grabScreen (juce::Rectangle<int> area)
    {
        juce::Image image (juce::Image::RGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()), true);
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return {};
        const auto root = DefaultRootWindow (display);
        XWindowAttributes attributes;
        XGetWindowAttributes (display, root, &attributes);
        const auto onScreen = area.getIntersection ({ 0, 0, attributes.width, attributes.height });
        if (! onScreen.isEmpty())
        {
            if (auto* x = XGetImage (display, root, onScreen.getX(), onScreen.getY(), (unsigned) onScreen.getWidth(),
                                     (unsigned) onScreen.getHeight(), AllPlanes, ZPixmap))
            {
                for (int j = 0; j < onScreen.getHeight(); ++j)
                    for (int i = 0; i < onScreen.getWidth(); ++i)
                    {
                        const auto p = XGetPixel (x, i, j);
                        image.setPixelAt (onScreen.getX() - area.getX() + i, onScreen.getY() - area.getY() + j,
                                          juce::Colour ((juce::uint8) (p >> 16), (juce::uint8) (p >> 8), (juce::uint8) p));
                    }
                XDestroyImage (x);
            }
        }
        XCloseDisplay (display);
        return image;
    }

    void keepPicture (const juce::Image& image, const juce::String& name)
    {
        const auto dir = juce::SystemStats::getEnvironmentVariable ("DRAVIK_SNAPSHOT_DIR", {});
        if (dir.isEmpty() || ! image.isValid())
            return;
        const auto file = juce::File (dir).getChildFile (name + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    bool bright (juce::Colour c, int level)
    {
        return c.getRed() >= level && c.getGreen() >= level && c.getBlue() >= level;
    }

    // The fader's cap carries a white line across its middle (1.5 px high,
    // so spread over two rows), the only light thing a fader draws: the row
    // of it in a picture of the fader (-1: none).
    int capLineRow (const juce::Image& fader)
    {
        int best = -1, bestCount = 0;
        for (int y = 0; y < fader.getHeight(); ++y)
        {
            int count = 0;
            for (int x = 0; x < fader.getWidth(); ++x)
                count += bright (fader.getPixelAt (x, y), 120) ? 1 : 0;
            if (count > bestCount)
            {
                best = y;
                bestCount = count;
            }
        }
        return bestCount >= 6 ? best : -1;
    }

    // Pixels of a screen picture and of a component's own picture that
    // differ by more than a little in any channel.
    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        int differing = 0;
        for (int y = 0; y < juce::jmin (a.getHeight(), b.getHeight()); ++y)
            for (int x = 0; x < juce::jmin (a.getWidth(), b.getWidth()); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                if (std::abs (p.getRed() - q.getRed()) > 24 || std::abs (p.getGreen() - q.getGreen()) > 24
                    || std::abs (p.getBlue() - q.getBlue()) > 24)
                    ++differing;
            }
        return differing;
    }

    // Rows of a picture's area that hold light (text) pixels.
    int rowsWithLight (const juce::Image& image, juce::Rectangle<int> area, float level)
    {
        int rows = 0;
        for (int y = juce::jmax (0, area.getY()); y < juce::jmin (image.getHeight(), area.getBottom()); ++y)
            for (int x = juce::jmax (0, area.getX()); x < juce::jmin (image.getWidth(), area.getRight()); ++x)
                if (image.getPixelAt (x, y).getBrightness() >= level)
                {
                    ++rows;
                    break;
                }
        return rows;
    }
}

// Run only on a display the test below starts.
TEST (MainWindowOnScreen, DISABLED_FitsTheScreenItRunsOn)
{
    getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
    LanguageManager::getInstance().loadFromSettings();
    // More tracks than the library shows at once.
    const auto downloads = DownloadsFolder::get();
    downloads.createDirectory();
    for (int i = 1; i <= 9; ++i)
        ASSERT_TRUE (testaudio::writeSineWav (downloads.getChildFile ("Artist " + juce::String (i) + " - Track " + juce::String (i) + ".wav"),
                                              22050.0, 1, 2205, 330.0, 0.3f));

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto user = display->userArea;
    std::printf ("user area %s\n", user.toString().toRawUTF8());

    MainWindow window ("Dravik");
    ASSERT_TRUE (windowevents::waitUntilShowing (window));
    runMessageLoopFor (300);

    const auto bounds = window.getScreenBounds();
    std::printf ("window %s\n", bounds.toString().toRawUTF8());
    EXPECT_TRUE (user.contains (bounds)) << "the window leaves the user area";
    EXPECT_GE (window.getWidth(), MainWindow::minimumWidth) << "the window is narrower than its own minimum";
    EXPECT_GE (window.getHeight(), MainWindow::minimumHeight) << "the window is lower than its own minimum";

    auto* main = dynamic_cast<MainComponent*> (window.getContentComponent());
    ASSERT_NE (main, nullptr);
    auto access = testAccess (*main);

    const auto scale = display->scale;
    std::printf ("display scale %.2f\n", scale);
    auto& driver = access.frameDriver;
    // Draws what changed and lets the display show it.
    const auto shown = [&]
    {
        driver.wake();
        runMessageLoopFor (400);
    };
    const auto onScreen = [&] (juce::Component& c)
    {
        return (c.getScreenBounds().toDouble() * scale).getSmallestIntegerContainer();
    };

    const juce::Point<int> sizes[] = { { window.getWidth(), window.getHeight() }, { MainWindow::minimumWidth, MainWindow::minimumHeight } };
    for (auto size : sizes)
    {
        SCOPED_TRACE ("window " + size.toString());
        window.setSize (size.x, size.y);
        shown();
        ASSERT_EQ (window.getWidth(), size.x);
        ASSERT_EQ (window.getHeight(), size.y);

        for (bool sampler : { false, true })
        {
            SCOPED_TRACE (sampler ? "with the sampler" : "without the sampler");
            if (access.samplerVisible != sampler)
            {
                windowevents::clickThroughPeer (*main, testAccess (access.topBar).smpButton, {});
                runMessageLoopUntil ([&] { return access.samplerVisible == sampler; }, 20000);
            }
            ASSERT_EQ (access.samplerVisible, sampler) << "no click reached SMP";
            const auto name = juce::String (size.x) + "x" + juce::String (size.y) + (sampler ? "-sampler" : "");
            shown();
            keepPicture (grabScreen (onScreen (window)), "window-" + name);

            // The library: every column in the table's width (no horizontal
            // scroll bar), the LOAD buttons of both decks whole on the
            // screen, and with the sampler closed six whole rows.
            {
                auto& library = access.library;
                auto& table = testAccess (library).table;
                const int visibleWidth = table.getViewport()->getMaximumVisibleWidth();
                std::printf ("%s library %d px: table %dx%d, columns %d of %d px, rows %d px\n", name.toRawUTF8(), library.getHeight(),
                             table.getWidth(), table.getHeight(), table.getHeader().getTotalWidth(), visibleWidth, table.getRowHeight());
                EXPECT_LE (table.getHeader().getTotalWidth(), visibleWidth) << "the columns do not fit the table";
                EXPECT_FALSE (table.getViewport()->getHorizontalScrollBar().isVisible()) << "a horizontal scroll bar";

                const int rowsShown = (table.getViewport()->getViewHeight()) / table.getRowHeight();
                if (! sampler)
                {
                    EXPECT_GE (rowsShown, 6) << "whole rows shown";
                }
                const auto tablePicture = grabScreen (onScreen (table));
                keepPicture (tablePicture, "library-" + name);
                for (int row = 0; row < juce::jmin (rowsShown, 6); ++row)
                {
                    SCOPED_TRACE ("row " + juce::String (row));
                    auto* buttons = dynamic_cast<LoadButtonsComponent*> (table.getCellComponent (9, row));
                    ASSERT_NE (buttons, nullptr);
                    // The part of the table its rows are seen in.
                    auto* viewport = table.getViewport();
                    const auto rowsArea = viewport->getViewedComponent()->getScreenBounds().getIntersection (
                        viewport->localAreaToGlobal (juce::Rectangle<int> (0, 0, viewport->getMaximumVisibleWidth(),
                                                                           viewport->getMaximumVisibleHeight())));
                    for (int d = 0; d < 2; ++d)
                    {
                        auto& button = buttons->deckButton (d);
                        EXPECT_TRUE (rowsArea.contains (button.getScreenBounds())) << "button " << d + 1 << " is cut by the table's edge";
                        // On the screen as the window draws it, nothing over it,
                        // its number in light pixels.
                        const auto drawn = main->createComponentSnapshot (main->getLocalArea (&button, button.getLocalBounds()), true, (float) scale);
                        const auto seen = grabScreen (onScreen (button));
                        EXPECT_LE (differingPixels (drawn, seen), seen.getWidth() * seen.getHeight() / 50)
                            << "button " << d + 1 << " is covered on the screen";
                        EXPECT_GE (rowsWithLight (seen, seen.getBounds(), 0.6f), 4) << "the button's number";
                    }
                }

                // The empty queue's title and hint, whole.
                auto& queue = *testAccess (library).queueView;
                const auto queueAlone = queue.createComponentSnapshot (queue.getLocalBounds(), true, (float) scale);
                const auto queueSeen = grabScreen (onScreen (queue));
                keepPicture (queueSeen, "queue-" + name);
                EXPECT_LE (differingPixels (queueAlone, queueSeen), queueSeen.getWidth() * queueSeen.getHeight() / 50);
                const int textRows = rowsWithLight (queueSeen, queueSeen.getBounds(), 0.35f);
                EXPECT_GE (textRows, 14) << "the title and the hint's two lines";
                // Nothing of them reaches the queue's edges.
                EXPECT_EQ (rowsWithLight (queueSeen, queueSeen.getBounds().removeFromTop (2), 0.35f), 0);
                EXPECT_EQ (rowsWithLight (queueSeen, queueSeen.getBounds().removeFromBottom (2), 0.35f), 0);
            }

            for (int d = 0; d < 2; ++d)
            {
                SCOPED_TRACE ("deck " + juce::String (d + 1));
                auto& view = d == 0 ? access.deckA : access.deckB;
                auto& deck = d == 0 ? access.engine.deck1 : access.engine.deck2;
                auto& fader = testAccess (view).pitchSlider;
                auto& jog = testAccess (view).jogWheel;
                // The fader's slot leaves its 18 px cap 60 px of travel inside the 12 px insets.
                EXPECT_GE (fader.getHeight(), 24 + 60) << "pitch fader travel";
                EXPECT_GE (jog.getHeight(), 100) << "jog wheel";

                // The cap at both ends of the fader, as the display shows it.
                const double range = deck.pitchRangePercent.load();
                int rows[2] = { -1, -1 };
                for (int end = 0; end < 2; ++end)
                {
                    deck.setPitchPercent ((float) (end == 0 ? range : -range));
                    shown();
                    const auto picture = grabScreen (onScreen (fader));
                    keepPicture (picture, "pitch-" + name + "-deck" + juce::String (d + 1) + (end == 0 ? "-top" : "-bottom"));
                    rows[end] = capLineRow (picture);
                }
                deck.setPitchPercent (0.0f);
                EXPECT_GE (rows[0], 0) << "no cap seen at the top of the fader";
                EXPECT_GE (rows[1], 0) << "no cap seen at the bottom of the fader";
                if (rows[0] >= 0 && rows[1] >= 0)
                {
                    const auto travel = (rows[1] - rows[0]) / scale;
                    std::printf ("%s deck %d: fader %d px, cap travel %.0f px\n", name.toRawUTF8(), d + 1, fader.getHeight(), travel);
                    EXPECT_GE (travel, 60.0) << "the cap hardly moves";
                    EXPECT_GE (travel, fader.getHeight() - 24 - 2) << "the cap moves less than its slot allows";
                }

                // The jog's label ("33 RPM" without a track) as the wheel
                // draws it alone and as the display shows it: the same
                // pixels, some of them the text's.
                ASSERT_FALSE (deck.loaded.load());
                const auto diameter = juce::jmin ((float) juce::jmin (jog.getWidth(), jog.getHeight()) - 6.0f, 226.0f);
                const auto centre = jog.getLocalBounds().toFloat().getCentre();
                const auto L = (diameter / 2.0f - 6.0f) * 0.38f;
                const auto textArea = juce::Rectangle<float> (centre.x - L, centre.y + 1.5f, 2.0f * L, 11.0f).getSmallestIntegerContainer();
                const auto alone = jog.createComponentSnapshot (textArea, true, (float) scale);
                const auto screenArea = (jog.localAreaToGlobal (textArea).toDouble() * scale).getSmallestIntegerContainer();
                const auto seen = grabScreen (screenArea);
                keepPicture (seen, "jog-label-" + name + "-deck" + juce::String (d + 1));
                // The text is light on a dark label; the spindle, drawn over
                // the label's middle, hides part of it at any size.
                int textPixels = 0, textPixelsAlone = 0, differing = 0;
                for (int y = 0; y < juce::jmin (seen.getHeight(), alone.getHeight()); ++y)
                    for (int x = 0; x < juce::jmin (seen.getWidth(), alone.getWidth()); ++x)
                    {
                        const auto a = alone.getPixelAt (x, y), b = seen.getPixelAt (x, y);
                        textPixels += bright (b, 90) ? 1 : 0;
                        textPixelsAlone += bright (a, 90) ? 1 : 0;
                        if (std::abs (a.getRed() - b.getRed()) > 24 || std::abs (a.getGreen() - b.getGreen()) > 24
                            || std::abs (a.getBlue() - b.getBlue()) > 24)
                            ++differing;
                    }
                std::printf ("%s deck %d: jog %d px, label text pixels %d (alone %d), differing %d of %d\n", name.toRawUTF8(), d + 1,
                             jog.getHeight(), textPixels, textPixelsAlone, differing, seen.getWidth() * seen.getHeight());
                EXPECT_GE (textPixels, 20) << "the label's text is not seen";
                EXPECT_GE (textPixels, textPixelsAlone * 9 / 10) << "part of the label's text is covered";
                EXPECT_LE (differing, seen.getWidth() * seen.getHeight() / 50) << "something covers the label";
            }
        }
    }
}

TEST (MainWindowOnScreen, FitsLaptopScreens)
{
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget();
    // The smallest window fits a 1280x720 screen less a desktop panel and a title bar.
    EXPECT_LE (MainWindow::minimumWidth, 1280 - 16);
    EXPECT_LE (MainWindow::minimumHeight, 720 - 40 - 16 - 16);
    for (auto s : { LaptopScreen { 1366, 768, 0 }, LaptopScreen { 1280, 720, 0 } })
    {
        const auto name = juce::String (s.width) + "x" + juce::String (s.height) + (s.panel > 0 ? " with a panel" : "");
        SCOPED_TRACE (name);
        // A desktop panel along the bottom edge is the work area the window
        // manager announces without it.
        const auto workArea = "0, 0, " + juce::String (s.width) + ", " + juce::String (s.height - s.panel);
        const auto script = juce::String (s.panel > 0 ? "xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA '" + workArea + "' && " : "")
                            + "DRAVIK_TEST_KEEP_DISPLAY=1 exec '" + self.getFullPathName() + "' --gtest_also_run_disabled_tests"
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
