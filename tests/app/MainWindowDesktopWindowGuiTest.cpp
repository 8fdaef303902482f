// The program's windows as a desktop has them, seen from the X server: the
// top bar's full-screen button gives the window manager's full screen and a
// close from there ends the program cleanly; the main window and Preferences
// keep their minimum size inside the window manager's frame and open inside
// the screen; the windows take the desktop's scale (Xft.dpi); a screen that
// shrinks while the program runs brings the window back inside it; every
// window carries its title as _NET_WM_NAME. The built program runs on
// displays of its own, with openbox or bare.
#include "app/DravikApplication.h"
#include "preferences/SettingsModalComponent.h"
#include "support/ProgramDesktop.h"
#include "support/ProgramProcess.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <cmath>
#include <thread>

// Xlib last: it defines None, Bool and Status as macros.
#include "support/ProgramWindows.h"
#include "support/ScreenResize.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace
{
    using namespace programwindows;
    using Clock = std::chrono::steady_clock;
    using MainWindow = DravikApplication::MainWindow;

    double msSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    struct Seen
    {
        juce::Rectangle<int> inside, outer;
        bool operator== (const Seen& o) const { return inside == o.inside && outer == o.outer; }
        bool operator!= (const Seen& o) const { return ! (*this == o); }
    };

    Seen seen (Display* display, ::Window window)
    {
        return { boundsOnScreen (display, window), boundsOnScreen (display, frameOf (display, window)) };
    }

    // The window once it has kept its bounds (inside and framed) for holdMs,
    // or what it last had when that did not happen within timeoutMs.
    Seen settled (Display* display, ::Window window, int holdMs = 800, int timeoutMs = 15000)
    {
        auto last = seen (display, window);
        auto since = Clock::now();
        const auto start = Clock::now();
        while (msSince (start) < timeoutMs)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (40));
            const auto now = seen (display, window);
            if (now != last)
            {
                last = now;
                since = Clock::now();
            }
            else if (msSince (since) >= holdMs)
                break;
        }
        return last;
    }

    // Polls until the condition holds; whether it did within timeoutMs.
    template <typename Condition>
    bool eventually (Condition condition, int timeoutMs)
    {
        const auto start = Clock::now();
        while (msSince (start) < timeoutMs)
        {
            if (condition())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
        }
        return condition();
    }

    ::testing::AssertionResult xdotoolOn (const std::string& displayName, const juce::StringArray& arguments)
    {
        juce::StringArray command { "env", "DISPLAY=" + juce::String (displayName), "xdotool" };
        command.addArray (arguments);
        juce::ChildProcess child;
        if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return ::testing::AssertionFailure() << "xdotool did not start";
        const auto output = child.readAllProcessOutput();
        child.waitForProcessToFinish (10000);
        if (child.getExitCode() != 0)
            return ::testing::AssertionFailure() << command.joinIntoString (" ") << ": " << output;
        return ::testing::AssertionSuccess();
    }

    // A click at a point of the window, in the window's own pixels.
    ::testing::AssertionResult clickIn (const std::string& displayName, ::Window window, int x, int y)
    {
        return xdotoolOn (displayName, { "mousemove", "--window", juce::String ((juce::int64) window), juce::String (x),
                                         juce::String (y), "click", "1" });
    }

    bool hasState (Display* display, ::Window window, const char* name)
    {
        const auto wanted = XInternAtom (display, name, False);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                                &type, &format, &items, &after, &data) == Success && data != nullptr && format == 32)
            for (unsigned long i = 0; i < items; ++i)
                found = found || ((const Atom*) data)[i] == wanted;
        if (data != nullptr)
            XFree (data);
        return found;
    }

    // What a pager asks of the window manager: maximised both ways.
    void askToMaximise (Display* display, ::Window window)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "_NET_WM_STATE", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;
        event.xclient.data.l[1] = (long) XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
        event.xclient.data.l[2] = (long) XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
        event.xclient.data.l[3] = 2;
        XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush (display);
    }

    juce::String utf8Property (Display* display, ::Window window, const char* name)
    {
        juce::String text;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const auto utf8 = XInternAtom (display, "UTF8_STRING", False);
        if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 4096, False, utf8,
                                &type, &format, &items, &after, &data) == Success && data != nullptr && type == utf8 && format == 8)
            text = juce::String::fromUTF8 ((const char*) data, (int) items);
        if (data != nullptr)
            XFree (data);
        return text;
    }

    juce::Point<int> minimumSizeHint (Display* display, ::Window window)
    {
        XSizeHints hints {};
        long supplied = 0;
        if (XGetWMNormalHints (display, window, &hints, &supplied) == 0 || (hints.flags & PMinSize) == 0)
            return {};
        return { hints.min_width, hints.min_height };
    }

    bool hasMaximumSizeHint (Display* display, ::Window window)
    {
        XSizeHints hints {};
        long supplied = 0;
        return XGetWMNormalHints (display, window, &hints, &supplied) != 0 && (hints.flags & PMaxSize) != 0;
    }

    void setResources (Display* display, const std::string& text)
    {
        XChangeProperty (display, DefaultRootWindow (display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                         (const unsigned char*) text.data(), (int) text.size());
        XSync (display, False);
    }

    juce::File homeFor (const juce::String& name, const juce::String& language)
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
        home.getChildFile (".config/Dravik").createDirectory();
        home.getChildFile (".config/Dravik/settings.json")
            .replaceWithText ("{\"language\": \"" + language + "\", \"onboardingDone\": true}");
        return home;
    }

    ProgramProcess::Options programOn (const std::string& displayName, const juce::String& language = "en")
    {
        ProgramProcess::Options options;
        options.home = homeFor ("desk-" + language, language);
        options.display = displayName;
        // A sanitizer build's leak check at exit is not the program's quitting.
        options.leakCheckAtExit = false;
        return options;
    }

    using Desk = ProgramDesktop;

    // Opens Preferences with the top bar's gear (60 px from the window's
    // right edge); its window, or 0.
    ::Window openPreferences (Desk& desk, ::Window main, const juce::String& title)
    {
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            const auto inside = boundsOnScreen (desk.connection, main);
            if (! clickIn (desk.display.name(), main, inside.getWidth() - 60, 20))
                return 0;
            if (const auto w = waitForViewable (desk.connection, title, 3000))
                return w;
        }
        return 0;
    }

    // The window's picture as the server holds it, RGB.
    juce::Image pictureOf (Display* display, ::Window window)
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, window, &attributes) == 0)
            return {};
        auto* image = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return {};
        juce::Image picture (juce::Image::RGB, attributes.width, attributes.height, false);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
            {
                const auto p = XGetPixel (image, x, y);
                picture.setPixelAt (x, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff), (juce::uint8) (p & 0xff)));
            }
        XDestroyImage (image);
        return picture;
    }

    // The share of pixels of a that differ clearly from the same pixel of b
    // shrunk by the factor (each pixel the mean of its factor x factor block).
    double differingShare (const juce::Image& a, const juce::Image& big, int factor)
    {
        int differing = 0, total = 0;
        for (int y = 0; y < a.getHeight() && (y + 1) * factor <= big.getHeight(); ++y)
            for (int x = 0; x < a.getWidth() && (x + 1) * factor <= big.getWidth(); ++x)
            {
                float r = 0, g = 0, b = 0;
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx)
                    {
                        const auto c = big.getPixelAt (x * factor + dx, y * factor + dy);
                        r += c.getFloatRed();
                        g += c.getFloatGreen();
                        b += c.getFloatBlue();
                    }
                const float n = (float) (factor * factor);
                const auto c = a.getPixelAt (x, y);
                const float d = (std::abs (r / n - c.getFloatRed()) + std::abs (g / n - c.getFloatGreen()) + std::abs (b / n - c.getFloatBlue())) / 3.0f;
                differing += d > 0.25f ? 1 : 0;
                ++total;
            }
        return total > 0 ? (double) differing / total : 1.0;
    }

    constexpr int placedTimeoutMs = 40000, exitTimeoutMs = 15000;

    // Closes the window as its close button does: success when the program
    // then ends by itself with status 0.
    ::testing::AssertionResult closesCleanly (Display* display, ::Window window, ProgramProcess& program)
    {
        askToClose (display, window);
        const int status = program.waitForExit (exitTimeoutMs);
        if (status == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the program ended with " << status << " (-1: it still runs)";
    }
}

