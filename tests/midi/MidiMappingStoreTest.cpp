/*
 * Tests MidiMappingStore end to end: the default action table, matching incoming MIDI messages to
 * actions, the learn sequence with its callbacks, the one-line JSON mapping file, import and
 * export, and how unreadable, oversized or unsaveable files are handled. The store reads the
 * mapping file when it is constructed, and binding changes write it. So several tests build a
 * second store to see what was persisted, and SetUp removes the file and any kept corrupt copies
 * so no test sees another's leftovers. Learning works as startLearn followed by handleLearnMessage
 * calls until a learnable message binds. The order of the start, changed and finish callbacks is
 * checked.
 */
#include "midi/MidiMappingStore.h"

#include <gtest/gtest.h>

namespace
{
// The same path the store reads and writes, so a test can inspect the persisted state byte for
// byte.
juce::File mappingFile() { return MidiMappingStore::getMidiMappingFile(); }

struct StoreTest : ::testing::Test
{
    void SetUp() override
    {
        mappingFile().deleteFile();
        // The wildcard matches both the plain ".corrupt" copy and numbered ones such as
        // ".2.corrupt", so each test's kept-copy numbering starts fresh.
        for (const auto& f : mappingFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "midi_mapping.json.*corrupt"))
            f.deleteFile();
    }
};

// Linear search over the table. It throws instead of returning, so an unknown id fails the test
// loudly. The returned reference points into the store and is only valid while that store lives.
const MidiActionDefinition& byId (const MidiMappingStore& store, const juce::String& id)
{
    for (const auto& d : store.getDefinitions())
        if (d.id == id)
            return d;
    throw std::runtime_error ("no such action");
}

// A dash stands for "no action matched", so expectations compare plain strings.
juce::String idFor (const MidiMappingStore& store, const juce::MidiMessage& m)
{
    const auto* d = store.findDefinitionFor (m);
    return d == nullptr ? juce::String ("-") : d->id;
}
} // namespace

TEST_F (StoreTest, DefaultTableHasTheFortyThreeActionsInOrder)
{
    MidiMappingStore store;
    const auto& defs = store.getDefinitions();
    ASSERT_EQ (defs.size(), 43u);
    EXPECT_EQ (defs.front().id, "deck1_play");
    EXPECT_EQ (defs[4].id, "deck1_tempo");
    EXPECT_EQ (defs[4].binding.type, midiBindingPitchBend);
    EXPECT_EQ (defs[17].id, "mixer_master_vol");
    // Channel 0 in a binding means any channel, as the matching test below shows with channels 5
    // and 16.
    EXPECT_EQ (defs[17].binding, (MidiBinding { midiBindingCc, 0, 14 }));
    EXPECT_EQ (defs.back().id, "browser_load_d2");
    EXPECT_EQ (defs[39].labelEs, juce::String::fromUTF8 ("Girar Perilla Navegación (Scroll)"));

    int perCategory[5] = {};
    // The five expected counts add up to 14 + 7 + 10 + 8 + 4 = 43, so every definition falls in
    // one of categories 0 to 4.
    for (const auto& d : defs)
        ++perCategory[d.category];
    EXPECT_EQ (perCategory[0], 14);
    EXPECT_EQ (perCategory[1], 7);
    EXPECT_EQ (perCategory[2], 10);
    EXPECT_EQ (perCategory[3], 8);
    EXPECT_EQ (perCategory[4], 4);
}

TEST_F (StoreTest, FindsTheFirstBoundActionInTableOrder)
{
    MidiMappingStore store;
    // Both play actions use note 11 and differ only by channel: 1 for deck 1 and 2 for deck 2.
    EXPECT_EQ (idFor (store, juce::MidiMessage::noteOn (1, 11, (juce::uint8) 100)), "deck1_play");
    EXPECT_EQ (idFor (store, juce::MidiMessage::noteOn (2, 11, (juce::uint8) 100)), "deck2_play");
    // A note-on with velocity 0 is a release and matches nothing, just like a real note-off on the
    // next line.
    EXPECT_EQ (idFor (store, juce::MidiMessage::noteOn (1, 11, (juce::uint8) 0)), "-") << "velocity 0 is a release";
    EXPECT_EQ (idFor (store, juce::MidiMessage::noteOff (1, 11)), "-");
    EXPECT_EQ (idFor (store, juce::MidiMessage::controllerEvent (5, 14, 10)), "mixer_master_vol") << "any channel";
    EXPECT_EQ (idFor (store, juce::MidiMessage::controllerEvent (16, 14, 10)), "mixer_master_vol");
    // The default tempo bindings are pitch bends on channels 1 and 2 with any wheel value, so
    // channel 3 finds nothing.
    EXPECT_EQ (idFor (store, juce::MidiMessage::pitchWheel (2, 9000)), "deck2_tempo");
    EXPECT_EQ (idFor (store, juce::MidiMessage::pitchWheel (3, 9000)), "-");
    // The controller value plays no part in matching: 10 and 3 both hit the same CC 14 binding.
    EXPECT_EQ (idFor (store, juce::MidiMessage::controllerEvent (1, 14, 3)), "mixer_master_vol");
    // Program changes are never bound in the default table.
    EXPECT_EQ (idFor (store, juce::MidiMessage::programChange (1, 3)), "-");
}

