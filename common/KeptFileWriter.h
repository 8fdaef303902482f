#pragma once

#include "platform/LockedFile.h"

#include <juce_core/juce_core.h>

#include <memory>

// Every write of a file the user keeps (settings, the MIDI mapping and its
// exports, the library cache, cached downloads, a saved copy, a snapshot)
// goes through here. The target is first followed through its links by the
// system's rules (FileIdentity::resolveLinks); what is there decides how it
// is written:
//
// - replace: a regular file with one name in a folder we may write (or no
//   file yet). The contents go to a temporary file beside it, are flushed
//   and checked, and the temporary file is renamed over it: anyone reading,
//   or a process ended at any instant, finds the old file or the new one,
//   whole. A link stays a link; the new file gets the permission bits (and,
//   where allowed, the group) of the file it replaces; a new file that holds
//   secrets is readable by its owner alone, other new files get the usual
//   mode. The temporary file is held locked while it exists (LockedFile), so
//   the start-up clean-up of another instance never removes it.
// - inPlace: a regular file with other names (hard links), or one in a
//   folder where no file can be made while the file itself can be written.
//   A rename would split the names or cannot happen, so the file is
//   rewritten where it lies, as editors do. Its old contents are first
//   copied to a file of ours beside the path as given (".<name>.old-<16
//   hex>", held locked); a write that fails puts them back, and one cut
//   short by a kill is put back by the next start (removeLeftovers). The
//   copy goes when the new contents are on the disk.
// - intoSpecial: a FIFO or a character device. It is never replaced or
//   removed: it is opened without waiting (no reader on a FIFO: the save
//   fails at once) and the contents are written into it. A block device, a
//   socket or a folder is never written.
//
// Downloads (dotTmp, downloadPart names) are only ever replaced, and never
// over something that is not a regular file.
//
// Every failure keeps its errno (getError) for the message the owner shows.
class KeptFileWriter
{
public:
    enum class Contents { ordinary, secrets };

    enum class TempName
    {
        hiddenSibling,   // "." + name + ".tmp-" + 16 hex digits (kept files)
        dotTmp,          // name + ".tmp"; null when another process writes it
        downloadPart     // ".dravik-download-" + 16 hex digits + ".part"
    };

    enum class Way { none, replace, inPlace, intoSpecial };

    // Not an errno: what is at the path is a folder, a block device or a
    // socket, which no save writes.
    static constexpr int notAWritableKind = 0x10000;

    explicit KeptFileWriter (const juce::File& target, Contents contents = Contents::ordinary,
                             TempName naming = TempName::hiddenSibling);
    ~KeptFileWriter();   // an uncommitted write leaves the old file as it was

    bool isOpen() const noexcept { return way != Way::none; }
    Way getWay() const noexcept  { return way; }

    // Where the contents go, whichever the way. Valid while isOpen().
    juce::OutputStream& getStream();

    // The replace way's temporary file, for writers that open it by name
    // (downloads); empty for the other ways.
    juce::File getTemporaryFile() const;

    // The file the target's links lead to: the one that is written.
    const juce::File& getResolvedTarget() const noexcept { return resolved; }

    // Ends the write: the contents are flushed (and, with sync, pushed to
    // the disk), checked, and put in place. False, with the old file as it
    // was, when any step failed.
    bool commit (bool sync = true);

    // The errno of the first failure (or notAWritableKind); 0 when none.
    int getError() const noexcept;

    // The whole text as UTF-8 without a byte-order mark, every line break
    // made lineEnd. False (error set when given) when it could not be saved.
    static bool writeText (const juce::File& target, const juce::String& text, const char* lineEnd = "\r\n",
                           Contents contents = Contents::ordinary, int* errorOut = nullptr);

    // One file copied whole into another (written from its start and cut to
    // the copy's length) and checked to the last byte: the framework's copy
    // counts the bytes handed to its buffer, so a full disk looks like
    // success there.
    static bool copyWhole (const juce::File& source, const juce::File& target);

    // A failure's reason as a user reads it, in the current language
    // ("the disk is full", "permission denied", ...).
    static juce::String describeError (int error);

    // "<what> could not be saved to <path>: <reason>." in the current
    // language; what is already in that language ("the settings").
    static juce::String failureText (const juce::String& what, const juce::File& file, int error);

    // Whether a file name is one of hiddenSibling's temporary names for a
    // file of the given name.
    static bool isHiddenTemporaryFor (const juce::String& fileName, const juce::String& targetName);

    // At start, for each named kept file in folder: the temporary files of
    // replacements nobody is writing are removed, beside the name and beside
    // the file its links lead to (by that file's name); an in-place write a
    // kill cut short gets its old contents back. Returns how many went.
    static int removeLeftovers (const juce::File& folder, const juce::StringArray& keptFileNames);

    static constexpr const char* downloadPartPrefix = ".dravik-download-";
    static constexpr const char* downloadPartSuffix = ".part";

    class Stream;

private:
    bool openReplace (TempName naming);
    bool openInPlace();
    bool openSpecial();
    bool fail (int err);
    bool restoreOldContents();

    juce::File target, resolved;
    Contents contents;
    Way way = Way::none;
    int error = 0;
    std::unique_ptr<LockedFile> temp, oldContents;
    int targetFd = -1;
    std::unique_ptr<Stream> stream;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (KeptFileWriter)
};
