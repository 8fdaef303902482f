#include "engine/AudioEngine.h"
#include "common/SettingsFile.h"

#include <gtest/gtest.h>

#include <ctime>

namespace
{
    juce::File dataFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Dravik");
    }

    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock mb;
        f.loadFileAsData (mb);
        return mb;
    }

    std::string asString (const juce::MemoryBlock& mb)
    {
        return std::string (static_cast<const char*> (mb.getData()), mb.getSize());
    }
}

TEST (SettingsFile, LivesInTheDravikDataFolderWhichItCreates)
{
    ASSERT_FALSE (dataFolder().exists());
    const auto file = getSettingsFile();
    EXPECT_EQ (file, dataFolder().getChildFile ("settings.json"));
    EXPECT_TRUE (dataFolder().isDirectory());
    EXPECT_FALSE (file.exists()) << "locating the file must not create it";
    EXPECT_TRUE (file.getFullPathName().contains ("/.config/Dravik/"));
}

TEST (SettingsFile, FirstWriteCreatesAFileWithExactlyOneProperty)
{
    EXPECT_TRUE (SettingsFile::read ("language").isVoid());
    ASSERT_TRUE (SettingsFile::write ("language", "en"));
    EXPECT_EQ (asString (bytesOf (getSettingsFile())), "{\r\n  \"language\": \"en\"\r\n}");
}

TEST (SettingsFile, BytesAreThoseOfTheFrameworkWriterWithCrlfAnd15Decimals)
{
    auto obj = SettingsFile::load();
    obj->setProperty ("language", "pt");
    obj->setProperty ("onboardingDone", true);
    obj->setProperty ("waveLow", -1689274);
    // The framework's writer gives doubles in their shortest exact form.
    obj->setProperty ("ratio", 1.0 / 3.0);
    obj->setProperty ("folder", juce::String::fromUTF8 ("/home/dj/Grabaci\xc3\xb3n"));
    ASSERT_TRUE (SettingsFile::save (*obj));

    const auto text = asString (bytesOf (getSettingsFile()));
    const std::string expected =
        "{\r\n"
        "  \"language\": \"pt\",\r\n"
        "  \"onboardingDone\": true,\r\n"
        "  \"waveLow\": -1689274,\r\n"
        "  \"ratio\": 0.3333333333333333,\r\n"
        "  \"folder\": \"/home/dj/Grabaci\\u00f3n\"\r\n"
        "}";
    EXPECT_EQ (text, expected);

    // No byte-order mark, no bare LF anywhere.
    EXPECT_NE (text.substr (0, 3), "\xEF\xBB\xBF");
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n')
        {
            ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        }
    }

    // And it reads back as written.
    EXPECT_EQ (SettingsFile::readString ("folder"), juce::String::fromUTF8 ("/home/dj/Grabaci\xc3\xb3n"));
    EXPECT_EQ ((int) SettingsFile::read ("waveLow"), -1689274);
}

TEST (SettingsFile, EmptyObjectIsWrittenAsTheFrameworkDoes)
{
    ASSERT_TRUE (SettingsFile::write ("k", 1));
    ASSERT_TRUE (SettingsFile::remove ("k"));
    EXPECT_EQ (asString (bytesOf (getSettingsFile())), "{\r\n}");
}

TEST (SettingsFile, WritesKeepEveryOtherKey)
{
    SettingsFile::write ("a", "x");
    SettingsFile::write ("b", 2);
    SettingsFile::write ("a", "y");
    SettingsFile::remove ("missing");
    auto obj = SettingsFile::load();
    EXPECT_EQ (obj->getProperty ("a").toString(), "y");
    EXPECT_EQ ((int) obj->getProperty ("b"), 2);
    EXPECT_EQ (obj->getProperties().size(), 2);
}

struct BadContentCase { const char* name; const char* content; bool keptAsCorrupt; };

class SettingsFileBadContent : public ::testing::TestWithParam<BadContentCase> {};