TEST_F (StoreTest, LearnBindsTheNextLearnableMessageAndSaves)
{
    MidiMappingStore store;
    juce::StringArray events;
    store.onLearnStarted = [&] (const juce::String& id) { events.add ("start " + id); };
    store.onLearnFinished = [&] (const juce::String& id, const MidiBinding& b)
    { events.add ("finish " + id + " " + juce::String (b.type) + "/" + juce::String (b.channel) + "/" + juce::String (b.number)); };
    store.onMappingsChanged = [&] { events.add ("changed"); };

    // An unknown id starts nothing and fires no callback; the event list checked below has no
    // entry for it.
    store.startLearn ("no_such_action");
    EXPECT_FALSE (store.isLearning());

    store.startLearn ("deck1_play");
    EXPECT_TRUE (store.isLearning());
    EXPECT_FALSE (store.handleLearnMessage (juce::MidiMessage::programChange (3, 1))) << "not learnable: learning goes on";
    EXPECT_TRUE (store.isLearning());
    EXPECT_TRUE (store.handleLearnMessage (juce::MidiMessage::noteOn (3, 40, (juce::uint8) 90)));
    EXPECT_FALSE (store.isLearning());
    // The learned binding is applied and saved ("changed") before the finish callback. In
    // "1/3/40", 1 is midiBindingNote's value, as the reload check below confirms.
    EXPECT_EQ (events.joinIntoString (","), "start deck1_play,changed,finish deck1_play 1/3/40");

    EXPECT_EQ (idFor (store, juce::MidiMessage::noteOn (3, 40, (juce::uint8) 0)), "-");
    EXPECT_EQ (idFor (store, juce::MidiMessage::noteOn (3, 40, (juce::uint8) 1)), "deck1_play");
    // Learning replaces the row's binding, and no other default uses channel 1 note 11.
    EXPECT_EQ (idFor (store, juce::MidiMessage::noteOn (1, 11, (juce::uint8) 1)), "-") << "the old binding is gone";

    // A fresh store reads the file the learn wrote.
    MidiMappingStore reloaded;
    EXPECT_EQ (byId (reloaded, "deck1_play").binding, (MidiBinding { midiBindingNote, 3, 40 }));
}

TEST_F (StoreTest, LearningAPitchWheelStoresNumberZeroAndMatchesAnyValue)
{
    MidiMappingStore store;
    store.startLearn ("mixer_crossfader");
    // The wheel position (1234) is discarded: the stored number is 0, and any later wheel value on
    // channel 5, such as 16000, matches.
    ASSERT_TRUE (store.handleLearnMessage (juce::MidiMessage::pitchWheel (5, 1234)));
    EXPECT_EQ (byId (store, "mixer_crossfader").binding, (MidiBinding { midiBindingPitchBend, 5, 0 }));
    EXPECT_EQ (idFor (store, juce::MidiMessage::pitchWheel (5, 16000)), "mixer_crossfader");
}

