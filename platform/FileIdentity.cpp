/*
 * Resolves a path through symbolic links the way the system does and reports the device and inode
 * that identify a file. resolve splits the path into folder part and last name, takes the folder
 * part's real path (recursing through resolveFolder when the system cannot give one), then follows
 * the last name link by link. A single linksLeft budget is passed by reference through every
 * recursion, so links met in folder parts and in last names all count against the same limit.
 */
#include "platform/FileIdentity.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // An empty result means the system could not resolve the path (a missing part, a loop, no
    // permission); every caller treats empty as that failure.
    std::string systemRealPath (const std::string& path)
    {
        char resolved[PATH_MAX + 1] = {};
        if (::realpath (path.c_str(), resolved) == nullptr)
            return {};
        return resolved;
    }

    // Exactly one slash between the parts: ("/", "a") gives "/a", ("/x", "a") gives "/x/a", and an
    // empty folder gives the name alone.
    std::string joined (const std::string& folder, const std::string& name)
    {
        if (folder.empty() || folder.back() == '/')
            return folder + name;
        return folder + "/" + name;
    }

    // A lone "/" is kept, so "/a//" becomes "/a" and "/" stays "/".
    std::string withoutTrailingSlashes (std::string path)
    {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    }

    std::string resolve (std::string path, int& linksLeft);

    // The real path of a folder; a folder that is missing (or a link that
    // leads nowhere) resolves as far as the system could go, the rest as
    // written: a create there fails the same way either way.
    std::string resolveFolder (const std::string& folder, int& linksLeft)
    {
        // Root and empty both end the recursion here.
        if (folder.empty() || folder == "/")
            return "/";
        auto real = systemRealPath (folder);
        if (! real.empty())
            return real;
        // With no real path, the folder's own text is resolved: its existing part resolves and the
        // rest stays as written.
        return resolve (folder, linksLeft);
    }

    std::string resolve (std::string path, int& linksLeft)
    {
        path = withoutTrailingSlashes (path);
        for (;;)
        {
            const auto slash = path.find_last_of ('/');
            // "/a/b/c" splits into "/a/b" and "c", "/c" into "/" and "c", and "c" into "." and
            // "c".
            const auto folderText = slash == std::string::npos ? std::string (".") : (slash == 0 ? std::string ("/") : path.substr (0, slash));
            const auto name = slash == std::string::npos ? path : path.substr (slash + 1);
            const auto folder = resolveFolder (folderText, linksLeft);

            // ".", ".." and an empty name cannot be links. They are joined to the already-resolved
            // folder, so ".." goes up from where a link led, not from the link's text.
            if (name.empty() || name == "." || name == "..")
            {
                const auto whole = joined (folder, name);
                const auto real = systemRealPath (whole);
                return real.empty() ? whole : real;
            }

            const auto candidate = joined (folder, name);
            struct stat info {};
            // The candidate is final when nothing is there yet (the file a create makes), when it
            // is no link, or when the budget is spent; in that last case it is still a link.
            if (::lstat (candidate.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode) || linksLeft <= 0)
                return candidate;

            char buffer[PATH_MAX + 1];
            // readlink writes no terminating zero, so the string is built from the returned
            // length.
            const auto length = ::readlink (candidate.c_str(), buffer, PATH_MAX);
            if (length <= 0)
                return candidate;
            // Each link followed costs one from the shared budget, which is what stops a loop of
            // links.
            --linksLeft;
            const std::string target (buffer, (size_t) length);
            // A relative link is read from the real folder it is in.
            path = withoutTrailingSlashes (target.front() == '/' ? target : joined (folder, target));
        }
    }
}

// stat follows links, so the pair identifies the file at the end of the chain; a missing file
// gives nothing.
std::optional<FileIdentity::Id> FileIdentity::of (const juce::File& file)
{
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return Id { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino };
}

juce::File FileIdentity::resolveLinks (const juce::String& pathText)
{
    if (pathText.isEmpty())
        return {};
    std::string path (pathText.toRawUTF8());
    // A relative text is joined to the working folder first: "a/b" with working folder "/home"
    // becomes "/home/a/b".
    if (path.front() != '/')
    {
        char cwd[PATH_MAX + 1] = {};
        // Without the working folder from the system, the framework's own working folder is used
        // and no link is followed.
        if (::getcwd (cwd, PATH_MAX) == nullptr)
            return juce::File::getCurrentWorkingDirectory().getChildFile (pathText);
        path = joined (cwd, path);
    }
    // A fresh budget for every call.
    int linksLeft = maxLinks;
    return juce::File (juce::String::fromUTF8 (resolve (path, linksLeft).c_str()));
}

juce::File FileIdentity::resolveLinks (const juce::File& file)
{
    return resolveLinks (file.getFullPathName());
}

juce::String FileIdentity::realPath (const juce::File& file)
{
    // realpath fails when anything on the way is missing; the path is then returned as given.
    const auto real = systemRealPath (file.getFullPathName().toStdString());
    return real.empty() ? file.getFullPathName() : juce::String::fromUTF8 (real.c_str());
}

bool FileIdentity::isInsideVirtualFileSystem (const juce::File& folder)
{
    // The real path is compared, so a link leading into /proc counts; the trailing "/" keeps
    // "/process" from matching "/proc".
    const auto path = realPath (folder);
    for (auto* root : { "/proc", "/sys", "/dev" })
        if (path == root || path.startsWith (juce::String (root) + "/"))
            return true;
    return false;
}
