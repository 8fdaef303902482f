/*
 * Helpers for tests: an emptied folder in the current home, a symbolic link made with POSIX
 * symlink, and a sorted listing of a folder's direct children.
 */
#include "support/TestFolders.h"

#include <unistd.h>

juce::File freshFolder (const juce::String& name)
{
    auto dir = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
    dir.deleteRecursively();
    dir.createDirectory();
    return dir;
}

bool makeLink (const juce::String& linkText, const juce::File& link)
{
    return ::symlink (linkText.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    // Case-sensitive sort of bare names; the listing is not recursive.
    names.sort (false);
    return names;
}
