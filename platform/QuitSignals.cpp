#include "platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    // Written by the handler, read on the message thread. Never closed: a
    // closed descriptor's number could be reused by a file, which a late
    // signal would then write into.
    std::atomic<int> writeEnd { -1 };
    int readEnd = -1;
    bool listening = false;

    std::function<void()>& callback()
    {
        static std::function<void()> onQuit;
        return onQuit;
    }

    extern "C" void quitSignalHandler (int)
    {
        const int savedErrno = errno;
        const int fd = writeEnd.load (std::memory_order_relaxed);
        if (fd >= 0)
        {
            const char byte = 'q';
            [[maybe_unused]] const auto written = ::write (fd, &byte, 1);   // a full pipe already holds a request
        }
        errno = savedErrno;
    }

    void pipeReadable (int fd)
    {
        char bytes[64];
        while (::read (fd, bytes, sizeof bytes) > 0) {}
        if (listening && callback())
            callback()();
    }
}

bool QuitSignals::install (std::function<void()> onQuitRequested)
{
    JUCE_ASSERT_MESSAGE_THREAD
    callback() = std::move (onQuitRequested);

    if (readEnd < 0)
    {
        int fds[2];
        // Close-on-exec: child processes (yt-dlp, curl, the web view) must
        // not hold our pipe.
        if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        readEnd = fds[0];
        writeEnd.store (fds[1]);
    }

    if (! listening)
    {
        juce::LinuxEventLoop::registerFdCallback (readEnd, pipeReadable);
        listening = true;
    }

    struct sigaction action {};
    action.sa_handler = quitSignalHandler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        ok = ::sigaction (signal, &action, nullptr) == 0 && ok;
    return ok;
}

void QuitSignals::stopListening()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (listening)
        juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    listening = false;
    callback() = nullptr;
}
