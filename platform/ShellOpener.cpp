/*
 * Hands a URL, a folder or a file to xdg-open, running it in a grandchild process detached from
 * this program. Each public method checks its argument and then calls startDetached. startDetached
 * forks twice and waits only for the intermediate child, so its result tells whether the
 * grandchild was forked, not whether xdg-open then ran or succeeded.
 */
#include "platform/ShellOpener.h"
#include "platform/CurlUrl.h"
#include "platform/ProcessRunner.h"
#include "platform/RegularFileHandle.h"

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The grandchild passes this process's current environment on to execve.
extern char** environ;

namespace
{
    // Starts "xdg-open <target>" detached from us (double fork, own session):
    // what it opens, a browser or a file manager, outlives the program and is
    // never one of the children the process runner kills at shutdown.
    bool startDetached (const juce::String& target)
    {
        const auto opener = ProcessRunner::findOnPath ("xdg-open");
        if (opener == juce::File())
            return false;

        std::string path = opener.getFullPathName().toStdString();
        std::string name = "xdg-open";
        std::string arg = target.toStdString();
        // The forked children get copies of these strings, so the pointers stay valid up to
        // execve.
        char* argv[] = { name.data(), arg.data(), nullptr };

        const pid_t child = ::fork();
        if (child < 0)
            return false;
        if (child == 0)
        {
            ::setsid();
            const pid_t grandchild = ::fork();
            if (grandchild == 0)
            {
                // execve keeps the blocked-signal mask and ignored dispositions, so both are reset
                // to their defaults for xdg-open.
                sigset_t none;
                sigemptyset (&none);
                ::sigprocmask (SIG_SETMASK, &none, nullptr);
                struct sigaction dfl {};
                dfl.sa_handler = SIG_DFL;
                sigemptyset (&dfl.sa_mask);
                ::sigaction (SIGPIPE, &dfl, nullptr);
                ::execve (path.c_str(), argv, environ);
                ::_exit (127);
            }
            ::_exit (grandchild < 0 ? 1 : 0);
        }
        int status = 0;
        // Retrying on EINTR reaps the intermediate child, so no zombie is left behind.
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
        return WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }
}

bool ShellOpener::openUrl (const juce::String& address)
{
    // One argument that xdg-open cannot take for an option or a file.
    if (address.containsAnyOf ("\r\n\t ") || address.startsWithChar ('-'))
        return false;
    const auto parts = CurlUrl::parse (address);
    if (! parts.has_value())
        return false;
    const auto scheme = parts->scheme.toLowerCase();
    if ((scheme != "http" && scheme != "https") || parts->host.isEmpty()
        || ! address.startsWithIgnoreCase (scheme + "://"))
        return false;
    return startDetached (address);
}

bool ShellOpener::openFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;
    return startDetached (folder.getFullPathName());
}

bool ShellOpener::revealToUser (const juce::File& fileOrFolder)
{
    // For a file this opens its parent folder; if that folder is missing, openFolder returns
    // false.
    return openFolder (fileOrFolder.isDirectory() ? fileOrFolder : fileOrFolder.getParentDirectory());
}

bool ShellOpener::openFile (const juce::File& file)
{
    if (! RegularFileHandle::isRegularFile (file))
        return false;
    return startDetached (file.getFullPathName());
}
