/*
 * Holds the fixed table of bindable controller actions, each with a default and a current binding.
 * It also keeps a packed atomic copy of every current binding, so the MIDI input thread can match
 * messages without reading the definitions' binding fields. Construction builds the defaults first
 * and then overlays whatever usable entries midi_mapping.json holds, so an action the file leaves
 * out or gets wrong keeps its default. Every binding change goes through setBinding, which writes
 * both copies; learn, clear and reset then save the whole table and notify through
 * onMappingsChanged. Import checks a whole file before applying any of it, while the start-up load
 * applies entry by entry and collects a notice for what it drops.
 */
#include "midi/MidiMappingStore.h"

#include "common/CorruptCopy.h"
#include "common/JsonReader.h"
#include "common/KeptFileWriter.h"
#include "common/LanguageManager.h"
#include "common/SaveFailures.h"
#include "platform/FileIdentity.h"

namespace
{
// Gives the spelling of a binding type in the mapping file; typeFromText is its inverse, and any
// type other than the three known ones is written as "none".
const char* typeText (int type)
{
    switch (type)
    {
        case midiBindingNote:      return "note";
        case midiBindingCc:        return "cc";
        case midiBindingPitchBend: return "pitchbend";
        default:                   return "none";
    }
}

// Any other text becomes an unbound binding, so a file with an unfamiliar type disables that
// action rather than being rejected. A missing type, read as "", does the same.
int typeFromText (const juce::String& text)
{
    if (text == "note")      return midiBindingNote;
    if (text == "cc")        return midiBindingCc;
    if (text == "pitchbend") return midiBindingPitchBend;
    return midiBindingNone;
}

// Accepts JSON numbers that hold a whole value: integer vars outright, and doubles only when
// finite, without a fraction and below 1e9 in size. So 3.0 passes while 3.5, NaN and 1e12 fail;
// the callers check the actual range afterwards.
bool isInteger (const juce::var& v)
{
    if (v.isInt() || v.isInt64())
        return true;
    if (v.isDouble())
    {
        const double d = (double) v;
        return std::isfinite (d) && d == std::floor (d) && std::abs (d) < 1.0e9;
    }
    return false;
}

// The file's previous contents are kept beside it when they cannot be read,
// so that a user's mapping is never silently replaced; an earlier kept copy
// is never overwritten (the one naming rule of CorruptCopy). Returns the
// copy's name, or none when no copy could be made.
juce::File keepCorruptCopy (const juce::File& linkOrFile)
{
    juce::File kept;
    if (CorruptCopy::keepAside (linkOrFile, true, &kept))
        return kept;
    // An empty File tells loadAtStart that no copy exists, so its notice then leaves out the kept
    // name.
    return {};
}
} // namespace

// Defaults must be in place before the file is read: loadAtStart only overlays entries, and an
// empty or unreadable file leaves these defaults untouched.
MidiMappingStore::MidiMappingStore()
{
    buildDefaultDefinitions();
    const auto file = getMidiMappingFile();
    if (file.existsAsFile())
        loadAtStart (file);
}

// Appends one action whose current binding starts equal to its default; labels are decoded as
// UTF-8 so the accented Spanish text comes through intact.
void MidiMappingStore::addDefinition (const char* id, const char* labelEs, const char* labelEn,
                                      int category, int deck, int type, int channel, int number)
{
    MidiActionDefinition d;
    d.id = id;
    d.labelEs = juce::String::fromUTF8 (labelEs);
    d.labelEn = juce::String::fromUTF8 (labelEn);
    d.category = category;
    d.deck = deck;
    d.defaultBinding = { type, channel, number };
    d.binding = d.defaultBinding;
    definitions.push_back (d);
}

