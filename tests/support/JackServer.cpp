#include "support/JackServer.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
    std::atomic<int> serverCounter { 0 };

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
    serverName = "dravik-test-" + std::to_string (getpid()) + "-" + std::to_string (serverCounter++);
    setenv ("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
    setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    setenv ("JACK_NO_START_SERVER", "1", 1);
    start();
}

JackServer::~JackServer()
{
    stop();
}

bool JackServer::start()
{
    if (pid > 0)
        return true;

    pid = spawn ({ "jackd", "--no-realtime", "-n", serverName, "-d", "dummy",
                   "-r", std::to_string (sampleRate), "-p", std::to_string (period),
                   "-P", std::to_string (outputs), "-C", "0" });
    if (pid <= 0)
        return false;

    // jack_wait -w blocks until the server answers or the timeout passes.
    if (runAndWait ({ "jack_wait", "-s", serverName, "-w", "-t", "10" }) != 0)
    {
        stop (true);
        return false;
    }
    return true;
}

void JackServer::stop (bool hard)
{
    if (pid <= 0)
        return;

    kill (pid, hard ? SIGKILL : SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    int status = 0;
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
