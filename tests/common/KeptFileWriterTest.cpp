// Files the program replaces keep what the user set on them: a symbolic link
// stays a link (the file it leads to is replaced, in its own folder), the
// permission bits stay, and a new file that holds keys is private.
#include "common/CorruptCopy.h"
#include "common/KeptFileWriter.h"
#include "common/SettingsFile.h"
#include "library/LibraryCache.h"
#include "midi/MidiMappingStore.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Returns the permission and special bits of the file that stat reaches through any links. On
    // failure it returns (mode_t) -1, which matches none of the expected modes.
    mode_t modeOf (const juce::File& file)
    {
        struct stat info {};
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return (mode_t) -1;
        return info.st_mode & 07777;
    }

    // lstat does not follow the link, so this reports on the link entry itself.
    bool isLink (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
    }

    bool makeFile (const juce::File& file, const juce::String& text, mode_t mode)
    {
        // The mode is set with chmod after writing, so it is exactly the one given, whatever the
        // umask is.
        return file.replaceWithText (text) && ::chmod (file.getFullPathName().toRawUTF8(), mode) == 0;
    }

    // The process's umask, without changing it for longer than a moment.
    struct Umask
    {
        // umask returns the previous mask, which the destructor puts back when the scope ends.
        explicit Umask (mode_t mask) : saved (::umask (mask)) {}
        ~Umask() { ::umask (saved); }
        mode_t saved;
    };
}

TEST (KeptFileWriter, SettingsThroughALinkToAPrivateFileStayALinkToAPrivateFile)
{
    const auto dotfiles = freshFolder ("dotfiles");
    const auto real = dotfiles.getChildFile ("dravik-settings.json");
    // A settings file holding a key, readable by its owner alone.
    ASSERT_TRUE (makeFile (real, "{\"language\": \"en\", \"youtubeApiKey\": \"dpapi:c2VhbGVk\"}", 0600));

    const auto settings = getSettingsFile();
    // The program's settings path becomes a link to that file, as a user keeping dotfiles
    // elsewhere would make it.
    ASSERT_TRUE (makeLink (real.getFullPathName(), settings));

    ASSERT_TRUE (SettingsFile::write ("audioOnlyMode", true));

    EXPECT_TRUE (isLink (settings)) << "the link the user made stays";
    EXPECT_EQ (settings.getLinkedTarget(), real);
    EXPECT_EQ (modeOf (real), (mode_t) 0600) << "a file holding keys stays readable by its owner alone";
    EXPECT_TRUE (SettingsFile::readBool ("audioOnlyMode", false));
    EXPECT_EQ (SettingsFile::readString ("youtubeApiKey"), "dpapi:c2VhbGVk");
    EXPECT_TRUE (real.loadFileAsString().contains ("audioOnlyMode")) << "the linked file holds the new values";
    // Neither folder gains a leftover file, so the replacement was made beside the real file and
    // renamed over it.
    EXPECT_EQ (namesIn (dotfiles), juce::StringArray { "dravik-settings.json" }) << "no temporary file is left";
    EXPECT_EQ (namesIn (settings.getParentDirectory()), juce::StringArray { "settings.json" });
}

TEST (KeptFileWriter, ANewSettingsFileIsPrivateAndAUsersModeStays)
{
    // With umask 022 a plainly created file would get mode 0644, so the 0600 expected below comes
    // from the writer itself.
    Umask usual (022);
    const auto settings = getSettingsFile();
    ASSERT_FALSE (settings.exists());
    ASSERT_TRUE (SettingsFile::write ("language", "es"));
    EXPECT_EQ (modeOf (settings), (mode_t) 0600) << "a new file that holds keys";

    // A mode the user chose stays, looser or not: nothing is tightened on a guess.
    for (const mode_t mode : { (mode_t) 0644, (mode_t) 0640, (mode_t) 0600 })
    {
        ASSERT_EQ (::chmod (settings.getFullPathName().toRawUTF8(), mode), 0);
        ASSERT_TRUE (SettingsFile::write ("language", "pt"));
        EXPECT_EQ (modeOf (settings), mode);
    }

    // Files without keys are made with the usual mode.
    const auto mapping = MidiMappingStore::getMidiMappingFile();
    ASSERT_TRUE (KeptFileWriter::writeText (mapping, "{}"));
    // The mapping file holds no keys, so under umask 022 it gets the usual 0644.
    EXPECT_EQ (modeOf (mapping), (mode_t) 0644);
}

