// Every test process runs with its own HOME and TMPDIR (fresh temporary
// folders), DRAVIK_ENDPOINTS pointing at a loopback-only table, and a JUCE
// message manager on the main thread. CTest starts one process per test, so
// no test sees another's settings or files.
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <X11/Xlib.h>

namespace
{
    // A bare X server without a window manager has not interned the window
    // manager's atoms. JUCE 7 looks them up once, when it opens the display,
    // and sets WM_PROTOCOLS on every new window with whatever it found; an
    // atom of 0 is an X error that ends a process without JUCE's own error
    // handlers (as a test is). Intern them before JUCE starts and keep this
    // connection open for the whole run: a server whose last client leaves
    // resets and forgets them.
    void internWindowManagerAtoms()
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return;
        if (auto* display = XOpenDisplay (nullptr))
        {
            for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                      "WM_CHANGE_STATE", "WM_STATE" })
                XInternAtom (display, name, False);
            XSync (display, False);
        }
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

    internWindowManagerAtoms();
    TestEnvironment environment;
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    return result;
}
