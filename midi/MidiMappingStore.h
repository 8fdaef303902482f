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
    // A mapping file holds 43 short entries (about 4 KB); anything far larger
    // is not a mapping.
    static constexpr size_t maxFileBytes = 1024 * 1024;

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

private:
    void addDefinition (const char* id, const char* labelEs, const char* labelEn,
                        int category, int deck, int type, int channel, int number);
    void setBinding (size_t index, const MidiBinding& binding);
    bool writeTo (const juce::File& file);
    // Checks a parsed mapping before anything is applied: a text of the
    // reason, or empty when it is a mapping that can be loaded whole.
    static juce::String validate (const juce::var& value);
    bool loadValidated (const juce::File& file, bool keepCorruptAside);

    std::vector<MidiActionDefinition> definitions;
    std::array<std::atomic<uint64_t>, numActions> packedBindings {};
    std::atomic<bool> learning { false };
    juce::String learningId;
    juce::String lastError;

    JUCE_DECLARE_NON_COPYABLE (MidiMappingStore)
};