// The full-screen button gives the window manager's full screen: the whole
// screen, no title bar. Closing the window from there (or maximised) ends the
// program with status 0, every time.
TEST (MainWindowDesktop, ClosingFromFullScreenOrMaximisedEndsCleanlyEveryTime)
{
    Desk desk (1920, 1080);
    ASSERT_TRUE (desk.start());
    auto* display = desk.connection;

    struct Run { bool fullScreen; int times; };
    for (const auto run : { Run { true, 20 }, Run { false, 3 } })
    {
        int clean = 0;
        for (int i = 0; i < run.times; ++i)
        {
            SCOPED_TRACE ((run.fullScreen ? "full screen, run " : "maximised, run ") + std::to_string (i + 1));
            ProgramProcess program (programOn (desk.display.name()));
            ASSERT_GT (program.pid(), 0);
            const auto window = waitForPlacedWindow (display, program, placedTimeoutMs);
            ASSERT_NE (window, 0u) << "the window never showed (exit " << program.waitForExit (0) << ")";

            const char* state = run.fullScreen ? "_NET_WM_STATE_FULLSCREEN" : "_NET_WM_STATE_MAXIMIZED_VERT";
            bool inState = false;
            for (int attempt = 0; attempt < 5 && ! inState; ++attempt)
            {
                if (run.fullScreen)
                    ASSERT_TRUE (clickIn (desk.display.name(), window, boundsOnScreen (display, window).getWidth() - 24, 20));
                else
                    askToMaximise (display, window);
                inState = eventually ([&] { return hasState (display, window, state); }, 3000);
            }
            ASSERT_TRUE (inState) << "the window never reached " << state;
            if (run.fullScreen)
            {
                // The whole screen, and the window manager's title bar gone.
                const auto now = settled (display, window, 500);
                EXPECT_EQ (now.inside, juce::Rectangle<int> (0, 0, 1920, 1080));
                EXPECT_EQ (now.outer, now.inside) << "a frame stays around the full screen";
            }

            askToClose (display, window);
            const int status = program.waitForExit (exitTimeoutMs);
            EXPECT_EQ (status, 0) << "signal " << program.endingSignal() << "\n" << program.said();
            clean += status == 0 ? 1 : 0;
        }
        EXPECT_EQ (clean, run.times);
    }
}

