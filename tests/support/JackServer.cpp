#include "support/JackServer.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
    constexpr int namePoolSize = 6;

    pid_t spawn (const std::vector<std::string>& args)
    {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

        pid_t child = -1;
        const int rc = posix_spawnp (&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        return rc == 0 ? child : -1;
    }

    int runAndWait (const std::vector<std::string>& args)
    {
        const pid_t child = spawn (args);
        if (child <= 0)
            return -1;
        int status = 0;
        waitpid (child, &status, 0);
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
}

JackServer::JackServer (int outs, int rate, int per)
    : outputs (outs), sampleRate (rate), period (per)
{
    // Claim a free name from the pool; wait for one when all are taken.
    for (int round = 0; nameLockFd < 0; ++round)
    {
        for (int i = 0; i < namePoolSize && nameLockFd < 0; ++i)
        {
            const auto lockPath = "/tmp/dravik-jackd-name-" + std::to_string (i) + ".lock";
            const int fd = open (lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
            if (fd < 0)
                continue;
            if (flock (fd, LOCK_EX | LOCK_NB) == 0)
            {
                nameLockFd = fd;
                serverName = "dravik-test-" + std::to_string (i);
            }
            else
            {
                close (fd);
            }
        }
        if (nameLockFd < 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    setenv ("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
    setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    setenv ("JACK_NO_START_SERVER", "1", 1);
    start();
}

JackServer::~JackServer()
{
    stop();
    if (nameLockFd >= 0)
        close (nameLockFd);
}

bool JackServer::start()
{
    if (pid > 0)
        return true;

    // JACK servers that start at the same moment race on the shared-memory
    // registry and one of them quietly dies, so starts are serialised across
    // all test processes on the machine (tests run in parallel).
    const int lockFd = open ("/tmp/dravik-jackd-start.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (lockFd >= 0)
        flock (lockFd, LOCK_EX);

    // A server of this name left behind by a test process that crashed
    // belongs to nobody now (we hold the name): end it.
    runAndWait ({ "pkill", "-KILL", "-f", "^jackd --no-realtime -n " + serverName + " " });

    for (int attempt = 0; attempt < 3 && pid <= 0; ++attempt)
    {
        pid = spawn ({ "jackd", "--no-realtime", "-n", serverName, "-d", "dummy",
                       "-r", std::to_string (sampleRate), "-p", std::to_string (period),
                       "-P", std::to_string (outputs), "-C", "0" });
        if (pid <= 0)
            break;

        // jack_wait -w blocks until the server answers or the timeout passes.
        if (runAndWait ({ "jack_wait", "-s", serverName, "-w", "-t", "10" }) != 0)
            stop (true);
    }

    if (lockFd >= 0)
    {
        flock (lockFd, LOCK_UN);
        close (lockFd);
    }
    return pid > 0;
}

void JackServer::stop (bool hard)
{
    if (pid <= 0)
        return;

    kill (pid, hard ? SIGKILL : SIGTERM);
    int status = 0;
    // A killed server is gone at once; waiting for it in steps would make a
    // caller on the message thread stall for nothing.
    if (hard && waitpid (pid, &status, 0) == pid)
    {
        pid = -1;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (waitpid (pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    pid = -1;
}
