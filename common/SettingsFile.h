#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// "settings.json" in the "Dravik" application-data folder. Creates the folder
// when missing (ignoring failure); never creates the file.
juce::File getSettingsFile();

// The read-modify-write convention every owner of a setting follows: each
// read parses the current file, each write rewrites the whole object through
// a temporary file and a rename. There is no cache.
class SettingsFile
{
public:
    // Beyond these the file counts as corrupt: its getters give defaults and
    // the next setter keeps it aside before replacing it.
    static constexpr size_t maxFileBytes = 64 * 1024;
    static constexpr int maxNesting = 32;

    // The whole settings object; a missing, empty, corrupt or unparseable
    // file, or one holding another kind of JSON, gives a new empty object.
    static juce::DynamicObject::Ptr load();

    // Writes the object (one property per line, at most 15 decimals, CRLF,
    // UTF-8 without BOM). A file that held something other than a JSON object
    // is first kept as "settings.json.corrupt" (or, when that name is taken by an
    // earlier one, "settings.json.2.corrupt" and so on), so nothing is silently
    // lost; if that copy cannot be made, nothing is written.
    static bool save (const juce::DynamicObject& object);

    // One key: a void var when the key (or a readable file) is absent.
    static juce::var read (const juce::Identifier& key);
    static juce::String readString (const juce::Identifier& key, const juce::String& fallback = {});
    static bool readBool (const juce::Identifier& key, bool fallback);

    // Load, set (or remove), save.
    static bool write (const juce::Identifier& key, const juce::var& value);
    static bool remove (const juce::Identifier& key);

    // At start: temporary files of saves that a killed process left beside
    // the file (never one another running instance is writing).
    static int removeLeftovers();

    // The exact text written for an object.
    static juce::String toText (const juce::DynamicObject& object);

    // Saves that failed so far (each is also told through SaveFailures,
    // naming the settings, the file and the reason).
    static int failureCount();
    static juce::String lastFailureText();
    static juce::String failureText (const juce::File& file, int error);

private:
    static void reportFailure (const juce::File& file, int error);
    static std::atomic<int> failures;
};