// The button again gives the window back as it was.
TEST (MainWindowDesktop, TheFullScreenButtonGivesTheWindowBack)
{
    Desk desk (1920, 1080);
    ASSERT_TRUE (desk.start());
    auto* display = desk.connection;
    ProgramProcess program (programOn (desk.display.name()));
    const auto window = waitForPlacedWindow (display, program, placedTimeoutMs);
    ASSERT_NE (window, 0u) << "the window never showed (exit " << program.waitForExit (0) << ")";
    const auto before = settled (display, window);

    ASSERT_TRUE (clickIn (desk.display.name(), window, before.inside.getWidth() - 24, 20));
    ASSERT_TRUE (eventually ([&] { return hasState (display, window, "_NET_WM_STATE_FULLSCREEN"); }, 20000));
    const auto full = settled (display, window);
    ASSERT_TRUE (clickIn (desk.display.name(), window, full.inside.getWidth() - 24, 20));
    ASSERT_TRUE (eventually ([&] { return ! hasState (display, window, "_NET_WM_STATE_FULLSCREEN"); }, 20000));
    EXPECT_EQ (settled (display, window), before);

    EXPECT_TRUE (closesCleanly (display, window, program));
}

// Asked to shrink below their minimum, both windows stop at it, measured
// inside the frame; their size hints say so, and give no maximum.
TEST (MainWindowDesktop, BothWindowsKeepTheirMinimumInsideTheFrame)
{
    Desk desk (1920, 1080);
    ASSERT_TRUE (desk.start());
    auto* display = desk.connection;
    ProgramProcess program (programOn (desk.display.name()));
    const auto main = waitForPlacedWindow (display, program, placedTimeoutMs);
    ASSERT_NE (main, 0u) << "the window never showed (exit " << program.waitForExit (0) << ")";
    settled (display, main);

    EXPECT_EQ (minimumSizeHint (display, main), juce::Point<int> (MainWindow::minimumWidth, MainWindow::minimumHeight));
    EXPECT_FALSE (hasMaximumSizeHint (display, main));
    ASSERT_TRUE (xdotoolOn (desk.display.name(), { "windowsize", juce::String ((juce::int64) main), "800", "500" }));
    auto now = settled (display, main);
    EXPECT_EQ (now.inside.getWidth(), MainWindow::minimumWidth) << now.inside.toString();
    EXPECT_EQ (now.inside.getHeight(), MainWindow::minimumHeight) << now.inside.toString();
    EXPECT_GT (now.outer.getHeight(), now.inside.getHeight()) << "openbox frames the window";

    const auto preferences = openPreferences (desk, main, "Dravik Preferences");
    ASSERT_NE (preferences, 0u) << "the gear did not open Preferences";
    settled (display, preferences);
    EXPECT_EQ (minimumSizeHint (display, preferences),
               juce::Point<int> (SettingsModalComponent::minimumWidth, SettingsModalComponent::minimumHeight));
    EXPECT_FALSE (hasMaximumSizeHint (display, preferences));
    // 800x500 is above the minimum of Preferences: taken as it is.
    ASSERT_TRUE (xdotoolOn (desk.display.name(), { "windowsize", juce::String ((juce::int64) preferences), "800", "500" }));
    now = settled (display, preferences);
    EXPECT_EQ (now.inside.getWidth(), 800) << now.inside.toString();
    EXPECT_EQ (now.inside.getHeight(), 500) << now.inside.toString();
    ASSERT_TRUE (xdotoolOn (desk.display.name(), { "windowsize", juce::String ((juce::int64) preferences), "300", "200" }));
    now = settled (display, preferences);
    EXPECT_EQ (now.inside.getWidth(), SettingsModalComponent::minimumWidth) << now.inside.toString();
    EXPECT_EQ (now.inside.getHeight(), SettingsModalComponent::minimumHeight) << now.inside.toString();

    EXPECT_TRUE (closesCleanly (display, main, program));
}

