#pragma once

#include "midi/MidiActionDefinition.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>
#include <functional>
#include <vector>

// The 43 controller actions a user can bind, with their current and default
// bindings; finds the action a message is bound to, runs MIDI learn, clears,
// resets, and keeps the bindings in "midi_mapping.json" (also the format of
// exported and imported mappings).
//
// Everything but findDefinitionFor() and isLearning() runs on the message
// thread. The MIDI input thread reads each binding as one packed atomic word,
// so it never sees one half-written.
class MidiMappingStore
{
public:
    MidiMappingStore();

    std::function<void()> onMappingsChanged;
    std::function<void (const juce::String& id)> onLearnStarted;
    std::function<void (const juce::String& id, const MidiBinding& binding)> onLearnFinished;

    static constexpr int numActions = 43;
    // A mapping file holds 43 short entries (about 4 KB); an import far
    // larger is not a mapping.
    static constexpr size_t maxFileBytes = 1024 * 1024;
    // The user's own mapping file is read up to this size at start (one
    // edited by hand may have grown past the import's limit, and is read
    // rather than set aside); past it the file is kept aside and said so.
    static constexpr size_t maxFileBytesAtStart = 16 * 1024 * 1024;

    void buildDefaultDefinitions();

    // MIDI input thread: the first action, in table order, bound to the message.
    const MidiActionDefinition* findDefinitionFor (const juce::MidiMessage& m) const;

    void startLearn (const juce::String& id);
    bool isLearning() const noexcept { return learning.load(); }
    juce::String getLearningId() const { return learningId; }
    bool handleLearnMessage (const juce::MidiMessage& m);
    void cancelLearn();
    void clearBinding (const juce::String& id);
    void resetToDefaults();

    const std::vector<MidiActionDefinition>& getDefinitions() const noexcept { return definitions; }

    bool save();
    bool exportToFile (const juce::File& file);
    // Replaces the bindings with the file's, or changes nothing and leaves a
    // message in getLastError() when the file is unreadable, too large, not a
    // mapping, or holds values outside channel 0-16 / number -1..127.
    bool importFromFile (const juce::File& file);

    juce::var toJson() const;
    bool loadFromJson (const juce::var& value);
    static juce::File getMidiMappingFile();
    // At start: temporary files of saves that a killed process left beside
    // the mapping file (never one another running instance is writing).
    static int removeLeftovers();

    // Why the last import, export or save failed, in the current language.
    juce::String getLastError() const { return lastError; }

    // What reading "midi_mapping.json" at construction has to tell the user,
    // in the language of that moment ("" when nothing): the entries that
    // could not be used and were left out (every other binding of the file
    // applies), or a file that could not be read at all, with where it was
    // kept aside.
    juce::String getLoadNotice() const { return loadNotice; }

private:
    void addDefinition (const char* id, const char* labelEs, const char* labelEn,
                        int category, int deck, int type, int channel, int number);
    void setBinding (size_t index, const MidiBinding& binding);
    bool writeTo (const juce::File& file);
    // Checks a parsed mapping before anything is applied: a text of the
    // reason, or empty when it is a mapping that can be loaded whole.
    static juce::String validate (const juce::var& value);
    bool loadValidated (const juce::File& file, bool keepCorruptAside);
    // At start: applies every entry of the file that can be used, one by
    // one; the rest are named in loadNotice.
    void loadAtStart (const juce::File& file);
    // Why one entry cannot be used ("" when it can), in the current language.
    static juce::String entryProblem (const juce::var& entry);
    // Binds the action an entry of a mappings file names (by its id) to the
    // entry's type, channel and number; an unknown id binds nothing.
    void applyEntry (const juce::var& entry);

    std::vector<MidiActionDefinition> definitions;
    std::array<std::atomic<uint64_t>, numActions> packedBindings {};
    std::atomic<bool> learning { false };
    juce::String learningId;
    juce::String lastError;
    juce::String loadNotice;

    JUCE_DECLARE_NON_COPYABLE (MidiMappingStore)
};
