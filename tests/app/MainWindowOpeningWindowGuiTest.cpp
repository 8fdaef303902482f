// The program's windows open once, at their place. From the moment the built
// program starts, every window of its process that the server has mapped is
// looked at again and again, as fast as the server answers: none is ever
// smaller than its minimum or past the screen's edge, and each is mapped once
// (no small window first, no window of the content's size over the edge
// before the placed one); the main window, from its map on, stands only at
// its place, centred in what the panel leaves of the screen. The main window
// at the first start with a fresh home and at the start after it; the
// Preferences window as the gear opens it. On laptop screens under openbox,
// one of them with a desktop panel.
#include "app/DravikApplication.h"
#include "preferences/SettingsModalComponent.h"
#include "support/ProgramDesktop.h"
#include "support/ProgramProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

// Xlib last: it defines None, Bool and Status as macros.
#include "support/ProgramWindows.h"
#include <X11/Xatom.h>

namespace
{
    using namespace programwindows;
    using Clock = std::chrono::steady_clock;
    using MainWindow = DravikApplication::MainWindow;

    double msSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    struct LaptopScreen
    {
        int width, height, panel;   // a desktop panel's height along the bottom, or 0
    };

    // A desktop panel of another program: a dock window along the bottom edge
    // that keeps its strip of the screen for itself, as a task bar does.
    void openPanel (Display* display, const LaptopScreen& screen)
    {
        const auto root = DefaultRootWindow (display);
        const auto panel = XCreateSimpleWindow (display, root, 0, screen.height - screen.panel, (unsigned) screen.width,
                                                (unsigned) screen.panel, 0, 0, 0);
        const Atom dock = XInternAtom (display, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty (display, panel, XInternAtom (display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                         (const unsigned char*) &dock, 1);
        const long strut[12] = { 0, 0, 0, screen.panel, 0, 0, 0, 0, 0, 0, 0, screen.width - 1 };
        XChangeProperty (display, panel, XInternAtom (display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                         (const unsigned char*) strut, 12);
        XChangeProperty (display, panel, XInternAtom (display, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                         (const unsigned char*) strut, 4);
        XMapWindow (display, panel);
        XSync (display, False);
    }

    long workAreaHeight (Display* display)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        long height = -1;
        if (XGetWindowProperty (display, DefaultRootWindow (display), XInternAtom (display, "_NET_WORKAREA", False), 0, 4, False,
                                XA_CARDINAL, &type, &format, &items, &after, &data) == Success && data != nullptr && items >= 4)
            height = reinterpret_cast<const long*> (data)[3];
        if (data != nullptr)
            XFree (data);
        return height;
    }

    // What the server showed of a program's windows while they opened.
    struct Opening
    {
        juce::Rectangle<int> screen;
        std::map<juce::String, juce::Point<int>> minimumSizes;
        // Every wrong sight: a window below its minimum, or past the
        // screen's edge, with when it was first and last seen.
        struct Sight
        {
            double firstMs = 0.0, lastMs = 0.0;
            int looks = 0;
            bool small = false;
        };
        std::map<juce::String, Sight> sights;

        // A window below its minimum is a fault however briefly it shows. One
        // at its size whose frame stands past the edge for a moment is
        // printed here and one that stays there for longer than a glance is a
        // fault; the main window's test holds the window to one place from
        // its map on (placesOtherThan), which leaves it no moment there.
        std::vector<juce::String> faults() const
        {
            std::vector<juce::String> found;
            for (const auto& [what, sight] : sights)
            {
                const auto line = "after " + juce::String (sight.firstMs, 0) + " ms, for "
                                  + juce::String (sight.lastMs - sight.firstMs, 0) + " ms: " + what;
                if (sight.small || sight.lastMs - sight.firstMs >= briefSightMs)
                    found.push_back (line);
                else
                    std::printf ("seen briefly: %s\n", line.toRawUTF8());
            }
            return found;
        }
        static constexpr double briefSightMs = 100.0;
        struct Seen
        {
            juce::String title;
            int mappings = 0;   // how often the window appeared
        };
        std::map<::Window, Seen> seen;
        // Every place (the window's bounds and its frame's) each title was
        // seen at, with when it was first and last seen there.
        std::map<juce::String, std::map<juce::String, Sight>> places;

        // A look can find the window still among the root's children and
        // then, asked for its bounds, already mapped in the frame the window
        // manager has just put it in: its frame is not seen then. Nor is a
        // frame the window manager has made but not sized yet (1x1 at its
        // corner, smaller than the window it holds): the window is judged on
        // its own bounds in both cases.
        static juce::String placeOf (const ShownWindow& w)
        {
            const bool frameSeen = w.framed && w.outer.contains (w.inside);
            return w.inside.toString() + (frameSeen ? " in frame " + w.outer.toString() : juce::String (" (frame not seen)"));
        }

        // Every place but the given one that a window of that title was seen
        // at: the window shows at its place from its map on, or not at all.
        std::vector<juce::String> placesOtherThan (const ShownWindow& placed) const
        {
            std::vector<juce::String> found;
            const auto title = places.find (placed.title);
            if (title == places.end())
                return found;
            auto unframed = placed;
            unframed.framed = false;
            for (const auto& [place, sight] : title->second)
                if (place != placeOf (placed) && place != placeOf (unframed))
                    found.push_back ("\"" + placed.title + "\" seen at " + place + " after " + juce::String (sight.firstMs, 0)
                                     + " ms, for " + juce::String (sight.lastMs - sight.firstMs, 0) + " ms ("
                                     + juce::String (sight.looks) + " looks), before it stood at " + placeOf (placed));
            return found;
        }
        std::vector<::Window> shownLastTime;
        int scans = 0;
        double longestScanMs = 0.0;

        // One look at every mapped window of the process; the windows of a
        // title in minimumSizes judged, the others only counted.
        std::vector<ShownWindow> look (Display* display, pid_t pid, double atMs)
        {
            const auto scanStart = Clock::now();
            const auto shown = mappedWindowsOf (display, pid);
            longestScanMs = juce::jmax (longestScanMs, msSince (scanStart));
            ++scans;
            std::vector<::Window> now;
            for (const auto& w : shown)
            {
                now.push_back (w.client);
                if (std::find (shownLastTime.begin(), shownLastTime.end(), w.client) == shownLastTime.end())
                {
                    seen[w.client].title = w.title;
                    ++seen[w.client].mappings;
                }
                {
                    auto& place = places[w.title][placeOf (w)];
                    if (place.looks++ == 0)
                        place.firstMs = atMs;
                    place.lastMs = atMs;
                }
                const auto minimum = minimumSizes.count (w.title) > 0 ? minimumSizes[w.title] : juce::Point<int>();
                const bool small = w.inside.getWidth() < minimum.x || w.inside.getHeight() < minimum.y;
                const bool over = ! screen.contains (w.outer);
                const auto what = "\"" + w.title + "\" " + w.inside.toString() + " in frame " + w.outer.toString()
                                  + (small ? " (below its minimum)" : "") + (over ? " (past the screen's edge)" : "");
                if (small || over)
                {
                    auto& sight = sights[what];
                    if (sight.looks++ == 0)
                        sight.firstMs = atMs;
                    sight.lastMs = atMs;
                    sight.small = small;
                }
            }
            shownLastTime = now;
            return shown;
        }

        // The mappings of the windows of that title; of all with an empty one.
        int mappingsOf (const juce::String& title) const
        {
            int count = 0;
            for (const auto& [client, window] : seen)
                if (title.isEmpty() || window.title == title)
                    count += window.mappings;
            return count;
        }
    };

    // Looks at the program's windows until one titled title has stood placed
    // (viewable, framed, at least its minimum) for holdMs, or the program
    // ended, or timeoutMs passed. The client of that window, or 0.
    ::Window watchUntilPlaced (Display* display, ProgramProcess& program, Opening& opening, const juce::String& title,
                               Clock::time_point start, int holdMs, int timeoutMs)
    {
        const auto minimum = opening.minimumSizes[title];
        ::Window placed = 0;
        Clock::time_point placedSince;
        while (msSince (start) < timeoutMs && program.waitForExit (0) == -1)
        {
            ::Window found = 0;
            for (const auto& w : opening.look (display, program.pid(), msSince (start)))
                if (w.title == title && w.viewable && w.framed && w.inside.getWidth() >= minimum.x && w.inside.getHeight() >= minimum.y)
                    found = w.client;
            if (found != placed)
            {
                placed = found;
                placedSince = Clock::now();
            }
            if (placed != 0 && msSince (placedSince) >= holdMs)
                return placed;
            // As fast as the server answers, with a breath for the program.
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
        return 0;
    }

    // xdotool on another display than the test's. What it said, for the
    // message of the check that judges what its events did: its exit status
    // is no judge of that (a click that closes its window makes it fail).
    juce::String xdotoolOn (const std::string& displayName, const juce::StringArray& arguments)
    {
        juce::StringArray command { "env", "DISPLAY=" + juce::String (displayName), "xdotool" };
        command.addArray (arguments);
        juce::ChildProcess child;
        if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return "xdotool did not start";
        const auto output = child.readAllProcessOutput();
        child.waitForProcessToFinish (20000);
        return command.joinIntoString (" ") + ": exit " + juce::String ((int) child.getExitCode()) + " " + output;
    }

    // A desktop of a laptop's size under openbox, with a JACK server, a
    // connection of the test's own to the display, and the laptop's desktop
    // panel when it has one.
    struct Desktop : public ProgramDesktop
    {
        explicit Desktop (const LaptopScreen& s) : ProgramDesktop (s.width, s.height), screen (s) {}

        ::testing::AssertionResult start()
        {
            if (auto started = ProgramDesktop::start(); ! started)
                return started;
            if (screen.panel > 0)
            {
                openPanel (connection, screen);
                const auto since = Clock::now();
                while (msSince (since) < 5000 && workAreaHeight (connection) != screen.height - screen.panel)
                    std::this_thread::sleep_for (std::chrono::milliseconds (20));
                if (workAreaHeight (connection) != screen.height - screen.panel)
                    return ::testing::AssertionFailure() << "openbox did not leave the panel's strip out of the work area";
            }
            return ::testing::AssertionSuccess();
        }

        LaptopScreen screen;
    };

    constexpr int placedHoldMs = 4000, openingTimeoutMs = 60000;

    class MainWindowOpening : public ::testing::TestWithParam<LaptopScreen> {};
}

TEST_P (MainWindowOpening, EveryWindowOfTheProgramShowsOnceWholeOnTheScreenAndNeverBelowItsMinimum)
{
    Desktop desktop (GetParam());
    ASSERT_TRUE (desktop.start());
    auto* display = desktop.connection;

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("dj");
    home.createDirectory();
    for (const auto* start : { "first start", "second start" })
    {
        SCOPED_TRACE (start);
        Opening opening;
        opening.screen = { 0, 0, desktop.screen.width, desktop.screen.height };
        opening.minimumSizes["Dravik"] = { MainWindow::minimumWidth, MainWindow::minimumHeight };

        ProgramProcess::Options options;
        options.home = home;
        options.display = desktop.display.name();
        options.leakCheckAtExit = false;
        const auto started = Clock::now();
        ProgramProcess program (options);
        ASSERT_GT (program.pid(), 0);
        const auto window = watchUntilPlaced (display, program, opening, "Dravik", started, placedHoldMs, openingTimeoutMs);
        std::printf ("%dx%d %s: %d looks, the longest %.1f ms, placed after %.0f ms\n", desktop.screen.width,
                     desktop.screen.height, start, opening.scans, opening.longestScanMs, msSince (started) - placedHoldMs);
        if (window == 0u)
            for (const auto& fault : opening.faults())
                ADD_FAILURE() << fault;
        ASSERT_NE (window, 0u) << "the window was never placed (exit " << program.waitForExit (0) << "); windows seen: "
                               << (int) opening.seen.size() << ", mappings " << opening.mappingsOf ({})
                               << "; its threads:\n" << program.threadStacks();

        for (const auto& fault : opening.faults())
            ADD_FAILURE() << fault;
        EXPECT_EQ (opening.mappingsOf ({}), 1) << "windows of the program were mapped more than once while it opened";

        // Where it stands: from its map on it was seen nowhere else, and its
        // frame is centred in the part of the screen the panel leaves.
        ShownWindow placed;
        for (const auto& w : mappedWindowsOf (display, program.pid()))
            if (w.client == window)
                placed = w;
        ASSERT_EQ (placed.client, window) << "the placed window went";
        for (const auto& elsewhere : opening.placesOtherThan (placed))
            ADD_FAILURE() << elsewhere;
        const juce::Rectangle<int> workArea (0, 0, desktop.screen.width, desktop.screen.height - desktop.screen.panel);
        if (workArea.contains (placed.outer))
        {
            EXPECT_LE (std::abs (placed.outer.getCentreX() - workArea.getCentreX()), 1) << placed.outer.toString();
            EXPECT_LE (std::abs (placed.outer.getCentreY() - workArea.getCentreY()), 1) << placed.outer.toString();
        }

        askToClose (display, window);
        EXPECT_EQ (program.waitForExit (15000), 0) << "the program did not end after its close button";
    }
}

TEST_P (MainWindowOpening, ThePreferencesWindowShowsOnceWholeOnTheScreenAndNeverBelowItsMinimum)
{
    Desktop desktop (GetParam());
    ASSERT_TRUE (desktop.start());
    auto* display = desktop.connection;

    ProgramProcess::Options options;
    options.home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("dj");
    options.home.getChildFile (".config/Dravik").createDirectory();
    options.home.getChildFile (".config/Dravik/settings.json").replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
    options.display = desktop.display.name();
    options.leakCheckAtExit = false;
    ProgramProcess program (options);
    ASSERT_GT (program.pid(), 0);
    const auto main = waitForPlacedWindow (display, program, openingTimeoutMs);
    ASSERT_NE (main, 0u) << "the main window was never placed (exit " << program.waitForExit (0) << "); its threads:\n"
                         << program.threadStacks();

    Opening opening;
    opening.screen = { 0, 0, desktop.screen.width, desktop.screen.height };
    opening.minimumSizes["Dravik"] = { MainWindow::minimumWidth, MainWindow::minimumHeight };
    opening.minimumSizes["Dravik Preferences"] = { SettingsModalComponent::minimumWidth, SettingsModalComponent::minimumHeight };
    opening.look (display, program.pid(), 0.0);

    // The gear of the top bar, 60 px from the window's right edge.
    XWindowAttributes attributes {};
    ASSERT_NE (XGetWindowAttributes (display, main, &attributes), 0);
    const auto said = xdotoolOn (desktop.display.name(), { "mousemove", "--window", juce::String ((juce::int64) main),
                                                           juce::String (attributes.width - 60), "20", "click", "1" });
    const auto clicked = Clock::now();
    const auto preferences = watchUntilPlaced (display, program, opening, "Dravik Preferences", clicked, 1500, 30000);
    std::printf ("%dx%d: %d looks, the longest %.1f ms, preferences placed after %.0f ms\n", desktop.screen.width,
                 desktop.screen.height, opening.scans, opening.longestScanMs, msSince (clicked) - 1500);
    ASSERT_NE (preferences, 0u) << "the gear did not open the preferences; " << said;
    for (const auto& w : mappedWindowsOf (display, program.pid()))
        if (w.client == preferences)
            std::printf ("preferences %s in frame %s\n", w.inside.toString().toRawUTF8(), w.outer.toString().toRawUTF8());

    for (const auto& fault : opening.faults())
        ADD_FAILURE() << fault;
    EXPECT_EQ (opening.mappingsOf ("Dravik Preferences"), 1) << "the preferences window was mapped more than once";
    EXPECT_EQ (opening.mappingsOf ({}), 2) << "other windows of the program were mapped while the preferences opened";

    askToClose (display, main);
    EXPECT_EQ (program.waitForExit (15000), 0) << "the program did not end after its close button";
}

INSTANTIATE_TEST_SUITE_P (LaptopScreens, MainWindowOpening,
                          ::testing::Values (LaptopScreen { 1280, 720, 0 }, LaptopScreen { 1366, 768, 0 },
                                             LaptopScreen { 1280, 720, 40 }),
                          [] (const ::testing::TestParamInfo<LaptopScreen>& info)
                          {
                              return std::to_string (info.param.width) + "x" + std::to_string (info.param.height)
                                     + (info.param.panel > 0 ? "WithAPanel" : "");
                          });