// Rebuilds the action table in its fixed order, which is also the search order of
// findDefinitionFor and the row order of the table view. Category runs 0 to 4, and deck is 0, 1 or
// -1 for actions not tied to a deck. A channel of 0, as for master volume, is treated by
// findDefinitionFor as any channel.
void MidiMappingStore::buildDefaultDefinitions()
{
    definitions.clear();
    definitions.reserve (numActions);
    const int N = midiBindingNote, C = midiBindingCc, P = midiBindingPitchBend;

    addDefinition ("deck1_play", "Play / Pause", "Play / Pause", 0, 0, N, 1, 11);
    addDefinition ("deck1_cue", "Cue", "Cue", 0, 0, N, 1, 12);
    addDefinition ("deck1_sync", "Sync Tempo", "Sync Tempo", 0, 0, N, 1, 88);
    addDefinition ("deck1_range", "KeyLock / Rango Pitch", "KeyLock / Pitch Range", 0, 0, N, 1, 96);
    addDefinition ("deck1_tempo", "Fader de Pitch (Tempo)", "Pitch (Tempo) Fader", 0, 0, P, 1, 0);
    addDefinition ("deck1_jog_ring", "Jog Wheel Anillo (Pitch Bend)", "Jog Wheel Outer Ring (Nudge)", 0, 0, C, 1, 33);
    addDefinition ("deck1_jog_platter", "Jog Wheel Platter (Scratch)", "Jog Wheel Platter (Scratch)", 0, 0, C, 1, 34);
    addDefinition ("deck2_play", "Play / Pause", "Play / Pause", 0, 1, N, 2, 11);
    addDefinition ("deck2_cue", "Cue", "Cue", 0, 1, N, 2, 12);
    addDefinition ("deck2_sync", "Sync Tempo", "Sync Tempo", 0, 1, N, 2, 88);
    addDefinition ("deck2_range", "KeyLock / Rango Pitch", "KeyLock / Pitch Range", 0, 1, N, 2, 96);
    addDefinition ("deck2_tempo", "Fader de Pitch (Tempo)", "Pitch (Tempo) Fader", 0, 1, P, 2, 0);
    addDefinition ("deck2_jog_ring", "Jog Wheel Anillo (Pitch Bend)", "Jog Wheel Outer Ring (Nudge)", 0, 1, C, 2, 33);
    addDefinition ("deck2_jog_platter", "Jog Wheel Platter (Scratch)", "Jog Wheel Platter (Scratch)", 0, 1, C, 2, 34);
    addDefinition ("mixer_fader_d1", "Fader Volumen Canal 1", "Channel 1 Volume Fader", 1, 0, C, 1, 19);
    addDefinition ("mixer_fader_d2", "Fader Volumen Canal 2", "Channel 2 Volume Fader", 1, 1, C, 2, 19);
    addDefinition ("mixer_crossfader", "Crossfader", "Crossfader", 1, -1, C, 7, 31);
    addDefinition ("mixer_master_vol", "Volumen Master", "Master Volume", 1, -1, C, 0, 14);
    addDefinition ("mixer_phones_vol", "Volumen Auriculares", "Headphones Volume", 1, -1, C, 7, 5);
    addDefinition ("mixer_cue_d1", "Preescucha Auriculares (PFL 1)", "Headphone Cue (PFL 1)", 1, 0, N, 1, 84);
    addDefinition ("mixer_cue_d2", "Preescucha Auriculares (PFL 2)", "Headphone Cue (PFL 2)", 1, 1, N, 2, 84);
    addDefinition ("eq_gain_d1", "Gain / Trim Canal 1", "Channel 1 Gain / Trim", 2, 0, C, 1, 4);
    addDefinition ("eq_high_d1", "EQ Agudos (High) Canal 1", "Channel 1 High EQ", 2, 0, C, 1, 7);
    addDefinition ("eq_mid_d1", "EQ Medios (Mid) Canal 1", "Channel 1 Mid EQ", 2, 0, C, 1, 11);
    addDefinition ("eq_low_d1", "EQ Graves (Low) Canal 1", "Channel 1 Low EQ", 2, 0, C, 1, 15);
    addDefinition ("eq_filter_d1", "Filtro LPF/HPF Canal 1", "Channel 1 Filter", 2, 0, C, 7, 23);
    addDefinition ("eq_gain_d2", "Gain / Trim Canal 2", "Channel 2 Gain / Trim", 2, 1, C, 2, 4);
    addDefinition ("eq_high_d2", "EQ Agudos (High) Canal 2", "Channel 2 High EQ", 2, 1, C, 2, 7);
    addDefinition ("eq_mid_d2", "EQ Medios (Mid) Canal 2", "Channel 2 Mid EQ", 2, 1, C, 2, 11);
    addDefinition ("eq_low_d2", "EQ Graves (Low) Canal 2", "Channel 2 Low EQ", 2, 1, C, 2, 15);
    addDefinition ("eq_filter_d2", "Filtro LPF/HPF Canal 2", "Channel 2 Filter", 2, 1, C, 7, 24);
    addDefinition ("pad_hotcue1_d1", "Hot Cue 1 (Deck 1)", "Hot Cue 1 (Deck 1)", 3, 0, N, 8, 0);
    addDefinition ("pad_hotcue2_d1", "Hot Cue 2 (Deck 1)", "Hot Cue 2 (Deck 1)", 3, 0, N, 8, 1);
    addDefinition ("pad_hotcue3_d1", "Hot Cue 3 (Deck 1)", "Hot Cue 3 (Deck 1)", 3, 0, N, 8, 2);
    addDefinition ("pad_hotcue4_d1", "Hot Cue 4 (Deck 1)", "Hot Cue 4 (Deck 1)", 3, 0, N, 8, 3);
    addDefinition ("pad_hotcue1_d2", "Hot Cue 1 (Deck 2)", "Hot Cue 1 (Deck 2)", 3, 1, N, 9, 0);
    addDefinition ("pad_hotcue2_d2", "Hot Cue 2 (Deck 2)", "Hot Cue 2 (Deck 2)", 3, 1, N, 9, 1);
    addDefinition ("pad_hotcue3_d2", "Hot Cue 3 (Deck 2)", "Hot Cue 3 (Deck 2)", 3, 1, N, 9, 2);
    addDefinition ("pad_hotcue4_d2", "Hot Cue 4 (Deck 2)", "Hot Cue 4 (Deck 2)", 3, 1, N, 9, 3);
    addDefinition ("browser_rotate", "Girar Perilla Navegación (Scroll)", "Browse Knob (Scroll Tracks)", 4, -1, C, 7, 64);
    addDefinition ("browser_push", "Pulsar Perilla Navegación", "Browse Knob Push (Enter/Toggle)", 4, -1, N, 7, 65);
    addDefinition ("browser_load_d1", "Cargar en Deck 1", "Load to Deck 1", 4, 0, N, 7, 70);
    addDefinition ("browser_load_d2", "Cargar en Deck 2", "Load to Deck 2", 4, 1, N, 7, 71);

    // packedBindings is a fixed array of numActions words indexed like definitions, so the table
    // must hold exactly that many; each word is then seeded from the default binding.
    jassert (definitions.size() == (size_t) numActions);
    for (size_t i = 0; i < definitions.size(); ++i)
        packedBindings[i].store (definitions[i].binding.pack());
}