TEST_F (StoreTest, CancelReportsUnboundButKeepsTheBinding)
{
    MidiMappingStore store;
    // Starts as a value no real report would carry, so a report of unbound is distinguishable from
    // no report.
    MidiBinding reported { 9, 9, 9 };
    int finished = 0;
    store.onLearnFinished = [&] (const juce::String&, const MidiBinding& b) { reported = b; ++finished; };
    store.cancelLearn();
    EXPECT_EQ (finished, 0) << "nothing to cancel";

    store.startLearn ("deck1_cue");
    store.startLearn ("deck2_cue");   // replaces the first learn without a finish
    EXPECT_EQ (finished, 0);
    EXPECT_EQ (store.getLearningId(), "deck2_cue");
    store.cancelLearn();
    EXPECT_EQ (finished, 1);
    EXPECT_EQ (reported, MidiBinding::unbound());
    // Cancelling reports unbound to the listener but leaves the row's default binding (channel 2,
    // note 12) in place.
    EXPECT_EQ (byId (store, "deck2_cue").binding, (MidiBinding { midiBindingNote, 2, 12 }));
    // SetUp deleted the file, and neither startLearn nor cancelLearn writes it.
    EXPECT_FALSE (mappingFile().exists()) << "a cancel saves nothing";
}

TEST_F (StoreTest, FileIsOneLineInTheExactFormat)
{
    MidiMappingStore store;
    // Clearing a binding saves at once, which is the only reason the file exists here.
    store.clearBinding ("deck1_cue");
    const auto bytes = mappingFile().loadFileAsString();
    // Key order is version, name, mappings. Separators are ", " and ": ", rows follow table order,
    // and an unbound row is written as type none, channel 0, number -1.
    EXPECT_TRUE (bytes.startsWith ("{\"version\": 1, \"name\": \"Dravik Custom Mapping\", \"mappings\": [{\"id\": \"deck1_play\", \"type\": \"note\", \"channel\": 1, \"number\": 11}, {\"id\": \"deck1_cue\", \"type\": \"none\", \"channel\": 0, \"number\": -1}, "))
        << bytes;
    EXPECT_TRUE (bytes.contains ("{\"id\": \"deck1_tempo\", \"type\": \"pitchbend\", \"channel\": 1, \"number\": 0}"));
    EXPECT_TRUE (bytes.contains ("{\"id\": \"mixer_master_vol\", \"type\": \"cc\", \"channel\": 0, \"number\": 14}"));
    EXPECT_TRUE (bytes.endsWith ("{\"id\": \"browser_load_d2\", \"type\": \"note\", \"channel\": 7, \"number\": 71}]}"));
    // Checks for either a carriage return or a line feed: the whole file is a single line.
    EXPECT_FALSE (bytes.containsAnyOf ("\r\n"));

    MidiMappingStore afterRestart;
    EXPECT_EQ (byId (afterRestart, "deck1_cue").binding, MidiBinding::unbound());

    // Reset saves too: a store built afterwards sees deck1_cue back on channel 1, note 12.
    afterRestart.resetToDefaults();
    MidiMappingStore afterReset;
    EXPECT_EQ (byId (afterReset, "deck1_cue").binding, (MidiBinding { midiBindingNote, 1, 12 }));
}

TEST_F (StoreTest, PartialFileChangesOnlyTheRowsItNames)
{
    // No version or name keys. The entry 7 is not an object, one entry has an unknown id, and one
    // uses an upper-case type name; none of this rejects the whole file.
    mappingFile().replaceWithText (R"({"mappings": [{"id": "deck1_cue", "type": "cc", "channel": 4, "number": 20},)"
                                   R"( {"id": "deck2_cue", "type": "CC", "channel": 4, "number": 21}, 7, {"id": "unknown"}]})");
    MidiMappingStore store;
    EXPECT_EQ (byId (store, "deck1_cue").binding, (MidiBinding { midiBindingCc, 4, 20 }));
    // The unrecognised "CC" leaves deck2_cue unbound rather than at its default.
    EXPECT_EQ (byId (store, "deck2_cue").binding.type, midiBindingNone) << "type names are case-sensitive";
    // Rows the file does not name keep their defaults.
    EXPECT_EQ (byId (store, "deck1_play").binding, (MidiBinding { midiBindingNote, 1, 11 }));
}