// On a screen smaller than the main window's minimum, Preferences (which
// fits there at its own) opens with its frame inside the screen.
TEST (MainWindowDesktop, PreferencesOpenInsideASmallScreen)
{
    Desk desk (1024, 600);
    ASSERT_TRUE (desk.start());
    auto* display = desk.connection;
    ProgramProcess program (programOn (desk.display.name()));
    const auto main = waitForPlacedWindow (display, program, placedTimeoutMs);
    ASSERT_NE (main, 0u) << "the window never showed (exit " << program.waitForExit (0) << ")";
    // The main window is wider than this screen: moved left so that its
    // gear can be reached, once its placement has settled.
    settled (display, main, 1500);
    const auto frame = frameOf (display, main);
    ASSERT_TRUE (xdotoolOn (desk.display.name(), { "windowmove", juce::String ((juce::int64) frame), "-300", "0" }));
    ASSERT_TRUE (eventually ([&] { return boundsOnScreen (display, main).getRight() <= 1024; }, 20000))
        << boundsOnScreen (display, main).toString();

    const auto preferences = openPreferences (desk, main, "Dravik Preferences");
    ASSERT_NE (preferences, 0u) << "the gear did not open Preferences";
    const auto now = settled (display, preferences);
    std::printf ("Preferences on 1024x600: inside %s, framed %s\n", now.inside.toString().toRawUTF8(), now.outer.toString().toRawUTF8());
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, 1024, 600).contains (now.outer)) << now.outer.toString();
    EXPECT_GE (now.inside.getWidth(), SettingsModalComponent::minimumWidth);
    EXPECT_GE (now.inside.getHeight(), SettingsModalComponent::minimumHeight);

    EXPECT_TRUE (closesCleanly (display, main, program));
}

// With the desktop's Xft.dpi at 192 on a 3840x2160 screen, the window and
// everything in it are twice the size they have at 96 dpi, from the start or
// when the desktop changes it while the program runs.
TEST (MainWindowDesktop, TheWindowTakesTheDesktopScale)
{
    Desk desk (3840, 2160);
    ASSERT_TRUE (desk.start());
    auto* display = desk.connection;

    struct Look { juce::Rectangle<int> inside; juce::Image picture; };
    const auto lookAt = [&] (const std::string& resources) -> Look
    {
        setResources (display, resources);
        ProgramProcess program (programOn (desk.display.name()));
        const auto window = waitForPlacedWindow (display, program, placedTimeoutMs);
        if (window == 0)
            return {};
        const auto now = settled (display, window, 1500);
        // The picture once the window has painted itself whole: two taken
        // half a second apart differ in little more than the clock (a slow
        // machine paints later, so this is judged, not assumed after a pause).
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        auto picture = pictureOf (display, window);
        for (const auto start = Clock::now(); msSince (start) < 20000.0;)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (500));
            auto next = pictureOf (display, window);
            const bool same = next.getBounds() == picture.getBounds() && differingShare (picture, next, 1) < 0.005;
            picture = next;
            if (same)
                break;
        }
        Look look { now.inside, picture };
        EXPECT_TRUE (closesCleanly (display, window, program));
        return look;
    };

    const auto normal = lookAt ("Xft.dpi:\t96\n");
    const auto doubled = lookAt ("Xft.antialias:\t1\nXft.dpi:\t192\n");
    ASSERT_FALSE (normal.inside.isEmpty()) << "the window never showed at 96 dpi";
    ASSERT_FALSE (doubled.inside.isEmpty()) << "the window never showed at 192 dpi";
    std::printf ("96 dpi: %s, 192 dpi: %s\n", normal.inside.toString().toRawUTF8(), doubled.inside.toString().toRawUTF8());
    EXPECT_NEAR (doubled.inside.getWidth(), 2 * normal.inside.getWidth(), 2);
    EXPECT_NEAR (doubled.inside.getHeight(), 2 * normal.inside.getHeight(), 2);
    // The picture at 192 dpi, shrunk by half, is the one at 96 dpi but for
    // the finer drawing of text and edges (and the clock).
    const double share = differingShare (normal.picture, doubled.picture, 2);
    std::printf ("pixels that differ: %.2f %%\n", share * 100.0);
    EXPECT_LT (share, 0.05);
    // A desktop that changes its scale while the program runs: the window
    // follows, keeping its size in its own pixels.
    setResources (display, "Xft.dpi:\t96\n");
    ProgramProcess program (programOn (desk.display.name()));
    const auto window = waitForPlacedWindow (display, program, placedTimeoutMs);
    ASSERT_NE (window, 0u) << "the window never showed (exit " << program.waitForExit (0) << ")";
    const auto before = settled (display, window).inside;
    setResources (display, "Xft.dpi:\t192\n");
    EXPECT_TRUE (eventually ([&] { return seen (display, window).inside.getWidth() == 2 * before.getWidth(); }, 10000))
        << seen (display, window).inside.toString();
    const auto after = settled (display, window).inside;
    EXPECT_NEAR (after.getHeight(), 2 * before.getHeight(), 2);
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, 3840, 2160).contains (after)) << after.toString();
    EXPECT_TRUE (closesCleanly (display, window, program));
}

