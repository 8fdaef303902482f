// The built program, started on a home that a killed run left temporary
// files in, removes them by itself soon after its start, but not the one
// another running instance (here a process holding it, as an instance holds
// what it writes) is writing, nor the user's files beside them.
#include "support/JackServer.h"
#include "support/ProgramProcess.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// Last: Xlib defines None, Bool and Status as macros.
#include "support/ProgramWindows.h"

namespace
{
    // A process that holds the file under flock until it is killed.
    pid_t holdInAnotherProcess (const juce::File& file)
    {
        int ready[2];
        if (::pipe (ready) != 0)
            return -1;
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            ::close (ready[0]);
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
            const char ok = (fd >= 0 && ::flock (fd, LOCK_EX) == 0) ? 'y' : 'n';
            (void) ::write (ready[1], &ok, 1);
            for (;;)
                ::pause();
        }
        ::close (ready[1]);
        char answer = 'n';
        const bool holding = pid > 0 && ::read (ready[0], &answer, 1) == 1 && answer == 'y';
        ::close (ready[0]);
        return holding ? pid : -1;
    }
}

TEST (ProgramLeftovers, AStartRemovesWhatAKilledRunLeftAndNothingElse)
{
    JackServer server;
    ASSERT_TRUE (server.isRunning());

    ProgramProcess::Options options;
    options.home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("leftovers");
    const auto dravik = options.home.getChildFile (".config/Dravik");
    dravik.createDirectory();
    dravik.getChildFile ("settings.json").replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
    options.leakCheckAtExit = false;

    const auto leftCache = dravik.getChildFile (".library_cache.json.tmp-5e1f09a35e1f09a3");
    const auto leftSettings = dravik.getChildFile (".settings.json.tmp-00112233445566ff");
    const auto downloads = options.home.getChildFile ("Downloads");
    downloads.createDirectory();
    const auto leftPart = downloads.getChildFile (".dravik-download-0011223344556677.part");
    const auto heldCache = dravik.getChildFile (".library_cache.json.tmp-77aa77aa77aa77aa");
    const auto usersFile = dravik.getChildFile ("library_cache_template.json");
    const auto usersTemp = dravik.getChildFile ("library_cache_temp2.json");   // not a name we give
    const auto usersPart = downloads.getChildFile ("film.part");
    for (const auto& f : { leftCache, leftSettings, leftPart, heldCache, usersFile, usersTemp, usersPart })
        ASSERT_TRUE (f.replaceWithText (juce::String::repeatedString ("x", 4096)));

    const pid_t holder = holdInAnotherProcess (heldCache);
    ASSERT_GT (holder, 0);

    ProgramProcess program (options);
    ASSERT_GT (program.pid(), 0);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while ((leftCache.exists() || leftSettings.exists() || leftPart.exists())
           && std::chrono::steady_clock::now() < deadline && program.waitForExit (0) == -1)
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

    EXPECT_EQ (program.waitForExit (0), -1) << "the program ended: " << program.said();
    EXPECT_FALSE (leftCache.exists());
    EXPECT_FALSE (leftSettings.exists());
    EXPECT_FALSE (leftPart.exists());

    // The clean-up has run its course: what stays, stays.
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    EXPECT_NE (programwindows::waitForViewable (display, "Dravik", 30000), 0u)
        << "no window shown; the program said: " << program.said() << "\nits threads:\n" << program.threadStacks();
    XCloseDisplay (display);
    EXPECT_TRUE (heldCache.existsAsFile()) << "another instance is writing it";
    EXPECT_TRUE (usersFile.existsAsFile());
    EXPECT_TRUE (usersTemp.existsAsFile());
    EXPECT_TRUE (usersPart.existsAsFile());

    ::kill (holder, SIGKILL);
    ::waitpid (holder, nullptr, 0);
}