TEST_F (StoreTest, ImportWorksAtOnceButIsNotWrittenUntilTheNextSave)
{
    MidiMappingStore store;
    store.clearBinding ("deck1_sync");   // writes the file
    const auto before = mappingFile().loadFileAsString();

    // An exported mapping of another setup: deck 1's play on CC 99, channel 9.
    auto exported = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("export.json");
    ASSERT_TRUE (store.exportToFile (exported));
    // The replace only works because export writes the same exact row format as the saved file;
    // otherwise the text would stay unchanged and the later match would fail.
    exported.replaceWithText (exported.loadFileAsString().replace (
        R"({"id": "deck1_play", "type": "note", "channel": 1, "number": 11})",
        R"({"id": "deck1_play", "type": "cc", "channel": 9, "number": 99})"));

    int changed = 0;
    store.onMappingsChanged = [&] { ++changed; };
    ASSERT_TRUE (store.importFromFile (exported));
    // An import fires a single change notification, not one per row.
    EXPECT_EQ (changed, 1);
    EXPECT_EQ (idFor (store, juce::MidiMessage::controllerEvent (9, 99, 5)), "deck1_play");

    EXPECT_EQ (mappingFile().loadFileAsString(), before) << "an import writes nothing";
    MidiMappingStore afterRestart;
    // The restarted store sees the saved file: deck1_play at its default and deck1_sync still
    // cleared from the earlier save.
    EXPECT_EQ (byId (afterRestart, "deck1_play").binding, (MidiBinding { midiBindingNote, 1, 11 }));
    EXPECT_EQ (byId (afterRestart, "deck1_sync").binding, MidiBinding::unbound());
}

// name gives both the temporary file and the test its name; write creates the bad file; tooLarge
// marks the case whose error must mention the size limit.
struct BadMapping
{
    const char* name;
    std::function<void (const juce::File&)> write;
    bool tooLarge;
};

// Inherits StoreTest so SetUp also cleans up the mapping file for each parameter.
class BadMappingFiles : public StoreTest, public ::testing::WithParamInterface<BadMapping> {};

TEST_P (BadMappingFiles, ImportIsRefusedWithAMessageAndTheMappingStaysIntact)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (juce::String ("bad-") + GetParam().name + ".json");
    GetParam().write (file);

    MidiMappingStore store;
    store.startLearn ("deck1_play");
    // The learn saves, giving a non-default saved state that a faulty import could overwrite.
    store.handleLearnMessage (juce::MidiMessage::noteOn (6, 60, (juce::uint8) 1));
    const auto savedBefore = mappingFile().loadFileAsString();
    int changed = 0;
    store.onMappingsChanged = [&] { ++changed; };

    EXPECT_FALSE (store.importFromFile (file));
    EXPECT_TRUE (store.getLastError().isNotEmpty());
    if (GetParam().tooLarge)
    {
        EXPECT_TRUE (store.getLastError().contains ("1 MB")) << store.getLastError();
    }
    EXPECT_EQ (changed, 0);
    EXPECT_EQ (byId (store, "deck1_play").binding, (MidiBinding { midiBindingNote, 6, 60 }));
    // Several bad files name deck1_cue with otherwise usable data. It keeps its default, so an
    // import is all-or-nothing.
    EXPECT_EQ (byId (store, "deck1_cue").binding, (MidiBinding { midiBindingNote, 1, 12 }));
    EXPECT_EQ (mappingFile().loadFileAsString(), savedBefore);
    file.deleteFile();
}

