// The real program ends promptly once its window is closed: with nothing
// loaded, playing or downloading, every thread is told to stop rather than
// waited out. The built program runs on a JACK dummy server of its own with a
// fresh home; the test closes its window as a window manager's close button
// does (WM_DELETE_WINDOW) and times the process until it has exited.
#include "support/JackServer.h"
#include "support/MessageLoop.h"
#include "support/ProgramProcess.h"
#include "support/WindowManagerDisplay.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <chrono>
#include <thread>

// Last: Xlib defines None, Bool and Status as macros.
#include "support/ProgramWindows.h"
#include "support/WindowManagerAtoms.h"

namespace
{
    using namespace programwindows;
    using Clock = std::chrono::steady_clock;

    double msSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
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

    // The built program with a fresh home that has passed the first start, on
    // the test's display or on the one named.
    ProgramProcess::Options quittingProgram (const std::string& displayName = {})
    {
        ProgramProcess::Options options;
        options.home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("quitting");
        options.home.getChildFile (".config/Dravik").createDirectory();
        options.home.getChildFile (".config/Dravik/settings.json").replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
        options.display = displayName;
        // A sanitizer build's leak check at exit is not the program's quitting.
        options.leakCheckAtExit = false;
        return options;
    }
}

TEST (ProgramQuit, TheProgramEndsSoonAfterItsWindowCloses)
{
    ASSERT_TRUE (internWindowManagerAtoms());
    JackServer server;
    ASSERT_TRUE (server.isRunning());
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);

    ProgramProcess program (quittingProgram());
    ASSERT_GT (program.pid(), 0);

    auto window = waitForPlacedWindow (display, program, 30000);
    ASSERT_NE (window, 0u) << "the program's window never showed (exit " << program.waitForExit (0) << ")";

    // A few seconds into a session: the window has settled and the delayed
    // update check (3 s after the start) has run.
    std::this_thread::sleep_for (std::chrono::milliseconds (4500));
    ASSERT_EQ (program.waitForExit (0), -1) << "the program ended by itself";
    window = findProgramWindow (display);
    ASSERT_NE (window, 0u);

    const auto closing = Clock::now();
    askToClose (display, window);
    const int status = program.waitForExit (10000);
    const auto tookMs = msSince (closing);
    XCloseDisplay (display);

    EXPECT_EQ (status, 0);
    // Unloaded it takes 60–100 ms, under a load of 30 up to 0.6 s; a quit that
    // waited on a load, a thread or the network takes seconds.
    EXPECT_LE (tookMs, 3000.0) << "from the close to the end of the process, in ms";
    RecordProperty ("quitMs", juce::String (tookMs, 1).toStdString());
    std::cout << "quit took " << tookMs << " ms" << std::endl;
}

TEST (ProgramQuit, AnOpenPreferencesWindowLeavesTheScreenBeforeTheMainWindow)
{
    WindowManagerDisplay desktop (1920, 1080);
    ASSERT_TRUE (desktop.isRunning()) << "Xvfb with openbox did not start";
    JackServer server;
    ASSERT_TRUE (server.isRunning());
    Display* display = XOpenDisplay (desktop.name().c_str());
    ASSERT_NE (display, nullptr);

    ProgramProcess program (quittingProgram (desktop.name()));
    ASSERT_GT (program.pid(), 0);
    const auto window = waitForPlacedWindow (display, program, 30000);
    ASSERT_NE (window, 0u) << "the program's window never showed (exit " << program.waitForExit (0) << ")";

    // The gear of the top bar, 60 px from the window's right edge.
    XWindowAttributes attributes {};
    ASSERT_NE (XGetWindowAttributes (display, window, &attributes), 0);
    ::Window preferences = 0;
    juce::String said;
    for (int attempt = 0; attempt < 5 && preferences == 0; ++attempt)
    {
        said << xdotoolOn (desktop.name(), { "mousemove", "--window", juce::String ((juce::int64) window),
                                             juce::String (attributes.width - 60), "20", "click", "1" }) << "\n";
        preferences = waitForViewable (display, "Dravik Preferences", 10000);
    }
    ASSERT_NE (preferences, 0u) << "the gear did not open the preferences; " << said;

    // Every unmap and destruction of the two windows, in the server's order.
    XSelectInput (display, window, StructureNotifyMask);
    XSelectInput (display, preferences, StructureNotifyMask);
    XSync (display, False);
    askToClose (display, window);

    // The program ends; its windows are gone with its connection at the
    // latest, and the server has told of it once a round trip after the end.
    const int status = program.waitForExit (15000);
    XSync (display, False);
    std::vector<::Window> gone;
    while (XPending (display) > 0)
    {
        XEvent event {};
        XNextEvent (display, &event);
        if (event.type == UnmapNotify)
            gone.push_back (event.xunmap.window);
        else if (event.type == DestroyNotify)
            gone.push_back (event.xdestroywindow.window);
    }
    XCloseDisplay (display);

    EXPECT_EQ (status, 0);
    const auto firstOf = [&] (::Window w)
    {
        for (size_t i = 0; i < gone.size(); ++i)
            if (gone[i] == w)
                return (int) i;
        return -1;
    };
    const int preferencesGone = firstOf (preferences), mainHidden = firstOf (window);
    ASSERT_GE (mainHidden, 0) << "the main window was never unmapped";
    ASSERT_GE (preferencesGone, 0) << "the preferences window never left the screen";
    EXPECT_LT (preferencesGone, mainHidden) << "the preferences window stayed on the screen after the main window hid";
}
