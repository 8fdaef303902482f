#pragma once

#include <juce_core/juce_core.h>

// Reads JSON text into juce::var without recursion and in time linear in the
// input: every file or answer we parse goes through here instead of
// juce::JSON::parse, which recurses once per nesting level (50,000 '[' run the
// stack out) and builds objects with one linear search per member.
//
// Values come out as juce::JSON::parse gives them: objects as DynamicObject
// (a repeated name keeps its first place and its last value), arrays as
// Array<var>, integers as int when their magnitude fits 31 bits, int64 up to
// 18 digits, anything else numeric as double; true, false; null as a void var.
// Strings are UTF-8 (a UTF-8 byte-order mark at the start is skipped);
// \uXXXX escapes may form surrogate pairs; a lone surrogate or an invalid
// byte sequence becomes U+FFFD (an invalid byte may instead be kept, see
// Limits::keepInvalidBytes). Besides strict JSON the framework writer's
// escapes (\a, \') are read. A member with an empty name cannot be held by a
// DynamicObject and is dropped.
//
// Input that is larger than the limit, nested deeper, not JSON, holds a raw
// NUL byte or has anything but white space after the value is refused as a
// whole: no partial value is returned. An escaped NUL ("\u0000") is valid
// JSON: it is left out of its string, since a juce::String cannot hold it.
class JsonReader
{
public:
    struct Limits
    {
        size_t maxBytes = 16u * 1024u * 1024u;
        int maxDepth = 64;   // arrays and objects open at one time
        // A byte of a string that is not valid UTF-8 (a Latin-1 folder name)
        // becomes the lone low surrogate U+DC80 + byte instead of U+FFFD, so
        // that it can be written back as it was (restoreInvalidBytes).
        bool keepInvalidBytes = false;
    };

    enum class Outcome
    {
        ok,          // value holds the parsed value
        empty,       // nothing but white space (or a missing file)
        tooLarge,
        tooDeep,
        malformed
    };

    struct Result
    {
        Outcome outcome = Outcome::empty;
        juce::var value;
        juce::String error;   // what was wrong and at which byte offset

        bool ok() const noexcept         { return outcome == Outcome::ok; }
        // Something was there but could not be read: worth keeping aside.
        bool corrupt() const noexcept    { return outcome == Outcome::tooLarge || outcome == Outcome::tooDeep
                                                  || outcome == Outcome::malformed; }
    };

    static Result parse (const void* utf8, size_t numBytes, Limits limits);
    static Result parse (const juce::String& text, Limits limits);
    static Result parse (const juce::MemoryBlock& utf8, Limits limits);

    // A regular file only (a folder, a FIFO or a missing file is empty); its
    // size is checked before a byte is read, so a huge file costs nothing.
    static Result parseFile (const juce::File& file, Limits limits);

    // JSON text as juce::JSON::toString writes it, as UTF-8 bytes, with every
    // escape of a byte kept by keepInvalidBytes ("\udc80" to "\udcff")
    // turned back into that byte: what was read is written back byte for byte.
    static juce::MemoryBlock restoreInvalidBytes (const juce::String& jsonText);
    // Whether the text holds such an escape.
    static bool holdsInvalidBytes (const juce::String& jsonText);
};
