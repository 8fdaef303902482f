// Every test process runs with its own HOME and TMPDIR (fresh temporary
// folders), DRAVIK_ENDPOINTS pointing at a loopback-only table, and a JUCE
// message manager on the main thread. CTest starts one process per test;
// when one process runs many (a whole executable, in any order), the
// environment guard puts HOME, TMPDIR and the endpoints back after each test,
// and the network fence makes any attempt to leave this machine a failure.
// The executables whose tests show windows (DRAVIK_TESTS_SHOW_WINDOWS) give
// each process an X server of its own; the others, which at most ask for the
// screens, start one only when there is no display at all.
#include "support/EnvironmentGuard.h"
#include "support/NetworkFence.h"
#include "support/PrivateDisplay.h"
#include "support/TestEnvironment.h"

#include "common/BackgroundWork.h"
#include "online/YouTubeAudioDownloader.h"
#include "platform/ProcessRunner.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/WindowManagerAtoms.h"   // last: Xlib defines None and Bool as macros

namespace
{
    // The program runs with the framework's X error handler, which ignores
    // errors such as a question about a window that another process (the
    // video helper) has just destroyed. A test process is not a standalone
    // application, so the framework leaves Xlib's default handler in place,
    // and that one ends the process. Tests run as the program does; the
    // error is still printed.
    int reportXError (Display* display, XErrorEvent* event)
    {
        char text[128] = {};
        XGetErrorText (display, event->error_code, text, (int) sizeof (text));
        std::fprintf (stderr, "X error ignored, as the program does: %s (request %d)\n", text, (int) event->request_code);
        return 0;
    }
}

int main (int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]).startsWith ("--gtest_list_tests"))
            listing = true;

    testing::InitGoogleTest (&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();

    // Before anything opens the display; ended after the framework has let go
    // of it. DRAVIK_TEST_KEEP_DISPLAY keeps the display the process was given
    // (a test that runs itself on a screen of a given size, or someone
    // watching a test on their own screen).
    std::unique_ptr<PrivateDisplay> display;
    const bool keepDisplay = std::getenv ("DRAVIK_TEST_KEEP_DISPLAY") != nullptr
                             && std::getenv ("DISPLAY") != nullptr;
#if DRAVIK_TESTS_SHOW_WINDOWS
    const bool ownDisplay = ! keepDisplay;
#else
    const bool ownDisplay = ! keepDisplay && std::getenv ("DISPLAY") == nullptr;
#endif
    if (ownDisplay)
        display = std::make_unique<PrivateDisplay>();

    internWindowManagerAtoms();
    XSetErrorHandler (reportXError);
    TestEnvironment environment;
    testing::UnitTest::GetInstance()->listeners().Append (new EnvironmentGuard());
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        // As the program ends: children killed, and the workers a test left
        // behind finished before the message manager and the static objects
        // go (the test's loopback server is gone, so they end quickly).
        YouTubeAudioDownloader::shutdownInstance();
        ProcessRunner::shutdown();
        if (! BackgroundWork::waitForAll (20000))
            std::fprintf (stderr, "%d background workers still running at exit\n", BackgroundWork::running());
    }
    // Each refused attempt has already failed the test it came from.
    if (NetworkFence::refusedAttempts() > 0)
        std::fprintf (stderr, "%d attempts to reach a host outside this machine were refused\n", NetworkFence::refusedAttempts());
    return result;
}
