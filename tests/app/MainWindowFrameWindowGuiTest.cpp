// The program's window on a desktop with a window manager: the frame the
// window manager draws around it (title bar with its buttons, borders) lies
// on the screen, inside the work area (the screen less a desktop panel), at
// the first start with a fresh home and at the start after it. The built program runs on a display of its own
// of a laptop's size with openbox on it; the frame is read from the server.
#include "support/JackServer.h"
#include "support/ProgramProcess.h"
#include "support/WindowManagerDisplay.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <thread>

// Xlib last: it defines None, Bool and Status as macros.
#include "support/ProgramWindows.h"
#include <X11/Xatom.h>

namespace
{
    using namespace programwindows;
    using Clock = std::chrono::steady_clock;

    double msSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    std::vector<long> cardinals (Display* display, ::Window window, const char* name)
    {
        std::vector<long> values;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 64, False, XA_CARDINAL,
                                &type, &format, &items, &after, &data) == Success && data != nullptr && format == 32)
            values.assign ((const long*) data, (const long*) data + items);
        if (data != nullptr)
            XFree (data);
        return values;
    }

    struct Placement
    {
        ::Window client = 0;
        juce::Rectangle<int> frame, inside;
    };

    // The window once the program has placed it and it has kept its place
    // for a second (the program and the window manager may each move it
    // while it opens).
    Placement settledPlacement (Display* display, ProgramProcess& program)
    {
        Placement last;
        auto stableSince = Clock::now();
        const auto start = Clock::now();
        const auto placed = waitForPlacedWindow (display, program, 40000);
        while (placed != 0 && msSince (start) < 40000 && program.waitForExit (0) == -1)
        {
            Placement now;
            now.client = findProgramWindow (display);
            if (now.client != 0)
            {
                now.frame = boundsOnScreen (display, frameOf (display, now.client));
                now.inside = boundsOnScreen (display, now.client);
            }
            if (now.client == 0 || now.client != last.client || now.frame != last.frame || now.inside != last.inside)
                stableSince = Clock::now();
            else if (msSince (stableSince) >= 1000)
                return now;
            last = now;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        return {};
    }

    struct LaptopScreen
    {
        int width, height, panel;   // a desktop panel's height along the bottom, or 0
    };

    // A desktop panel of another program: a dock window along the bottom edge
    // that keeps its strip of the screen for itself, as a task bar does.
    ::Window openPanel (Display* display, int screenWidth, int screenHeight, int height)
    {
        const auto root = DefaultRootWindow (display);
        const auto panel = XCreateSimpleWindow (display, root, 0, screenHeight - height, (unsigned) screenWidth, (unsigned) height, 0, 0, 0);
        const Atom dock = XInternAtom (display, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty (display, panel, XInternAtom (display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                         (const unsigned char*) &dock, 1);
        // left, right, top, bottom, then the start and end of each edge's strip.
        const long strut[12] = { 0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, screenWidth - 1 };
        XChangeProperty (display, panel, XInternAtom (display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                         (const unsigned char*) strut, 12);
        XChangeProperty (display, panel, XInternAtom (display, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                         (const unsigned char*) strut, 4);
        XMapWindow (display, panel);
        XSync (display, False);
        return panel;
    }

    class MainWindowFrame : public ::testing::TestWithParam<LaptopScreen> {};
}

TEST_P (MainWindowFrame, TheFramedWindowLiesOnTheScreenAtEveryStart)
{
    const auto screen = GetParam();
    WindowManagerDisplay desktop (screen.width, screen.height);
    ASSERT_TRUE (desktop.isRunning()) << "Xvfb with openbox did not start";
    JackServer server;
    ASSERT_TRUE (server.isRunning());

    Display* display = XOpenDisplay (desktop.name().c_str());
    ASSERT_NE (display, nullptr);
    if (screen.panel > 0)
    {
        openPanel (display, screen.width, screen.height, screen.panel);
        const auto start = Clock::now();
        while (msSince (start) < 5000 && cardinals (display, DefaultRootWindow (display), "_NET_WORKAREA").at (3) != screen.height - screen.panel)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    const auto work = cardinals (display, DefaultRootWindow (display), "_NET_WORKAREA");
    ASSERT_GE (work.size(), 4u) << "openbox announces a work area";
    ASSERT_EQ (work[3], screen.height - screen.panel) << "openbox leaves the panel's strip out of the work area";
    const juce::Rectangle<int> workArea ((int) work[0], (int) work[1], (int) work[2], (int) work[3]);
    const juce::Rectangle<int> wholeScreen (0, 0, screen.width, screen.height);

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("dj");
    home.createDirectory();
    for (const auto* start : { "first start", "second start" })
    {
        SCOPED_TRACE (start);
        ProgramProcess::Options options;
        options.home = home;
        options.display = desktop.name();
        options.leakCheckAtExit = false;
        ProgramProcess program (options);
        ASSERT_GT (program.pid(), 0);
        const auto placed = settledPlacement (display, program);
        ASSERT_NE (placed.client, 0u) << "the window never showed (exit " << program.waitForExit (0) << ")";

        const auto extents = cardinals (display, placed.client, "_NET_FRAME_EXTENTS");
        ASSERT_EQ (extents.size(), 4u);
        std::printf ("%dx%d %s: frame %s (extents %ld %ld %ld %ld), window %s, work area %s\n", screen.width, screen.height,
                     start, placed.frame.toString().toRawUTF8(), extents[0], extents[1], extents[2], extents[3],
                     placed.inside.toString().toRawUTF8(), workArea.toString().toRawUTF8());
        EXPECT_GT (extents[2], 0) << "openbox draws a title bar";
        EXPECT_TRUE (wholeScreen.contains (placed.frame)) << "the frame " << placed.frame.toString() << " leaves the screen";
        EXPECT_TRUE (workArea.contains (placed.frame)) << "the frame " << placed.frame.toString() << " leaves the work area";
        // The window inside the frame starts below the title bar.
        EXPECT_EQ (placed.inside.getY() - placed.frame.getY(), extents[2]);
        EXPECT_GE (placed.inside.getWidth(), 1228);
        EXPECT_GE (placed.inside.getHeight(), 648);

        askToClose (display, placed.client);
        EXPECT_EQ (program.waitForExit (15000), 0) << "the program did not end after its close button";
    }
    XCloseDisplay (display);
}

INSTANTIATE_TEST_SUITE_P (LaptopScreens, MainWindowFrame,
                          ::testing::Values (LaptopScreen { 1280, 720, 0 }, LaptopScreen { 1366, 768, 0 },
                                             LaptopScreen { 1280, 720, 40 }),
                          [] (const ::testing::TestParamInfo<LaptopScreen>& info)
                          {
                              return std::to_string (info.param.width) + "x" + std::to_string (info.param.height)
                                     + (info.param.panel > 0 ? "WithAPanel" : "");
                          });
