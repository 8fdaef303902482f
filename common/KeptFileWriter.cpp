#include "common/KeptFileWriter.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr int maxLinkSteps = 40;
    constexpr const char* hiddenTempInfix = ".tmp-";
}

juce::File KeptFileWriter::resolveLinks (const juce::File& file)
{
    auto current = file;
    for (int step = 0; step < maxLinkSteps; ++step)
    {
        struct stat info {};
        const auto path = current.getFullPathName();
        if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISLNK (info.st_mode))
            return current;

        char buffer[PATH_MAX];
        const auto length = ::readlink (path.toRawUTF8(), buffer, sizeof (buffer) - 1);
        if (length <= 0)
            return current;
        const auto linkText = juce::String::fromUTF8 (buffer, (int) length);
        // A relative link is relative to the folder the link is in.
        current = linkText.startsWithChar ('/') ? juce::File (linkText)
                                                : current.getParentDirectory().getChildFile (linkText);
    }
    return current;
}

KeptFileWriter::KeptFileWriter (const juce::File& targetFile, Contents what, TempName naming)
    : target (targetFile), resolved (resolveLinks (targetFile)), contents (what)
{
    // A file that exists gets its own mode at commit; until then the copy
    // is private. A new file: private when it holds secrets, else the
    // usual mode (the umask applies).
    struct stat info {};
    const bool replacing = ::stat (resolved.getFullPathName().toRawUTF8(), &info) == 0;
    const mode_t mode = (replacing || contents == Contents::secrets) ? 0600 : 0666;

    const auto folder = resolved.getParentDirectory();
    switch (naming)
    {
        case TempName::hiddenSibling:
            temp = LockedFile::createUnique (folder, "." + resolved.getFileName() + hiddenTempInfix, {}, mode);
            break;
        case TempName::dotTmp:
            temp = LockedFile::createFixed (resolved.getSiblingFile (resolved.getFileName() + ".tmp"), mode);
            break;
        case TempName::downloadPart:
            temp = LockedFile::createUnique (folder, downloadPartPrefix, downloadPartSuffix, mode);
            break;
    }
}

KeptFileWriter::~KeptFileWriter()
{
    if (temp != nullptr && ! committed)
        temp->remove();
}

juce::File KeptFileWriter::getTemporaryFile() const
{
    return temp != nullptr ? temp->getFile() : juce::File();
}

bool KeptFileWriter::commit()
{
    if (temp == nullptr || committed)
        return false;

    const int fd = temp->getDescriptor();
    struct stat info {};
    if (::stat (resolved.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
    {
        // What the user set stays: the permission bits, and the group when
        // the user may give the file that group.
        if (::fchmod (fd, info.st_mode & 07777) != 0)
            return false;
        struct stat own {};
        if (::fstat (fd, &own) == 0 && own.st_gid != info.st_gid)
            if (::fchown (fd, (uid_t) -1, info.st_gid) == 0)
                ::fchmod (fd, info.st_mode & 07777);   // a change of group clears set-id bits
    }

    if (std::rename (temp->getFile().getFullPathName().toRawUTF8(), resolved.getFullPathName().toRawUTF8()) != 0)
        return false;
    committed = true;
    return true;
}

bool KeptFileWriter::isHiddenTemporaryFor (const juce::String& fileName, const juce::String& targetName)
{
    return LockedFile::isPrefixHexSuffix (fileName, "." + targetName + hiddenTempInfix, {});
}

int KeptFileWriter::removeLeftovers (const juce::File& folder, const juce::StringArray& keptFileNames)
{
    return LockedFile::removeUnlocked (folder, [&keptFileNames] (const juce::String& name)
    {
        for (const auto& kept : keptFileNames)
            if (isHiddenTemporaryFor (name, kept))
                return true;
        return false;
    });
}