TEST (KeptFileWriter, LinksOfEveryFormLeadToTheReplacedFile)
{
    struct Case
    {
        const char* what;
        // Builds the links in `folder` towards `real`; returns the name written through.
        std::function<juce::File (const juce::File& folder, const juce::File& real)> make;
    };
    const std::vector<Case> cases {
        { "absolute link", [] (const juce::File& folder, const juce::File& real) {
              const auto link = folder.getChildFile ("kept.json");
              makeLink (real.getFullPathName(), link);
              return link; } },
        { "relative link", [] (const juce::File& folder, const juce::File&) {
              const auto link = folder.getChildFile ("kept.json");
              // Relative to the link's own folder "app", this leads to base/elsewhere/real.json.
              makeLink ("../elsewhere/real.json", link);
              return link; } },
        { "chain of a relative and an absolute link", [] (const juce::File& folder, const juce::File& real) {
              const auto middle = folder.getChildFile ("middle.json");
              makeLink (real.getFullPathName(), middle);
              const auto link = folder.getChildFile ("kept.json");
              // The relative name resolves to middle.json in the same folder, which in turn is an
              // absolute link to the real file.
              makeLink ("middle.json", link);
              return link; } },
        { "link through a linked folder", [] (const juce::File& folder, const juce::File& real) {
              // "linked" is a link to the whole elsewhere folder, so "linked/real.json" reaches
              // the real file through a linked folder.
              makeLink (real.getParentDirectory().getFullPathName(), folder.getChildFile ("linked"));
              const auto link = folder.getChildFile ("kept.json");
              makeLink ("linked/real.json", link);
              return link; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto base = freshFolder ("links");
        const auto folder = base.getChildFile ("app");
        const auto elsewhere = base.getChildFile ("elsewhere");
        folder.createDirectory();
        elsewhere.createDirectory();
        const auto real = elsewhere.getChildFile ("real.json");
        // 0640 is not what the umask would give, so a replacement that reset the mode would show.
        ASSERT_TRUE (makeFile (real, "old", 0640));
        const auto link = c.make (folder, real);
        // The folder's names are recorded now, so any file the write adds beside the link would
        // show in the comparison below.
        const auto before = namesIn (folder);

        ASSERT_TRUE (KeptFileWriter::writeText (link, "new"));
        EXPECT_TRUE (isLink (link));
        EXPECT_EQ (real.loadFileAsString(), "new");
        EXPECT_EQ (modeOf (real), (mode_t) 0640);
        EXPECT_EQ (namesIn (folder), before);
        EXPECT_EQ (namesIn (elsewhere), juce::StringArray { "real.json" });
    }
}

TEST (KeptFileWriter, ALinkToAFileNotYetMadeMakesItWhereTheLinkLeads)
{
    const auto base = freshFolder ("dangling");
    const auto link = base.getChildFile ("settings.json");
    // The link is dangling when it is made, and its target folder is created afterwards, but its
    // file is not.
    ASSERT_TRUE (makeLink ("store/settings.json", link));
    base.getChildFile ("store").createDirectory();

    // The last argument marks the contents as secrets, so the file created at the link's target
    // gets mode 0600.
    ASSERT_TRUE (KeptFileWriter::writeText (link, "{}", "\r\n", KeptFileWriter::Contents::secrets));
    EXPECT_TRUE (isLink (link));
    EXPECT_EQ (base.getChildFile ("store/settings.json").loadFileAsString(), "{}");
    EXPECT_EQ (modeOf (base.getChildFile ("store/settings.json")), (mode_t) 0600);
}

TEST (KeptFileWriter, AWriteThatCannotReachTheLinkedFileLeavesTheLinkAlone)
{
    const auto base = freshFolder ("unreachable");
    const auto link = base.getChildFile ("kept.json");
    // The link leads into a folder that does not exist, so the target cannot be created.
    ASSERT_TRUE (makeLink ("no-such-folder/real.json", link));

    EXPECT_FALSE (KeptFileWriter::writeText (link, "new"));
    EXPECT_TRUE (isLink (link)) << "never replaced by a plain file beside the link";
    EXPECT_EQ (namesIn (base), juce::StringArray { "kept.json" });
}

TEST (KeptFileWriter, ACorruptSettingsFileBehindALinkIsKeptBesideItselfAsPrivateAsItWas)
{
    const auto dotfiles = freshFolder ("dotfiles");
    const auto real = dotfiles.getChildFile ("settings.json");
    // The JSON is cut off after a key, so the file cannot be parsed, and it is readable by its
    // owner alone.
    ASSERT_TRUE (makeFile (real, "{\"youtubeApiKey\": \"plain-key\", ", 0600));
    const auto settings = getSettingsFile();
    ASSERT_TRUE (makeLink (real.getFullPathName(), settings));

    ASSERT_TRUE (SettingsFile::write ("language", "en"));
    // The copy of the unreadable file is made next to the real file behind the link, named with a
    // ".corrupt" suffix.
    const auto copy = dotfiles.getChildFile ("settings.json.corrupt");
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (modeOf (copy), (mode_t) 0600) << "the copy of a file with a key in it is no more readable than the file";
    EXPECT_TRUE (copy.loadFileAsString().contains ("plain-key"));
    EXPECT_TRUE (isLink (settings));
    // The write still succeeded: the link remains, and the new value reads back.
    EXPECT_EQ (SettingsFile::readString ("language"), "en");
}

TEST (KeptFileWriter, TheLibraryCacheAndTheMappingKeepTheirLinksAndModes)
{
    const auto store = freshFolder ("store");
    const auto realCache = store.getChildFile ("cache.json");
    const auto realMapping = store.getChildFile ("mapping.json");
    ASSERT_TRUE (makeFile (realCache, "{}", 0640));
    ASSERT_TRUE (makeFile (realMapping, "{\"version\": 1, \"name\": \"Mine\", \"mappings\": []}", 0600));
    const auto cacheLink = LibraryCache::getCacheFile();
    const auto mappingLink = MidiMappingStore::getMidiMappingFile();
    ASSERT_TRUE (makeLink (realCache.getFullPathName(), cacheLink));
    ASSERT_TRUE (makeLink (realMapping.getFullPathName(), mappingLink));

    {
        LibraryCache cache (cacheLink);
        LibraryCacheEntry entry;
        entry.title = "Song";
        const auto track = store.getChildFile ("song.wav");
        track.replaceWithText ("x");
        cache.put (track, entry);
        // The cache is saved explicitly through its link while the LibraryCache still exists.
        ASSERT_TRUE (cache.save());
    }
    {
        MidiMappingStore mapping;
        // By the time the store leaves this block, the mapping file has been written through its
        // link with the cleared binding.
        mapping.clearBinding ("deck1_cue");
    }

    EXPECT_TRUE (isLink (cacheLink));
    EXPECT_TRUE (isLink (mappingLink));
    EXPECT_TRUE (realCache.loadFileAsString().contains ("Song"));
    EXPECT_TRUE (realMapping.loadFileAsString().contains ("deck1_cue"));
    EXPECT_EQ (modeOf (realCache), (mode_t) 0640);
    EXPECT_EQ (modeOf (realMapping), (mode_t) 0600);
    // Only the three expected names are in the store folder, so no temporary file is left beside
    // either replaced file.
    EXPECT_EQ (namesIn (store), (juce::StringArray { "cache.json", "mapping.json", "song.wav" }));
}