// The definition is updated for the message thread and the packed word for the MIDI thread, so
// both views stay in step. There is no check on index; every caller passes an index found by
// scanning definitions.
void MidiMappingStore::setBinding (size_t index, const MidiBinding& binding)
{
    definitions[index].binding = binding;
    packedBindings[index].store (binding.pack());
}

// Picks the message's channel and number, then scans the packed bindings in table order and
// returns the first match. Unbound entries are skipped, a bound channel of 0 matches any channel,
// and pitch bend ignores the number. Example: CC 14 arriving on channel 5 finds mixer_master_vol
// (cc, channel 0, number 14), while a note-on for note 0 on channel 9 finds pad_hotcue1_d2.
const MidiActionDefinition* MidiMappingStore::findDefinitionFor (const juce::MidiMessage& m) const
{
    const bool noteOn = m.isNoteOn();   // velocity above 0 only
    const bool controller = m.isController();
    const bool pitchWheel = m.isPitchWheel();
    if (! (noteOn || controller || pitchWheel))
        return nullptr;

    const int channel = m.getChannel();
    // Pitch bend carries no number, and its test below does not compare one.
    const int number = noteOn ? m.getNoteNumber() : (controller ? m.getControllerNumber() : 0);

    for (size_t i = 0; i < definitions.size(); ++i)
    {
        // Reads the packed copy rather than definitions[i].binding, since this runs on the MIDI
        // input thread while the message thread may be changing bindings; the acquire load pairs
        // with the store in setBinding.
        const auto b = MidiBinding::unpack (packedBindings[i].load (std::memory_order_acquire));
        if (b.type == midiBindingNone)
            continue;
        if (b.channel >= 1 && b.channel != channel)
            continue;
        if ((b.type == midiBindingNote && noteOn && b.number == number)
            || (b.type == midiBindingCc && controller && b.number == number)
            || (b.type == midiBindingPitchBend && pitchWheel))
            return &definitions[i];
    }
    return nullptr;
}

