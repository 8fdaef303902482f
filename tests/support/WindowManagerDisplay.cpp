/*
 * Starts an Xvfb server in a child process, learns its display number through a pipe the server
 * writes to, and, when asked, starts openbox on it in a second child. A single 20 s deadline
 * covers both waiting for the number and polling the root window until the window manager
 * announces itself. Only then is running set. The destructor ends the window manager first, then
 * the server, each by its stored id.
 */
#include "support/WindowManagerDisplay.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Xlib last: it defines None, Bool and Status as macros.
#include <X11/Xlib.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    // Sends SIGTERM and polls up to 200 times, 10 ms apart (about 2 s), before SIGKILL and a
    // blocking wait. The id is set to -1 afterwards, so a second call or an unstarted process does
    // nothing.
    void endProcess (pid_t& pid)
    {
        if (pid <= 0)
            return;
        kill (pid, SIGTERM);
        for (int i = 0; i < 200; ++i)
        {
            if (waitpid (pid, nullptr, WNOHANG) == pid)
            {
                pid = -1;
                return;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
        pid = -1;
    }

    bool windowManagerAnnounced (Display* display)
    {
        // Passing True only looks the atom up: None means no client has interned it yet, so
        // nothing has announced itself.
        const auto check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", True);
        if (check == None)
            return false;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty (display, DefaultRootWindow (display), check, 0, 1, False, AnyPropertyType,
                                               &type, &format, &items, &after, &data) == Success
                           && data != nullptr && items == 1;
        if (data != nullptr)
            XFree (data);
        return found;
    }
}

WindowManagerDisplay::WindowManagerDisplay (int width, int height, int displayNumber, bool withWindowManager)
{
    const std::string screen = std::to_string (width) + "x" + std::to_string (height) + "x24";

    int pipeFds[2] = { -1, -1 };
    if (pipe (pipeFds) != 0)
        return;

    serverPid = fork();
    if (serverPid == 0)
    {
        close (pipeFds[0]);
        // The pipe's write end stays open across exec, so Xvfb can write its number to the
        // descriptor named after -displayfd.
        const int devNull = open ("/dev/null", O_RDWR);
        dup2 (devNull, 1);
        dup2 (devNull, 2);
        const auto fd = std::to_string (pipeFds[1]);
        if (displayNumber >= 0)
        {
            const auto name = ":" + std::to_string (displayNumber);
            execlp ("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                    "-displayfd", fd.c_str(), (char*) nullptr);
        }
        else
        {
            execlp ("Xvfb", "Xvfb", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                    "-displayfd", fd.c_str(), (char*) nullptr);
        }
        // Reached only when execlp failed; the parent then reads end-of-file and gets no number.
        _exit (127);
    }
    // Without this close, the parent's own write end would keep read from ever seeing end-of-file,
    // and a dead server would cost the full 20 s.
    close (pipeFds[1]);
    if (serverPid < 0)
    {
        close (pipeFds[0]);
        return;
    }

    // The server writes its display number once it accepts connections.
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds (20);
    while (Clock::now() < deadline)
    {
        pollfd fd { pipeFds[0], POLLIN, 0 };
        if (poll (&fd, 1, 100) <= 0)
            continue;
        char c = 0;
        const auto n = read (pipeFds[0], &c, 1);
        // A newline ends the number: "99\n" gives displayName ":99".
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }
    close (pipeFds[0]);
    // The server may still be alive here; serverPid is kept so the destructor ends it.
    if (number.empty())
        return;
    displayName = ":" + number;

    if (! withWindowManager)
    {
        // The server answers: it wrote its number.
        running = true;
        return;
    }

    windowManagerPid = fork();
    if (windowManagerPid == 0)
    {
        const int devNull = open ("/dev/null", O_RDWR);
        dup2 (devNull, 1);
        dup2 (devNull, 2);
        setenv ("DISPLAY", displayName.c_str(), 1);
        // The test's fresh home holds no openbox configuration: every run
        // has the default theme's frame.
        execlp ("openbox", "openbox", "--sm-disable", (char*) nullptr);
        _exit (127);
    }
    if (windowManagerPid < 0)
        return;

    Display* display = XOpenDisplay (displayName.c_str());
    if (display == nullptr)
        return;
    // The window manager takes whatever remains of the 20 s the number wait left, polled every 50
    // ms.
    while (Clock::now() < deadline && ! running)
    {
        running = windowManagerAnnounced (display);
        if (! running)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    XCloseDisplay (display);
}

WindowManagerDisplay::~WindowManagerDisplay()
{
    endProcess (windowManagerPid);
    endProcess (serverPid);
}