// A screen that shrinks while the program runs (1920x1080 to 1280x720)
// brings the window back inside it, with openbox and without a window
// manager.
TEST (MainWindowDesktop, AShrunkScreenBringsTheWindowBackInside)
{
    for (const bool withWindowManager : { true, false })
    {
        SCOPED_TRACE (withWindowManager ? "openbox" : "no window manager");
        Desk desk (1920, 1080, withWindowManager);
        ASSERT_TRUE (desk.start());
        auto* display = desk.connection;
        ProgramProcess program (programOn (desk.display.name()));
        const auto window = waitForPlacedWindow (display, program, placedTimeoutMs);
        ASSERT_NE (window, 0u) << "the window never showed (exit " << program.waitForExit (0) << ")";
        const auto before = settled (display, window);
        ASSERT_FALSE (juce::Rectangle<int> (0, 0, 1280, 720).contains (before.outer)) << "the window fits the smaller screen already";

        std::string error;
        ASSERT_TRUE (screenresize::resize (display, 1280, 720, error)) << error;
        const juce::Rectangle<int> screen (0, 0, 1280, 720);
        EXPECT_TRUE (eventually ([&] { return screen.contains (seen (display, window).outer); }, 10000))
            << "the window stays at " << seen (display, window).outer.toString();
        const auto after = settled (display, window);
        std::printf ("before %s, after %s\n", before.outer.toString().toRawUTF8(), after.outer.toString().toRawUTF8());
        EXPECT_TRUE (screen.contains (after.outer)) << after.outer.toString();
        EXPECT_GE (after.inside.getWidth(), MainWindow::minimumWidth);
        EXPECT_GE (after.inside.getHeight(), MainWindow::minimumHeight);

        EXPECT_TRUE (closesCleanly (display, window, program));
    }
}

// Every window of ours carries its title as _NET_WM_NAME, in UTF-8 (the
// Portuguese title of Preferences has a non-ASCII letter).
TEST (MainWindowDesktop, EveryWindowCarriesItsTitleAsNetWmName)
{
    Desk desk (1920, 1080);
    ASSERT_TRUE (desk.start());
    auto* display = desk.connection;
    ProgramProcess program (programOn (desk.display.name(), "pt"));
    const auto main = waitForPlacedWindow (display, program, placedTimeoutMs);
    ASSERT_NE (main, 0u) << "the window never showed (exit " << program.waitForExit (0) << ")";
    EXPECT_TRUE (eventually ([&] { return utf8Property (display, main, "_NET_WM_NAME") == "Dravik"; }, 20000))
        << "_NET_WM_NAME is \"" << utf8Property (display, main, "_NET_WM_NAME") << "\"";

    const auto title = juce::String::fromUTF8 ("Prefer\xc3\xaancias do Dravik");
    const auto preferences = openPreferences (desk, main, title);
    ASSERT_NE (preferences, 0u) << "the gear did not open Preferences";
    EXPECT_TRUE (eventually ([&] { return utf8Property (display, preferences, "_NET_WM_NAME") == title; }, 20000))
        << "_NET_WM_NAME is \"" << utf8Property (display, preferences, "_NET_WM_NAME") << "\"";

    EXPECT_TRUE (closesCleanly (display, main, program));
}