// Ids that name no action are ignored. Starting while another action is learning just switches
// learningId to the new one, and the earlier one gets no onLearnFinished.
void MidiMappingStore::startLearn (const juce::String& id)
{
    const bool known = std::any_of (definitions.begin(), definitions.end(),
                                    [&] (const MidiActionDefinition& d) { return d.id == id; });
    if (! known)
        return;

    learningId = id;
    learning = true;
    if (onLearnStarted)
        onLearnStarted (id);
}

// Turns the first note-on, controller or pitch-bend message into a binding on that message's
// channel for the action being learned. Other messages return false and leave learning on, so the
// next usable message is taken. Learning is switched off before the binding is stored; then
// onMappingsChanged, onLearnFinished and a save of the whole table follow, in that order.
bool MidiMappingStore::handleLearnMessage (const juce::MidiMessage& m)
{
    if (! learning.load() || learningId.isEmpty())
        return false;

    MidiBinding binding;
    if (m.isNoteOn())
        binding = { midiBindingNote, m.getChannel(), m.getNoteNumber() };
    else if (m.isController())
        binding = { midiBindingCc, m.getChannel(), m.getControllerNumber() };
    else if (m.isPitchWheel())
        binding = { midiBindingPitchBend, m.getChannel(), 0 };
    else
        return false;

    // Copied before learningId is cleared, because the id is still needed for the search and the
    // callback.
    const auto id = learningId;
    learning = false;
    learningId.clear();

    for (size_t i = 0; i < definitions.size(); ++i)
    {
        if (definitions[i].id == id)
        {
            setBinding (i, binding);
            if (onMappingsChanged)
                onMappingsChanged();
            break;
        }
    }

    if (onLearnFinished)
        onLearnFinished (id, binding);

    // A failed save is reported through SaveFailures, but the learned binding stays in effect and
    // true is still returned.
    save();
    return true;
}

// The action's binding is left as it was; onLearnFinished receives the unbound value as the result
// of a learn that caught nothing.
void MidiMappingStore::cancelLearn()
{
    if (! learning.load())
        return;

    learning = false;
    const auto id = learningId;
    learningId.clear();
    if (onLearnFinished)
        onLearnFinished (id, MidiBinding::unbound());
}

// Unbinds one action and saves at once; an unknown id changes nothing, saves nothing and notifies
// nobody. Unlike learn, the save here comes before the notification.
void MidiMappingStore::clearBinding (const juce::String& id)
{
    for (size_t i = 0; i < definitions.size(); ++i)
    {
        if (definitions[i].id == id)
        {
            setBinding (i, MidiBinding::unbound());
            save();
            if (onMappingsChanged)
                onMappingsChanged();
            return;
        }
    }
}

// Restores every default through setBinding so the MIDI thread sees each one, then saves and
// notifies once for the whole table rather than once per action.
void MidiMappingStore::resetToDefaults()
{
    for (size_t i = 0; i < definitions.size(); ++i)
        setBinding (i, definitions[i].defaultBinding);
    save();
    if (onMappingsChanged)
        onMappingsChanged();
}

