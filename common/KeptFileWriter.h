#pragma once

#include "platform/LockedFile.h"

#include <juce_core/juce_core.h>

// Replaces a file the user keeps (settings, the MIDI mapping, the library
// cache, cached downloads, a saved copy) by writing a temporary file beside
// it and renaming that over it, so that anyone reading, or a process ended at
// any instant, finds the old file or the new one, whole.
//
// A rename puts a new file in place of the name: it would turn a symbolic
// link into a plain file and give the file the mode of a new one. So the
// target is first followed through its links (chains of them, relative
// ones), the temporary file is made in the folder of the file they lead to
// and renamed over that file, and the link stays as the user made it. The
// new file gets the permission bits (and, where allowed, the group) of the
// file it replaces. A new file that holds secrets (keys, even sealed ones) is
// created readable by its owner alone; other new files get the usual mode.
// The temporary file is held locked while it exists (see LockedFile), so the
// start-up clean-up of another instance never removes it.
class KeptFileWriter
{
public:
    enum class Contents { ordinary, secrets };

    enum class TempName
    {
        hiddenSibling,   // "." + name + ".tmp-" + 16 hex digits
        dotTmp,          // name + ".tmp"; null when another process writes it
        downloadPart     // ".dravik-download-" + 16 hex digits + ".part"
    };

    explicit KeptFileWriter (const juce::File& target, Contents contents = Contents::ordinary,
                             TempName naming = TempName::hiddenSibling);
    ~KeptFileWriter();   // removes the temporary file unless it was committed

    // Whether a temporary file could be made; write into it by its name.
    bool isOpen() const noexcept { return temp != nullptr; }
    juce::File getTemporaryFile() const;
    // The file the target's links lead to: the one that is replaced.
    const juce::File& getResolvedTarget() const noexcept { return resolved; }

    // Gives the written file the target's mode and renames it over the
    // resolved target. False (and the old file untouched) when it cannot.
    bool commit();

    // The file a chain of symbolic links leads to (the file itself when it
    // is none), also when the last one leads to no file yet. Links are
    // followed for at most 40 steps, as the system does.
    static juce::File resolveLinks (const juce::File& file);

    // Whether a file name is one of hiddenSibling's temporary names for a
    // file of the given name.
    static bool isHiddenTemporaryFor (const juce::String& fileName, const juce::String& targetName);

    // Removes from folder the temporary files of the named kept files that
    // no process is writing (left by a process that was ended mid-write).
    static int removeLeftovers (const juce::File& folder, const juce::StringArray& keptFileNames);

    static constexpr const char* downloadPartPrefix = ".dravik-download-";
    static constexpr const char* downloadPartSuffix = ".part";

private:
    juce::File target, resolved;
    Contents contents;
    std::unique_ptr<LockedFile> temp;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (KeptFileWriter)
};
