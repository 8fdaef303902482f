#include "platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>
#include <thread>
#include <unistd.h>

namespace
{
    constexpr int quitSignals[] = { SIGTERM, SIGINT, SIGHUP };

    // The dispositions the program was started with, taken while static
    // objects are made, before main(): the framework's message manager puts
    // a handler of its own on INT, which would hide an "ignore" inherited
    // from a shell.
    struct StartDispositions
    {
        bool ignored[3] {};

        StartDispositions()
        {
            for (int i = 0; i < 3; ++i)
            {
                struct sigaction current {};
                ignored[i] = ::sigaction (quitSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
            }
        }
    };
    const StartDispositions atStart;

    // Written by the handler, read on the message thread. Never closed: a
    // closed descriptor's number could be reused by a file, which a late
    // signal would then write into.
    std::atomic<int> writeEnd { -1 };
    int readEnd = -1;
    bool listening = false;

    // Set by the first quit request (a signal, or quitStarted()); the signal
    // that made it, 0 for any other request; when the first quit signal came
    // (monotonic clock, in ns; 0 before any). Lock-free, so the handler may
    // use them.
    std::atomic<bool> quitting { false };
    std::atomic<int> quitSignal { 0 };
    std::atomic<long long> firstSignalAtNs { 0 };
    static_assert (std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free
                   && std::atomic<long long>::is_always_lock_free);

    // clock_gettime is async-signal-safe; never 0, which means "none yet".
    long long monotonicNs()
    {
        timespec now {};
        ::clock_gettime (CLOCK_MONOTONIC, &now);
        return juce::jmax (1LL, (long long) now.tv_sec * 1000000000LL + now.tv_nsec);
    }

    // Posted (sem_post is async-signal-safe) when the quit begins; the
    // watchdog thread waits on it for the life of the program.
    sem_t quitBegan;
    // Bumped by the savers of the quit; the watchdog sees it move.
    std::atomic<unsigned long long> progressCount { 0 };
    std::atomic<bool> watchdogReady { false };

    std::function<void()>& callback()
    {
        static std::function<void()> onQuit;
        return onQuit;
    }

    void say (const char* text)
    {
        size_t length = 0;
        while (text[length] != 0)
            ++length;
        [[maybe_unused]] const auto written = ::write (STDERR_FILENO, text, length);
    }

    // Ends the process now by the signal's default action; only
    // async-signal-safe calls, since the handler calls it.
    [[noreturn]] void endBySignal (int signal)
    {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset (&dfl.sa_mask);
        ::sigaction (signal, &dfl, nullptr);
        // Inside its handler the signal is blocked: let it through at once.
        sigset_t only;
        sigemptyset (&only);
        sigaddset (&only, signal);
        ::sigprocmask (SIG_UNBLOCK, &only, nullptr);
        ::raise (signal);
        ::_exit (128 + signal);   // a default action that does not end the process (none of ours)
    }

    extern "C" void quitSignalHandler (int signal)
    {
        const int savedErrno = errno;
        const auto now = monotonicNs();
        long long first = 0;
        if (! firstSignalAtNs.compare_exchange_strong (first, now))
        {
            // Signals come in pairs: a session's stop sends TERM and HUP at
            // once, a closing terminal HUP twice. Those are the same request.
            if (now - first <= (long long) QuitSignals::sameRequestMs * 1000000LL)
            {
                errno = savedErrno;
                return;
            }
            say ("Dravik: asked again to quit while quitting; ending now\n");
            endBySignal (signal);
        }

        // The first quit signal: it may also come while a quit from the
        // window runs, which it then joins.
        int none = 0;
        quitSignal.compare_exchange_strong (none, signal);
        if (! quitting.exchange (true) && watchdogReady.load())
            ::sem_post (&quitBegan);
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

    // Waits for the quit to begin, then ends it once it has stopped moving.
    void watchdog()
    {
        while (::sem_wait (&quitBegan) != 0 && errno == EINTR) {}

        const auto startedNs = monotonicNs();
        auto seen = progressCount.load();
        long long movedNs = 0;   // never, yet

        for (;;)
        {
            timespec rest { 0, 100 * 1000000L };
            while (::nanosleep (&rest, &rest) != 0 && errno == EINTR) {}

            const auto now = monotonicNs();
            if (const auto count = progressCount.load(); count != seen)
            {
                seen = count;
                movedNs = now;
            }
            const auto sinceStartMs = (now - startedNs) / 1000000LL;
            const auto sinceProgressMs = movedNs == 0 ? sinceStartMs : (now - movedNs) / 1000000LL;
            if (QuitSignals::quitHasStalled (sinceStartMs, sinceProgressMs))
                break;
        }

        say ("Dravik: the quit did not end in time; ending now\n");
        if (const int signal = quitSignal.load(); signal > 0)
            endBySignal (signal);
        std::_Exit (EXIT_FAILURE);
    }
}

void QuitSignals::noteProgress() noexcept
{
    progressCount.fetch_add (1, std::memory_order_relaxed);
}

bool QuitSignals::quitHasStalled (long long sinceStartMs, long long sinceProgressMs) noexcept
{
    if (sinceStartMs >= maxQuitMs)
        return true;
    return sinceStartMs >= watchdogMs && sinceProgressMs >= watchdogMs;
}

bool QuitSignals::ignoredAtStart (int signal)
{
    for (int i = 0; i < 3; ++i)
        if (quitSignals[i] == signal)
            return atStart.ignored[i];
    return false;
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

    if (! watchdogReady.load() && ::sem_init (&quitBegan, 0, 0) == 0)
    {
        // Never joined: it ends with the process, or ends the process.
        std::thread (watchdog).detach();
        watchdogReady.store (true);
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
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);
    bool ok = true;
    for (int signal : quitSignals)
        // An ignored one is ignored again: the framework may have put a
        // handler of its own there since (INT).
        ok = ::sigaction (signal, ignoredAtStart (signal) ? &ignore : &action, nullptr) == 0 && ok;
    return ok;
}

void QuitSignals::quitStarted()
{
    if (! quitting.exchange (true) && watchdogReady.load())
        ::sem_post (&quitBegan);
}

void QuitSignals::stopListening()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (listening)
        juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    listening = false;
    callback() = nullptr;
}