// Writes every action under a version of 1, including unbound ones as type "none" with their
// stored channel and number; applyEntry reads the same keys back.
juce::var MidiMappingStore::toJson() const
{
    juce::Array<juce::var> list;
    for (const auto& d : definitions)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", d.id);
        entry->setProperty ("type", typeText (d.binding.type));
        entry->setProperty ("channel", d.binding.channel);
        entry->setProperty ("number", d.binding.number);
        list.add (juce::var (entry));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("version", 1);
    root->setProperty ("name", "Dravik Custom Mapping");
    root->setProperty ("mappings", list);
    return juce::var (root);
}

// Rejects the whole value on the first bad entry, so an import is all or nothing. When present, id
// and type must be strings, and channel and number must be whole numbers within 0-16 and -1..127.
// Entries that are not objects are skipped, not rejected.
juce::String MidiMappingStore::validate (const juce::var& value)
{
    const auto notAMapping = LanguageManager::choose ("El archivo no es un mapeo MIDI válido.",
                                                      "The file is not a valid MIDI mapping.",
                                                      "O arquivo não é um mapeamento MIDI válido.");
    if (! value.isObject() || ! value.getProperty ("mappings", {}).isArray())
        return notAMapping;

    for (const auto& entry : *value.getProperty ("mappings", {}).getArray())
    {
        if (! entry.isObject())
            continue;

        const auto* obj = entry.getDynamicObject();
        for (auto name : { "id", "type" })
            if (obj->hasProperty (name) && ! obj->getProperty (name).isString())
                return notAMapping;
        for (auto name : { "channel", "number" })
            if (obj->hasProperty (name) && ! isInteger (obj->getProperty (name)))
                return notAMapping;

        // A missing channel or number reads as 0 here and passes, the same 0 that applyEntry gives
        // it. Example: a channel of 3.0 passes isInteger and casts to 3; a channel of 17 or a
        // number of 128 fails with the entry's id in the message.
        const auto channel = (juce::int64) obj->getProperty ("channel");
        const auto number = (juce::int64) obj->getProperty ("number");
        if (channel < 0 || channel > 16 || number < -1 || number > 127)
            return LanguageManager::choose ("Valor fuera de rango en el mapeo (", "Value out of range in the mapping (",
                                            "Valor fora do intervalo no mapeamento (")
                   + obj->getProperty ("id").toString()
                   + LanguageManager::choose ("): canal 0-16, número -1 a 127.", "): channel 0-16, number -1 to 127.",
                                              "): canal 0-16, número -1 a 127.");
    }
    return {};
}

// Applies each object entry in order, so a later entry for the same id wins, and actions the value
// does not name keep their current binding. Returns false only for a value without a mappings
// array, and notifies once at the end.
bool MidiMappingStore::loadFromJson (const juce::var& value)
{
    if (! value.isObject())
        return false;
    const auto mappings = value.getProperty ("mappings", {});
    if (! mappings.isArray())
        return false;

    for (const auto& entry : *mappings.getArray())
    {
        if (! entry.isObject())
            continue;

        applyEntry (entry);
    }

    if (onMappingsChanged)
        onMappingsChanged();
    return true;
}

bool MidiMappingStore::loadValidated (const juce::File& file, bool keepCorruptAside)
{
    const auto parsed = JsonReader::parseFile (file, { maxFileBytes, 16 });
    juce::String problem;

    // A file over the limit gets its own message; any other parse failure is reported as not a
    // mapping.
    if (parsed.outcome == JsonReader::Outcome::tooLarge)
        problem = LanguageManager::choose ("El archivo de mapeo es demasiado grande (más de 1 MB).",
                                           "The mapping file is too large (over 1 MB).",
                                           "O arquivo de mapeamento é grande demais (mais de 1 MB).");
    else if (! parsed.ok())
        problem = LanguageManager::choose ("El archivo no es un mapeo MIDI válido.",
                                           "The file is not a valid MIDI mapping.",
                                           "O arquivo não é um mapeamento MIDI válido.");
    else
        problem = validate (parsed.value);

    // Nothing is applied when there is any problem: lastError carries the reason and the bindings
    // stay as they were. An empty file is never copied aside.
    if (problem.isNotEmpty())
    {
        lastError = problem;
        if (keepCorruptAside && parsed.outcome != JsonReader::Outcome::empty)
            keepCorruptCopy (file);
        return false;
    }

    // Cleared before applying, so a successful import leaves no stale message behind.
    lastError.clear();
    return loadFromJson (parsed.value);
}

