// The built program with a FIFO where its library cache belongs: the cache's
// thread reads it as no cache instead of waiting in open() for a writer that
// never comes, so the program starts, and a TERM then ends it at once with
// status 0 (not the quit watchdog's end after 5 s). The FIFO stays a FIFO.
#include "support/JackServer.h"
#include "support/ProgramProcess.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <sys/stat.h>

// Last: Xlib defines None, Bool and Status as macros.
#include "support/ProgramWindows.h"

TEST (ProgramFifoCache, AFifoAsTheLibraryCacheNeitherHoldsTheStartNorTheQuit)
{
    JackServer server;
    ASSERT_TRUE (server.isRunning());
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);

    ProgramProcess::Options options;
    options.home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("fifo-cache");
    const auto dravik = options.home.getChildFile (".config/Dravik");
    ASSERT_TRUE (dravik.createDirectory());
    ASSERT_TRUE (dravik.getChildFile ("settings.json").replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}"));
    const auto cache = dravik.getChildFile ("library_cache.json");
    ASSERT_EQ (::mkfifo (cache.getFullPathName().toRawUTF8(), 0600), 0);
    options.leakCheckAtExit = false;

    ProgramProcess program (options);
    ASSERT_GT (program.pid(), 0);
    const auto window = programwindows::waitForPlacedWindow (display, program, 30000);
    XCloseDisplay (display);
    ASSERT_NE (window, 0u) << "the program's window never showed (exit " << program.waitForExit (0) << ")";

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ (::kill (program.pid(), SIGTERM), 0);
    const int status = program.waitForExit (10000);
    const auto tookMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - asked).count();

    EXPECT_EQ (status, 0) << "128 + 15 is the quit watchdog's end";
    EXPECT_LT (tookMs, 2000.0) << "from the TERM to the end of the process, in ms";
    struct stat info {};
    EXPECT_EQ (::lstat (cache.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode)) << "never replaced";
}
