// Every test process runs with its own HOME and TMPDIR (fresh temporary
// folders), DRAVIK_ENDPOINTS pointing at a loopback-only table, and a JUCE
// message manager on the main thread. CTest starts one process per test, so
// no test sees another's settings or files.
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/WindowManagerAtoms.h"   // last: Xlib defines None and Bool as macros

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