TEST_P (SettingsFileBadContent, GettersGiveDefaultsAndTheNextSetterWritesItsKeyAlone)
{
    const auto& c = GetParam();
    const auto file = getSettingsFile();
    ASSERT_TRUE (file.replaceWithText (c.content));

    EXPECT_TRUE (SettingsFile::read ("language").isVoid());
    EXPECT_EQ (SettingsFile::readString ("language", "system"), "system");
    EXPECT_TRUE (SettingsFile::readBool ("youtubeAutoplay", true));
    EXPECT_EQ (SettingsFile::load()->getProperties().size(), 0);

    ASSERT_TRUE (SettingsFile::write ("language", "es"));
    EXPECT_EQ (file.loadFileAsString(), "{\r\n  \"language\": \"es\"\r\n}");

    const auto corrupt = file.getSiblingFile ("settings.json.corrupt");
    EXPECT_EQ (corrupt.existsAsFile(), c.keptAsCorrupt);
    if (c.keptAsCorrupt)
    {
        EXPECT_EQ (corrupt.loadFileAsString(), juce::String (c.content));
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, SettingsFileBadContent, ::testing::Values (
    BadContentCase { "empty", "", false },
    BadContentCase { "blank", "  \r\n", false },
    BadContentCase { "array", "[1, 2, 3]", true },
    BadContentCase { "string", "\"just text\"", true },
    BadContentCase { "notJson", "language = es", true },
    BadContentCase { "truncated", "{\r\n  \"language\": \"e", true }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (SettingsFile, AFolderNamedSettingsJsonCountsAsAbsent)
{
    ASSERT_TRUE (getSettingsFile().createDirectory());
    EXPECT_TRUE (SettingsFile::read ("language").isVoid());
}

namespace
{
    double cpuSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
    }

    std::string manyKeys (int count)
    {
        std::string s = "{\r\n";
        for (int i = 0; i < count; ++i)
            s += "  \"key" + std::to_string (i) + "\": \"value number " + std::to_string (i) + "\",\r\n";
        return s + "  \"language\": \"es\"\r\n}";
    }
}

// The framework's parser recursed once per '[' and ran the stack out before
// the corrupt-file copy could act: the program could not start at all.
TEST (SettingsFile, FiftyThousandOpenBracketsGiveDefaultsAndAreKeptAside)
{
    const auto file = getSettingsFile();
    const std::string brackets (50000, '[');
    ASSERT_TRUE (file.replaceWithText (brackets));

    EXPECT_TRUE (SettingsFile::read ("language").isVoid());
    EXPECT_EQ (SettingsFile::load()->getProperties().size(), 0);
    EXPECT_TRUE (SettingsFile::readBool ("youtubeAutoplay", true));

    ASSERT_TRUE (SettingsFile::write ("language", "pt"));
    EXPECT_EQ (asString (bytesOf (file)), "{\r\n  \"language\": \"pt\"\r\n}");
    EXPECT_EQ (asString (bytesOf (file.getSiblingFile ("settings.json.corrupt"))), brackets);
}

TEST (SettingsFile, ASecondCorruptFileDoesNotOverwriteTheFirstKeptCopy)
{
    const auto file = getSettingsFile();
    const char* const corruptions[] = { "first {", "[\"second\"]", "third" };

    for (auto* text : corruptions)
    {
        ASSERT_TRUE (file.replaceWithText (text));
        ASSERT_TRUE (SettingsFile::write ("language", "en"));
        ASSERT_TRUE (SettingsFile::write ("onboardingDone", true)) << "a file we wrote is not kept again";
    }

    EXPECT_EQ (file.getSiblingFile ("settings.json.corrupt").loadFileAsString(), "first {");
    EXPECT_EQ (file.getSiblingFile ("settings.json.2.corrupt").loadFileAsString(), "[\"second\"]");
    EXPECT_EQ (file.getSiblingFile ("settings.json.3.corrupt").loadFileAsString(), "third");
    EXPECT_FALSE (file.getSiblingFile ("settings.json.4.corrupt").exists());
    EXPECT_EQ (file.loadFileAsString(), "{\r\n  \"language\": \"en\",\r\n  \"onboardingDone\": true\r\n}");
}

// A start reads the file dozens of times (every getter parses it). Whatever
// the file holds, those reads and the first write stay under 2 s of CPU; a
// 3.6 MB file of 200,000 keys took 30 s per read with the framework's parser.
// The contents are made by the test that uses them: every process of the
// unit-test program registers these cases, and building 3.6 MB of text at
// registration cost each of them a quarter of a second.
struct LargeCase { const char* name; std::string (*make)(); bool readable; };

class SettingsFileLarge : public ::testing::TestWithParam<LargeCase> {};

TEST_P (SettingsFileLarge, ThirtyReadsAndAWriteTakeUnderTwoSeconds)
{
    const auto& c = GetParam();
    const auto content = c.make();
    const auto file = getSettingsFile();
    for (const auto& kept : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.corrupt"))
        kept.deleteFile();
    // A file output stream appends to what is there: start from no file.
    ASSERT_TRUE (file.deleteFile());
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.write (content.data(), content.size());
    }

    const auto start = cpuSeconds();
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ (SettingsFile::readString ("language", "system"), c.readable ? "es" : "system");
    ASSERT_TRUE (SettingsFile::write ("onboardingDone", true));
    const auto elapsed = cpuSeconds() - start;

    std::cout << content.size() << " bytes: " << elapsed << " s CPU\n";
#if DRAVIK_SANITIZE
    const double limit = 8.0;   // the sanitizers make every allocation several times dearer
#else
    const double limit = 2.0;
#endif
    EXPECT_LT (elapsed, limit);
    EXPECT_TRUE (SettingsFile::readBool ("onboardingDone", false));

    const auto kept = file.getSiblingFile ("settings.json.corrupt");
    EXPECT_EQ (kept.existsAsFile(), ! c.readable);
    if (! c.readable)
    {
        EXPECT_EQ (kept.getSize(), (juce::int64) content.size());
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, SettingsFileLarge, ::testing::Values (
    LargeCase { "twoHundredThousandKeys", [] { return manyKeys (200000); }, false },
    LargeCase { "atTheSizeLimit", [] { int n = (int) SettingsFile::maxFileBytes / 30; auto s = manyKeys (n); while (s.size() > SettingsFile::maxFileBytes) s = manyKeys (n -= 10); return s; }, true },
    LargeCase { "deepArraysInAKey", [] { return "{\"language\": \"es\", \"x\": " + std::string (2000, '[') + std::string (2000, ']') + "}"; }, false }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (RecordingDirectory, DefaultIsMusicDravikRecordingsAndIsNotCreated)
{
    AudioEngine engine;
    const auto expected = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Dravik_Recordings");
    EXPECT_EQ (AudioEngine::getDefaultRecordingDirectory(), expected);
    EXPECT_EQ (engine.getRecordingDirectory(), expected);
    EXPECT_FALSE (expected.exists());
    EXPECT_FALSE (getSettingsFile().exists());
}

TEST (RecordingDirectory, ChosenFolderIsStoredAndUsed)
{
    const auto chosen = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sets");
    ASSERT_TRUE (chosen.createDirectory());
    SettingsFile::write ("language", "en");
    {
        AudioEngine engine;
        engine.setRecordingDirectory (chosen);
        EXPECT_EQ (engine.getRecordingDirectory(), chosen);
    }
    EXPECT_EQ (SettingsFile::readString ("recordingDirectory"), chosen.getFullPathName());
    EXPECT_EQ (SettingsFile::readString ("language"), "en");

    AudioEngine fresh; // a new start reads the file
    EXPECT_EQ (fresh.getRecordingDirectory(), chosen);
}

TEST (RecordingDirectory, DefaultOrMissingFolderRemovesTheKeyAndKeepsOthers)
{
    const auto chosen = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sets");
    ASSERT_TRUE (chosen.createDirectory());
    AudioEngine engine;
    engine.setRecordingDirectory (chosen);
    SettingsFile::write ("language", "pt");

    engine.setRecordingDirectory (AudioEngine::getDefaultRecordingDirectory());
    EXPECT_TRUE (SettingsFile::read ("recordingDirectory").isVoid());
    EXPECT_EQ (SettingsFile::readString ("language"), "pt");

    engine.setRecordingDirectory (chosen);
    const auto missing = chosen.getSiblingFile ("gone");
    engine.setRecordingDirectory (missing);
    EXPECT_TRUE (SettingsFile::read ("recordingDirectory").isVoid());
    // The cache holds the missing folder, but it is not a folder: fall back
    // to the settings (now without the key) and then the default.
    EXPECT_EQ (engine.getRecordingDirectory(), AudioEngine::getDefaultRecordingDirectory());
}

TEST (RecordingDirectory, StoredValueIsTrimmedAndBlankOrDeletedCountsAsAbsent)
{
    const auto chosen = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("with blanks");
    ASSERT_TRUE (chosen.createDirectory());

    SettingsFile::write ("recordingDirectory", "  " + chosen.getFullPathName() + " \t");
    {
        AudioEngine engine;
        EXPECT_EQ (engine.getRecordingDirectory(), chosen);
    }

    SettingsFile::write ("recordingDirectory", "   ");
    {
        AudioEngine engine;
        EXPECT_EQ (engine.getRecordingDirectory(), AudioEngine::getDefaultRecordingDirectory());
    }

    SettingsFile::write ("recordingDirectory", chosen.getFullPathName());
    ASSERT_TRUE (chosen.deleteRecursively());
    {
        AudioEngine engine;
        EXPECT_EQ (engine.getRecordingDirectory(), AudioEngine::getDefaultRecordingDirectory());
        EXPECT_FALSE (SettingsFile::read ("recordingDirectory").isVoid()) << "the key stays until the next setter";
    }
}

//==============================================================================
// Files a user edited by hand: what can be read is kept, whole.

// A valid file well past what our setters write (about 100 KB: long values,
// many keys) is read like any other: a setter keeps every key of it.
TEST (SettingsFile, AHundredKilobyteValidFileKeepsEverySetting)
{
    const auto file = getSettingsFile();
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty ("language", "pt");
    object->setProperty ("onboardingDone", true);
    for (int i = 0; i < 1500; ++i)
        object->setProperty (juce::Identifier ("userNote" + juce::String (i)),
                             "a note the user keeps here, number " + juce::String (i) + juce::String::repeatedString ("x", 20));
    const auto text = SettingsFile::toText (*object);
    ASSERT_GT (text.getNumBytesAsUTF8(), (size_t) 100 * 1024);
    ASSERT_TRUE (file.replaceWithText (text));

    EXPECT_EQ (SettingsFile::readString ("language"), "pt");
    EXPECT_TRUE (SettingsFile::readBool ("onboardingDone", false)) << "not a first run";
    EXPECT_EQ (SettingsFile::checkAtStart(), juce::String()) << "nothing to tell";

    ASSERT_TRUE (SettingsFile::write ("youtubeAutoplay", false));
    const auto after = SettingsFile::load();
    EXPECT_EQ (after->getProperties().size(), object->getProperties().size() + 1);
    for (const auto& p : object->getProperties())
        EXPECT_EQ (after->getProperty (p.name), p.value) << p.name.toString();
    EXPECT_FALSE (file.getSiblingFile ("settings.json.corrupt").exists());
}

// A file that the read limit takes only in its compact form (many keys, no
// indentation: the form a user's own tools may write) is saved in a form the
// next start reads again, every setting kept; one that no form brings under
// the limit is not written, the old file stays, and the failure is said.
TEST (SettingsFile, ASaveNeverWritesAFileTheNextStartCannotRead)
{
    const auto file = getSettingsFile();
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty ("language", "en");
    object->setProperty ("onboardingDone", true);
    for (int i = 0; object->getProperties().size() < 9000; ++i)
        object->setProperty (juce::Identifier ("k" + juce::String (i)), 0);
    const auto compact = juce::JSON::toString (juce::var (object.get()), true, 15);
    ASSERT_LT (compact.getNumBytesAsUTF8(), SettingsFile::maxFileBytes);
    ASSERT_GT (SettingsFile::toText (*object).getNumBytesAsUTF8() + 9000, SettingsFile::maxFileBytes)
        << "the indented form passes the limit";
    ASSERT_TRUE (file.replaceWithText (compact));

    ASSERT_TRUE (SettingsFile::write ("youtubeAutoplay", false));
    EXPECT_LE ((size_t) file.getSize(), SettingsFile::maxFileBytes);
    const auto after = SettingsFile::load();
    EXPECT_EQ (after->getProperties().size(), object->getProperties().size() + 1);
    EXPECT_EQ (SettingsFile::readString ("language"), "en");
    EXPECT_EQ (SettingsFile::checkAtStart(), juce::String()) << "the next start reads it";
    EXPECT_FALSE (file.getSiblingFile ("settings.json.corrupt").exists());

    // A value that would take the file past the limit in any form.
    const auto before = file.loadFileAsString();
    const int failuresBefore = SettingsFile::failureCount();
    EXPECT_FALSE (SettingsFile::write ("userNote", juce::String::repeatedString ("x", (int) SettingsFile::maxFileBytes)));
    EXPECT_EQ (file.loadFileAsString(), before) << "the old file stays";
    EXPECT_EQ (SettingsFile::failureCount(), failuresBefore + 1);
    EXPECT_TRUE (SettingsFile::lastFailureText().contains ("too large")) << SettingsFile::lastFailureText();
}

// A folder name in Latin-1 (not valid UTF-8) survives every later save byte
// for byte, beside characters that are valid (accents, and one past U+FFFF
// whose escape ends in the same digits as the kept byte's).
TEST (SettingsFile, BytesThatAreNotUtf8SurviveASaveByteForByte)
{
    const auto file = getSettingsFile();
    const std::string folder = "/home/dj/M\xfasica/Grabaci\xf3n caf\xe9";
    const std::string before = "{\r\n  \"recordingDirectory\": \"" + folder + "\",\r\n"
                               "  \"downloadsFolder\": \"/home/dj/Caf\xc3\xa9 \xf0\x9f\x93\xa9\"\r\n}";
    ASSERT_TRUE (file.deleteFile());
    {
        juce::FileOutputStream out (file);
        out.write (before.data(), before.size());
    }
    EXPECT_EQ (SettingsFile::checkAtStart(), juce::String()) << "a readable file";

    ASSERT_TRUE (SettingsFile::write ("language", "es"));
    ASSERT_TRUE (SettingsFile::write ("youtubeAutoplay", true));

    const auto after = asString (bytesOf (file));
    EXPECT_NE (after.find ("\"recordingDirectory\": \"" + folder + "\""), std::string::npos) << after;
    EXPECT_NE (after.find ("\\u00e9 \\ud83d\\udce9"), std::string::npos) << "valid text is written as always: " << after;
    EXPECT_EQ (SettingsFile::readString ("downloadsFolder"), juce::String::fromUTF8 ("/home/dj/Caf\xc3\xa9 \xf0\x9f\x93\xa9"));
    EXPECT_EQ (SettingsFile::readString ("language"), "es");
}

// A file that cannot be read is named at start, with its copy; the copy is
// made once.
TEST (SettingsFile, AnUnreadableFileIsNamedAtStartWithItsCopy)
{
    const auto file = getSettingsFile();
    for (const auto& kept : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.corrupt"))
        kept.deleteFile();
    ASSERT_TRUE (file.replaceWithText ("{\"language\": \"pt\", \"recordingDirectory\": "));

    const auto notice = SettingsFile::checkAtStart();
    EXPECT_TRUE (notice.contains (file.getFullPathName())) << notice;
    const auto copies = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.corrupt");
    ASSERT_EQ (copies.size(), 1);
    EXPECT_TRUE (notice.contains (copies[0].getFullPathName())) << notice;
    EXPECT_EQ (copies[0].loadFileAsString(), "{\"language\": \"pt\", \"recordingDirectory\": ");

    ASSERT_TRUE (SettingsFile::write ("onboardingDone", true));
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.corrupt").size(), 1)
        << "the save does not copy it again";
    EXPECT_EQ (SettingsFile::checkAtStart(), juce::String());
}
