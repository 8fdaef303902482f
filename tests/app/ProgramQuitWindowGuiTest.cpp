// The real program ends promptly once its window is closed: with nothing
// loaded, playing or downloading, every thread is told to stop rather than
// waited out. The built program runs on a JACK dummy server of its own with a
// fresh home; the test closes its window as a window manager's close button
// does (WM_DELETE_WINDOW) and times the process until it has exited.
#include "support/JackServer.h"
#include "support/MessageLoop.h"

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

    struct Program
    {
        pid_t pid = -1;

        explicit Program (const juce::File& home)
        {
            home.getChildFile (".config/Dravik").createDirectory();
            home.getChildFile (".config/Dravik/settings.json").replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
            const std::string homePath = home.getFullPathName().toStdString();
            const std::string binary = DRAVIK_BINARY_DIR "/Dravik";
            pid = fork();
            if (pid == 0)
            {
                setenv ("HOME", homePath.c_str(), 1);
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
            const auto start = Clock::now();
            while (msSince (start) < timeoutMs)
            {
                int status = 0;
                if (waitpid (pid, &status, WNOHANG) == pid)
                {
                    pid = -1;
                    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                }
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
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
