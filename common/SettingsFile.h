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
    // the next setter keeps it aside before replacing it. Our setters write a
    // few kilobytes; a file a user or a script filled (long values, many
    // keys) is still read whole up to this size. Every getter parses the
    // whole file and each new key goes through the framework's name pool,
    // whose cost grows with the square of the number of keys: a file of
    // this size of the shortest keys costs a start well under a second.
    static constexpr size_t maxFileBytes = 128 * 1024;
    static constexpr int maxNesting = 32;

    // Strings are read with the bytes that are not valid UTF-8 kept (a
    // Latin-1 folder name), and written back exactly as they were.
    //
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

    // At start, before any setting is read for the window: when the file is
    // there but cannot be read (not JSON, not an object, too large or deep),
    // a copy is kept aside now and the text of a notice that names the file
    // and its copy is returned, in the current language; "" when the file
    // reads (or there is none). The next save does not copy it again.
    static juce::String checkAtStart();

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
