// The real program ends promptly once its window is closed: with nothing
// loaded, playing or downloading, every thread is told to stop rather than
// waited out. The built program runs on a JACK dummy server of its own with a
// fresh home; the test closes its window as a window manager's close button
// does (WM_DELETE_WINDOW) and times the process until it has exited.
#include "support/JackServer.h"
#include "support/MessageLoop.h"
#include "support/WindowManagerDisplay.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

// Last: Xlib defines None, Bool and Status as macros.
#include "support/WindowManagerAtoms.h"
#include <X11/Xutil.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    double msSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    // The top-level window named "Dravik" (there is no window manager: top
    // levels are the root's children).
    ::Window findProgramWindow (Display* display)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        ::Window found = 0;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return 0;
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            // The framework writes the title as UTF-8 text, which XFetchName
            // does not read.
            XTextProperty name {};
            if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
            {
                XWindowAttributes attributes {};
                if (juce::String::fromUTF8 ((const char*) name.value, (int) name.nitems) == "Dravik"
                    && XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                    found = children[i];
                XFree (name.value);
            }
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }

    // What a window manager sends when the user clicks the close button.
    void askToClose (Display* display, ::Window window)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
        XFlush (display);
    }

    juce::String windowName (Display* display, ::Window window)
    {
        juce::String result;
        XTextProperty name {};
        if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
        {
            result = juce::String::fromUTF8 ((const char*) name.value, (int) name.nitems);
            XFree (name.value);
        }
        return result;
    }

    // The viewable window of that name anywhere in the tree (a window
    // manager keeps top levels inside its frames).
    ::Window findViewable (Display* display, ::Window parent, const juce::String& wanted)
    {
        ::Window root = 0, up = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, parent, &root, &up, &children, &count) == 0)
            return 0;
        ::Window found = 0;
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;
            found = windowName (display, children[i]) == wanted ? children[i] : findViewable (display, children[i], wanted);
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }

    ::Window waitForViewable (Display* display, const juce::String& wanted, int timeoutMs)
    {
        const auto start = Clock::now();
        ::Window window = 0;
        while (window == 0 && msSince (start) < timeoutMs)
        {
            window = findViewable (display, DefaultRootWindow (display), wanted);
            if (window == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        return window;
    }

    // xdotool on another display than the test's.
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

    struct Program
    {
        pid_t pid = -1;

        // On the test's display, or on the one named.
        explicit Program (const juce::File& home, const std::string& displayName = {})
        {
            home.getChildFile (".config/Dravik").createDirectory();
            home.getChildFile (".config/Dravik/settings.json").replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
            const std::string homePath = home.getFullPathName().toStdString();
            const std::string binary = DRAVIK_BINARY_DIR "/Dravik";
            pid = fork();
            if (pid == 0)
            {
                setenv ("HOME", homePath.c_str(), 1);
                if (! displayName.empty())
                    setenv ("DISPLAY", displayName.c_str(), 1);
                // A sanitizer build's leak check at exit is not the program's quitting.
                setenv ("ASAN_OPTIONS", "detect_leaks=0", 1);
                execl (binary.c_str(), binary.c_str(), (char*) nullptr);
                _exit (127);
            }
        }

        ~Program()
        {
            if (pid > 0)
            {
                kill (pid, SIGKILL);
                waitpid (pid, nullptr, 0);
            }
        }

        // Waits for the exit; the exit status, or -1 on the timeout.
        int waitForExit (int timeoutMs)
        {
            // Looked at once at least: a timeout of 0 asks whether it has ended.
            const auto start = Clock::now();
            do
            {
                int status = 0;
                if (waitpid (pid, &status, WNOHANG) == pid)
                {
                    pid = -1;
                    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                }
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            } while (msSince (start) < timeoutMs);
            return -1;
        }
    };
}

TEST (ProgramQuit, TheProgramEndsSoonAfterItsWindowCloses)
{
    ASSERT_TRUE (internWindowManagerAtoms());
    JackServer server;
    ASSERT_TRUE (server.isRunning());
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("quitting");
    Program program (home);
    ASSERT_GT (program.pid, 0);

    ::Window window = 0;
    const auto started = Clock::now();
    while (window == 0 && msSince (started) < 30000)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        window = findProgramWindow (display);
    }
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
    EXPECT_LE (tookMs, 300.0) << "from the close to the end of the process, in ms";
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

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("quitting");
    Program program (home, desktop.name());
    ASSERT_GT (program.pid, 0);
    ASSERT_NE (waitForViewable (display, "Dravik", 30000), 0u) << "the program's window never showed (exit " << program.waitForExit (0) << ")";
    // The window the framework opens first is replaced by the one with the
    // window manager's title bar; that one settles within a moment.
    std::this_thread::sleep_for (std::chrono::milliseconds (2000));
    const auto window = waitForViewable (display, "Dravik", 5000);
    ASSERT_NE (window, 0u);

    // The gear of the top bar, 60 px from the window's right edge.
    XWindowAttributes attributes {};
    ASSERT_NE (XGetWindowAttributes (display, window, &attributes), 0);
    ::Window preferences = 0;
    for (int attempt = 0; attempt < 5 && preferences == 0; ++attempt)
    {
        ASSERT_TRUE (xdotoolOn (desktop.name(), { "mousemove", "--window", juce::String ((juce::int64) window),
                                                  juce::String (attributes.width - 60), "20", "click", "1" }));
        preferences = waitForViewable (display, "Dravik Preferences", 3000);
    }
    ASSERT_NE (preferences, 0u) << "the gear did not open the preferences";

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