// Missing channel or number default to 0, and a missing or unknown type becomes unbound. The ids
// in the built table are unique, so at most one binding changes.
void MidiMappingStore::applyEntry (const juce::var& entry)
{
    const auto id = entry.getProperty ("id", {}).toString();
    const MidiBinding binding { typeFromText (entry.getProperty ("type", {}).toString()),
                                (int) entry.getProperty ("channel", 0),
                                (int) entry.getProperty ("number", 0) };
    for (size_t i = 0; i < definitions.size(); ++i)
        if (definitions[i].id == id)
            setBinding (i, binding);
}

// Checks one entry the way validate does, but returns a short reason naming the value instead of
// rejecting the file. The reasons are: not an object, a non-string id or type, or a channel or
// number that is not a whole number in range. Missing keys pass. Example:
// {"id":"deck1_cue","channel":17} gives "channel 17" in English.
juce::String MidiMappingStore::entryProblem (const juce::var& entry)
{
    const auto* obj = entry.getDynamicObject();
    if (obj == nullptr)
        return LanguageManager::choose ("no es un objeto", "not an object", "não é um objeto");

    // Strings are shown quoted and any other value as one-line JSON, so a channel of 3.5 shows as
    // 3.5.
    const auto shown = [] (const juce::var& v)
    {
        return v.isString() ? "\"" + v.toString() + "\"" : juce::JSON::toString (v, true, 15);
    };

    if (obj->hasProperty ("id") && ! obj->getProperty ("id").isString())
        return "id " + shown (obj->getProperty ("id"));
    if (obj->hasProperty ("type") && ! obj->getProperty ("type").isString())
        return LanguageManager::choose ("tipo ", "type ", "tipo ") + shown (obj->getProperty ("type"));

    struct Range { const char* name; const char* es; const char* en; const char* pt; juce::int64 low, high; };
    for (const auto& r : { Range { "channel", "canal ", "channel ", "canal ", 0, 16 },
                           Range { "number", "número ", "number ", "número ", -1, 127 } })
    {
        if (! obj->hasProperty (r.name))
            continue;
        const auto v = obj->getProperty (r.name);
        if (! isInteger (v) || (juce::int64) v < r.low || (juce::int64) v > r.high)
            return LanguageManager::choose (r.es, r.en, r.pt) + shown (v);
    }
    return {};
}