// Each case fails for a different reason: truncated JSON, a root that is not an object, mappings
// that are not an array, wrong value types, out-of-range channel or number, 60000 nested brackets,
// and sheer size.
INSTANTIATE_TEST_SUITE_P (Files, BadMappingFiles, ::testing::Values (
    BadMapping { "truncated", [] (const juce::File& f) { f.replaceWithText (R"({"version": 1, "mappings": [{"id": "deck1_cue", "type": "cc", "chan)"); }, false },
    BadMapping { "notAnObject", [] (const juce::File& f) { f.replaceWithText ("[1, 2, 3]"); }, false },
    BadMapping { "mappingsNotAnArray", [] (const juce::File& f) { f.replaceWithText (R"({"mappings": {"id": "deck1_cue"}})"); }, false },
    BadMapping { "channelIsText", [] (const juce::File& f) { f.replaceWithText (R"({"mappings": [{"id": "deck1_cue", "type": "cc", "channel": "one", "number": 4}]})"); }, false },
    BadMapping { "idIsNumber", [] (const juce::File& f) { f.replaceWithText (R"({"mappings": [{"id": 5, "type": "cc", "channel": 1, "number": 4}]})"); }, false },
    BadMapping { "channel17", [] (const juce::File& f) { f.replaceWithText (R"({"mappings": [{"id": "deck1_cue", "type": "cc", "channel": 17, "number": 4}]})"); }, false },
    BadMapping { "negativeChannel", [] (const juce::File& f) { f.replaceWithText (R"({"mappings": [{"id": "deck1_cue", "type": "cc", "channel": -3, "number": 4}]})"); }, false },
    BadMapping { "number128", [] (const juce::File& f) { f.replaceWithText (R"({"mappings": [{"id": "deck1_cue", "type": "note", "channel": 1, "number": 128}]})"); }, false },
    BadMapping { "hugeNumber", [] (const juce::File& f) { f.replaceWithText (R"({"mappings": [{"id": "deck1_cue", "type": "note", "channel": 1, "number": 99999999999}]})"); }, false },
    BadMapping { "deepNesting", [] (const juce::File& f) { f.replaceWithText ("{\"mappings\": " + juce::String::repeatedString ("[", 60000)); }, false },
    BadMapping { "fiftyMegabytes", [] (const juce::File& f)
    {
        juce::FileOutputStream out (f);
        // The prefix is a valid mapping, and the padding sits inside a string closed at the end,
        // so only the size makes the file bad.
        out.writeText (R"({"mappings": [{"id": "deck1_cue", "type": "cc", "channel": 1, "number": 4}], "pad": ")", false, false, nullptr);
        const juce::HeapBlock<char> block (1 << 20, true);
        std::memset (block.get(), 'x', 1 << 20);
        // 50 blocks of 1 << 20 = 1,048,576 bytes, about 52.4 million bytes of padding.
        for (int i = 0; i < 50; ++i)
            out.write (block.get(), 1 << 20);
        out.writeText ("\"}", false, false, nullptr);
    }, true }),
    [] (const ::testing::TestParamInfo<BadMapping>& info) { return std::string (info.param.name); });

TEST_F (StoreTest, AnUnreadableFileAtStartIsKeptAsideAndNeverOverwritten)
{
    // An unclosed array cannot be parsed.
    mappingFile().replaceWithText ("{\"mappings\": [");
    {
        // The scope ends the first store before the kept copy is inspected.
        MidiMappingStore store;
        EXPECT_EQ (byId (store, "deck1_play").binding, (MidiBinding { midiBindingNote, 1, 11 })) << "defaults";
    }
    const auto kept = mappingFile().getSiblingFile ("midi_mapping.json.corrupt");
    EXPECT_EQ (kept.loadFileAsString(), "{\"mappings\": [");

    mappingFile().replaceWithText ("{\"mappings\": [{\"id\": \"deck1_cue\", ");
    // The ".corrupt" name is already taken, so this second unreadable file goes to the numbered
    // ".2.corrupt" name.
    MidiMappingStore second;
    EXPECT_EQ (kept.loadFileAsString(), "{\"mappings\": [") << "the first kept copy stays";
    // The one naming rule of every kept copy: "<name>.2.corrupt".
    EXPECT_EQ (mappingFile().getSiblingFile ("midi_mapping.json.2.corrupt").loadFileAsString(),
               "{\"mappings\": [{\"id\": \"deck1_cue\", ");
    // The second store also falls back to defaults and ignores the partial deck1_cue entry.
    EXPECT_EQ (byId (second, "deck1_cue").binding, (MidiBinding { midiBindingNote, 1, 12 }));
}

TEST_F (StoreTest, AFailedSaveKeepsTheOldFileAndSaysSo)
{
    MidiMappingStore store;
    store.clearBinding ("deck1_play");
    const auto before = mappingFile().loadFileAsString();
    const auto folder = mappingFile().getParentDirectory();
    // Makes the folder read-only so the next save cannot replace the file.
    ASSERT_TRUE (folder.setReadOnly (true));
    // Root writes anywhere; the check only proves something where permissions bind.
    const bool permissionsBind = ! folder.getChildFile ("probe").create().wasOk();
    store.clearBinding ("deck1_cue");
    // Permissions are restored before any check, so later tests can write the folder even if a
    // check fails.
    folder.setReadOnly (false);
    folder.getChildFile ("probe").deleteFile();
    if (permissionsBind)
    {
        // The old file is byte-identical, and the store reports the failure through getLastError.
        EXPECT_EQ (mappingFile().loadFileAsString(), before);
        EXPECT_TRUE (store.getLastError().isNotEmpty());
    }
    // Saves go through a hidden temporary file in the same folder. This check holds whether or not
    // the save could write.
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, ".midi_mapping.json.tmp-*").isEmpty()) << "no temporary file left";
}