// Reads the user's own file with the larger start-up limit. An empty file is simply ignored, and
// one that does not parse or has no mappings array is kept aside whole. Otherwise each entry is
// checked on its own, so one bad entry costs only that action's binding. Nothing here saves, so
// the file keeps its dropped entries until the next save.
void MidiMappingStore::loadAtStart (const juce::File& file)
{
    const auto parsed = JsonReader::parseFile (file, { maxFileBytesAtStart, 16 });
    if (parsed.outcome == JsonReader::Outcome::empty)
        return;

    const auto mappings = parsed.value.getProperty ("mappings", {});
    if (! parsed.ok() || ! parsed.value.isObject() || ! mappings.isArray())
    {
        // Nothing in it can be told apart: it is kept aside whole, the
        // defaults apply, and the user is told where it went.
        const auto kept = keepCorruptCopy (file);
        loadNotice = LanguageManager::choose ("No se pudo leer el mapeo MIDI (",
                                              "The MIDI mapping could not be read (",
                                              "Não foi possível ler o mapeamento MIDI (")
                     + file.getFullPathName()
                     + LanguageManager::choose ("); se usan las asignaciones por defecto.",
                                                "); the default bindings apply.",
                                                "); as atribuições padrão estão em uso.");
        // With no copy made, the notice names only the file that failed.
        if (kept != juce::File())
            loadNotice << LanguageManager::choose (" Se guardó como: ", " It was kept as: ", " Foi guardado como: ")
                       << kept.getFullPathName();
        return;
    }

    // Entry by entry: one that cannot be used is left out (its action keeps
    // its default binding) and named; every other entry applies.
    juce::StringArray dropped;
    // Counted from 1 and before any check, so "entry 3" is the third element of the array, even
    // when earlier elements are not objects.
    int index = 0;
    for (const auto& entry : *mappings.getArray())
    {
        ++index;
        const auto problem = entryProblem (entry);
        if (problem.isEmpty())
        {
            applyEntry (entry);
            continue;
        }

        // Entries are named by their id when it is a non-empty string, otherwise by position; for
        // example, a second entry with no id and channel 17 becomes "entry 2 (channel 17)".
        const auto id = entry.getProperty ("id", {});
        const auto name = id.isString() && id.toString().isNotEmpty()
                              ? id.toString()
                              : LanguageManager::choose ("entrada ", "entry ", "entrada ") + juce::String (index);
        dropped.add (name + " (" + problem + ")");
    }

    // Without dropped entries loadNotice stays empty, which means there is nothing to show.
    if (! dropped.isEmpty())
        loadNotice = LanguageManager::choose ("Algunas entradas del mapeo MIDI no se pudieron usar y se omitieron "
                                              "(las demás asignaciones se mantienen): ",
                                              "Some entries of the MIDI mapping could not be used and were left out "
                                              "(every other binding applies): ",
                                              "Algumas entradas do mapeamento MIDI não puderam ser usadas e foram omitidas "
                                              "(as demais atribuições continuam): ")
                     + dropped.joinIntoString ("; ")
                     + " (" + file.getFullPathName() + ")";

    if (onMappingsChanged)
        onMappingsChanged();
}

// A missing file gets its own read message. Everything else goes through loadValidated, and the
// chosen file itself is never copied aside.
bool MidiMappingStore::importFromFile (const juce::File& file)
{
    if (! file.existsAsFile())
    {
        lastError = LanguageManager::choose ("No se pudo leer el archivo.", "The file could not be read.",
                                             "Não foi possível ler o arquivo.");
        return false;
    }
    return loadValidated (file, false);
}

// Serialises the whole table as one-line JSON and hands it to KeptFileWriter. On failure,
// lastError is built from the writer's error code, the path with links resolved, and the current
// language.
bool MidiMappingStore::writeTo (const juce::File& file)
{
    const auto text = juce::JSON::toString (toJson(), true, 15);
    int error = 0;
    if (KeptFileWriter::writeText (file, text, "\r\n", KeptFileWriter::Contents::ordinary, &error))
    {
        lastError.clear();
        return true;
    }
    // What failed, where and why, in the current language.
    lastError = KeptFileWriter::failureText (LanguageManager::choose ("el mapeo MIDI", "the MIDI mapping", "o mapeamento MIDI"),
                                             FileIdentity::resolveLinks (file), error);
    return false;
}

// Looks only in the mapping file's folder and passes only the mapping file's name as the one to
// match.
int MidiMappingStore::removeLeftovers()
{
    const auto file = getMidiMappingFile();
    return KeptFileWriter::removeLeftovers (file.getParentDirectory(), { file.getFileName() });
}

// Writes to the user's mapping file and, unlike exportToFile, reports a failure to SaveFailures as
// well as leaving it in lastError.
bool MidiMappingStore::save()
{
    if (writeTo (getMidiMappingFile()))
        return true;
    SaveFailures::report (lastError);
    return false;
}

bool MidiMappingStore::exportToFile (const juce::File& file)
{
    return writeTo (file);
}

// Creates the folder under the user's application data directory on each call, ignoring the
// result, so the first save has somewhere to write.
juce::File MidiMappingStore::getMidiMappingFile()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Dravik");
    folder.createDirectory();
    return folder.getChildFile ("midi_mapping.json");
}
