/*
 * Writes and reads the library cache text, an object that maps each path to an entry object with
 * title, artist, album, duration, bpm, key, modTime and size. Writer builds the text in one
 * std::string and hands it to the stream once it passes a megabyte and again at the end, so the
 * stream sees a few large writes. Reading is one forward scan by Parser over a byte range: read
 * walks the top-level object, passes each object-valued property to entry, and skips any other
 * value through value and skipContainer. Parsed scalars land in a reused Value that converts to
 * text, double or int64 on request, and SharedTexts lets repeated artist, album and key texts
 * share one juce::String.
 */
#include "library/LibraryCacheJson.h"

#include "engine/formats/AudioTagReader.h"
#include "platform/QuitSignals.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

namespace
{
    //==============================================================================
    // Writing: the framework's JSON formatter, byte for byte, into one buffer.
    struct Writer
    {
        // The extra 4096 bytes leave room for the overshoot: flushIfFull runs only after a whole
        // entry is appended, so the buffer can pass flushBytes by one entry before it is written.
        explicit Writer (juce::OutputStream& s) : out (s) { buffer.reserve (flushBytes + 4096); }

        void flushIfFull()
        {
            if (buffer.size() >= flushBytes)
                flush();
        }

        bool flush()
        {
            if (! buffer.empty())
                ok = out.write (buffer.data(), buffer.size()) && ok;
            // Cleared even when the write failed, so a failing stream does not make the buffer
            // grow without end.
            buffer.clear();
            // A save at quit that is still writing is not a hung quit.
            QuitSignals::noteProgress();
            // The result covers every write so far, not only this one.
            return ok;
        }

        void raw (const char* text)          { buffer.append (text); }
        void raw (char c)                    { buffer.push_back (c); }

        void escapedCodeUnit (unsigned int value)
        {
            char hex[8];
            std::snprintf (hex, sizeof (hex), "\\u%04x", value & 0xffffu);
            buffer.append (hex);
        }

        void string (const juce::String& text)
        {
            buffer.push_back ('"');
            auto p = text.getCharPointer();
            // Loops until the terminating null (case 0), which closes the quote; every character
            // outside printable ASCII is escaped, so the output is pure ASCII.
            for (;;)
            {
                const auto byte = (unsigned char) *p.getAddress();
                // Fast path: a plain printable byte is copied as is. Bytes from 127 up, including
                // the first byte of a UTF-8 sequence, go to the decoder below.
                if (byte >= 32 && byte < 127 && byte != '"' && byte != '\\')
                {
                    buffer.push_back ((char) byte);
                    ++p;
                    continue;
                }

                const auto c = p.getAndAdvance();
                switch (c)
                {
                    case 0:     buffer.push_back ('"'); return;
                    case '\"':  buffer.append ("\\\""); break;
                    case '\\':  buffer.append ("\\\\"); break;
                    // The reader's string accepts \a back, so this escape round-trips within this
                    // file.
                    case '\a':  buffer.append ("\\a"); break;
                    case '\b':  buffer.append ("\\b"); break;
                    case '\f':  buffer.append ("\\f"); break;
                    case '\t':  buffer.append ("\\t"); break;
                    case '\r':  buffer.append ("\\r"); break;
                    case '\n':  buffer.append ("\\n"); break;
                    default:
                        if (c >= 0x10000)
                        {
                            const auto v = (unsigned int) c - 0x10000u;
                            escapedCodeUnit (0xd800u + (v >> 10));
                            escapedCodeUnit (0xdc00u + (v & 0x3ffu));
                        }
                        else
                        {
                            escapedCodeUnit ((unsigned int) c);
                        }
                        break;
                }
            }
        }

        void number (double value)
        {
            // Finite doubles are formatted by juce::var so the digits match the framework's
            // formatter; NaN and infinities become null, which reads back as 0.
            if (std::isfinite (value))
                buffer.append (juce::var (value).toString().toRawUTF8());
            else
                buffer.append ("null");
        }

        void number (juce::int64 value)
        {
            char digits[32];
            // 32 chars hold any 64-bit value (at most 20), and to_chars uses no locale.
            const auto result = std::to_chars (digits, digits + sizeof (digits), (long long) value);
            buffer.append (digits, result.ptr);
        }

        static constexpr size_t flushBytes = 1 << 20;
        juce::OutputStream& out;
        std::string buffer;
        bool ok = true;
    };

    //==============================================================================
    // Reading: one pass over the bytes, no intermediate objects.
    struct Value
    {
        // Holds one parsed scalar and is reused between values, so only the fields matching type
        // are current; none marks null, a skipped container or nothing parsed.
        enum Type { none, text, number, boolean } type = none;
        std::string string;
        double real = 0.0;
        juce::int64 integer = 0;
        // Says whether integer or real holds the number.
        bool isInteger = false;
        bool flag = false;

        // A text read back is bounded as a tag is when it is read (a cache
        // written before that bound may hold megabytes).
        size_t limitedSize() const
        {
            return std::min (string.size(), (size_t) AudioTagReader::maxTextBytes);
        }

        juce::String asText() const
        {
            switch (type)
            {
                case text:    return AudioTagReader::limitText (juce::String::fromUTF8 (string.data(), (int) limitedSize()));
                // Numbers read as text: integers in decimal, reals through juce::var's formatting.
                case number:  return isInteger ? juce::String (integer) : juce::var (real).toString();
                case boolean: return flag ? "1" : "0";
                case none:    break;
            }
            return {};
        }

        double asDouble() const
        {
            switch (type)
            {
                // A text such as "128.5" is parsed to 128.5.
                case text:    return asText().getDoubleValue();
                case number:  return isInteger ? (double) integer : real;
                case boolean: return flag ? 1.0 : 0.0;
                case none:    break;
            }
            return 0.0;
        }

        juce::int64 asInt64() const
        {
            switch (type)
            {
                case text:    return asText().getLargeIntValue();
                case number:
                    if (isInteger)
                        return integer;
                    // A real is truncated toward zero only when it is finite and below 9.2e18 in
                    // magnitude, which keeps the cast inside the int64 range; e.g. 1.7e9 gives
                    // 1700000000, 1e19 gives 0.
                    return std::isfinite (real) && std::abs (real) < 9.2e18 ? (juce::int64) real : 0;
                case boolean: return flag ? 1 : 0;
                case none:    break;
            }
            return 0;
        }
    };

    // Artists, albums and keys repeat across a collection: each distinct text
    // is made once and shared (fewer allocations is most of a fast load).
    struct SharedTexts
    {
        // Caps the table at 65,536 texts; past that, new texts are still returned but not stored,
        // bounding memory for caches with many distinct values.
        static constexpr size_t maxTexts = 1 << 16;
        std::unordered_map<std::string, juce::String> texts;

        juce::String get (const Value& v)
        {
            // Numbers and booleans are converted each time, not shared.
            if (v.type != Value::text)
                return v.asText();
            // A text cut by the bound is not stored, since its key would be the full raw string.
            if (v.limitedSize() < v.string.size())
                return v.asText();
            // Looked up by raw UTF-8 bytes, so a hit costs no decoding.
            const auto it = texts.find (v.string);
            if (it != texts.end())
                return it->second;
            auto text = v.asText();
            if (texts.size() < maxTexts)
                texts.emplace (v.string, text);
            return text;
        }
    };

    struct Parser
    {
        // Moves forward only over [p, end). Each method returns false on an error and leaves p
        // where it stopped; the caller then gives up the whole read.
        const char* p;
        const char* end;
        // Counts containers currently being skipped.
        int depth = 0;
        SharedTexts shared;

        void skipSpace()
        {
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
                ++p;
        }

        bool expect (char c)
        {
            skipSpace();
            if (p < end && *p == c)
            {
                ++p;
                return true;
            }
            return false;
        }

        bool literal (const char* word)
        {
            const auto n = std::strlen (word);
            // Does not skip white space, so p must already be on the first letter; text like
            // "trueX" passes here and fails at the next expect.
            if ((size_t) (end - p) < n || std::memcmp (p, word, n) != 0)
                return false;
            p += n;
            return true;
        }

        static void appendUtf8 (std::string& s, juce::juce_wchar c)
        {
            // Up to four UTF-8 bytes fit the zeroed buffer; only the bytes written are appended.
            char bytes[8] = {};
            juce::CharPointer_UTF8 writer (bytes);
            writer.write (c);
            s.append (bytes, (size_t) (writer.getAddress() - bytes));
        }

        bool hex4 (unsigned int& value)
        {
            // Needs exactly four hex digits of either case; p moves only when all four are valid,
            // e.g. "00e9" gives 0xe9.
            if (end - p < 4)
                return false;
            value = 0;
            for (int i = 0; i < 4; ++i)
            {
                const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) p[i]);
                if (digit < 0)
                    return false;
                value = (value << 4) | (unsigned int) digit;
            }
            p += 4;
            return true;
        }

        // After the opening quote.
        bool string (std::string& s)
        {
            // Unescaped runs are appended in bulk. Fails on a missing closing quote, an unknown
            // escape or a result that is not valid UTF-8; raw control bytes inside the quotes are
            // kept as they are.
            s.clear();
            for (;;)
            {
                const char* run = p;
                while (p < end && *p != '"' && *p != '\\')
                    ++p;
                s.append (run, (size_t) (p - run));

                if (p >= end)
                    return false;

                // Consumes the quote or backslash that stopped the run.
                if (*p++ == '"')
                    return juce::CharPointer_UTF8::isValidString (s.data(), (int) s.size());

                if (p >= end)
                    return false;

                switch (*p++)
                {
                    case '"':  s.push_back ('"'); break;
                    case '\\': s.push_back ('\\'); break;
                    case '/':  s.push_back ('/'); break;
                    case 'a':  s.push_back ('\a'); break;
                    case 'b':  s.push_back ('\b'); break;
                    case 'f':  s.push_back ('\f'); break;
                    case 'n':  s.push_back ('\n'); break;
                    case 'r':  s.push_back ('\r'); break;
                    case 't':  s.push_back ('\t'); break;
                    case 'u':
                    {
                        unsigned int unit = 0;
                        if (! hex4 (unit))
                            return false;

                        juce::juce_wchar c = (juce::juce_wchar) unit;
                        if (unit >= 0xd800 && unit < 0xdc00)
                        {
                            unsigned int low = 0;
                            const auto* save = p;
                            if (end - p >= 6 && p[0] == '\\' && p[1] == 'u' && (p += 2, hex4 (low)) && low >= 0xdc00 && low < 0xe000)
                                c = (juce::juce_wchar) (0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
                            else
                            {
                                p = save;
                                // A high surrogate without its low half becomes U+FFFD.
                                c = 0xfffd;
                            }
                        }
                        else if (unit >= 0xdc00 && unit < 0xe000)
                        {
                            // A low surrogate alone also becomes U+FFFD.
                            c = 0xfffd;
                        }

                        if (c == 0)
                            c = 0xfffd;   // a text cannot hold a null character
                        appendUtf8 (s, c);
                        break;
                    }
                    default:
                        return false;
                }
            }
        }

        bool number (Value& v)
        {
            // Scans a sign, digits, then an optional fraction and exponent; digits after '.' or
            // 'e' are not required and leading zeros are accepted.
            const char* start = p;
            if (p < end && *p == '-')
                ++p;
            const char* digits = p;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
            // At least one digit must come first, so "-", ".5" and "+1" fail.
            if (p == digits)
                return false;

            bool isInteger = true;
            if (p < end && *p == '.')
            {
                isInteger = false;
                ++p;
                while (p < end && *p >= '0' && *p <= '9')
                    ++p;
            }
            if (p < end && (*p == 'e' || *p == 'E'))
            {
                isInteger = false;
                ++p;
                if (p < end && (*p == '+' || *p == '-'))
                    ++p;
                while (p < end && *p >= '0' && *p <= '9')
                    ++p;
            }

            v.type = Value::number;
            // Reset because v is reused and may still say integer from an earlier value.
            v.isInteger = false;
            if (isInteger)
            {
                long long parsed = 0;
                // A plain integer token is tried as long long; "-42" gives -42, while
                // "99999999999999999999" is out of range and falls to strtod as 1e20.
                const auto result = std::from_chars (start, p, parsed);
                if (result.ec == std::errc() && result.ptr == p)
                {
                    v.isInteger = true;
                    v.integer = (juce::int64) parsed;
                    return true;
                }
            }

            // strtod needs a null-terminated text, so the token is copied out of the buffer.
            const std::string copy (start, (size_t) (p - start));
            v.real = std::strtod (copy.c_str(), nullptr);
            return true;
        }

        // Any value, into v when it is a string, number or boolean.
        bool value (Value& v)
        {
            skipSpace();
            // Reset first so that null and skipped containers leave none, which the conversions
            // turn into empty text or 0.
            v.type = Value::none;
            if (p >= end)
                return false;

            switch (*p)
            {
                case '"':
                    ++p;
                    v.type = Value::text;
                    // The quote is consumed here because string starts after it.
                    return string (v.string);
                case '{':
                case '[':
                    return skipContainer();
                case 't':
                    v.type = Value::boolean; v.flag = true;
                    return literal ("true");
                case 'f':
                    v.type = Value::boolean; v.flag = false;
                    return literal ("false");
                case 'n':
                    return literal ("null");
                default:
                    return number (v);
            }
        }

        bool skipContainer()
        {
            // Only skipped containers count: the top-level object and entry objects are walked by
            // read and entry, so a property holding more than 32 nested containers fails.
            if (++depth > LibraryCacheJson::maxNesting)
                return false;

            // p is on the opening bracket; its kind picks the closer.
            const char close = *p == '{' ? '}' : ']';
            const bool isObject = close == '}';
            ++p;

            Value ignored;
            std::string name;
            if (! expect (close))
            {
                for (;;)
                {
                    if (isObject)
                    {
                        // Object members need a quoted name and a colon; array elements have
                        // neither.
                        if (! expect ('"') || ! string (name) || ! expect (':'))
                            return false;
                    }
                    if (! value (ignored))
                        return false;
                    // After a comma a member is always required, so a trailing comma such as [1,]
                    // fails.
                    if (expect (','))
                        continue;
                    if (! expect (close))
                        return false;
                    break;
                }
            }
            --depth;
            return true;
        }

        bool entry (LibraryCacheEntry& e)
        {
            // After the opening brace.
            if (expect ('}'))
                return true;

            // Fields not present keep e's defaults, unknown names are ignored and a repeated name
            // is overwritten by its last value. Values of another type are converted: "bpm": "128"
            // gives 128.0 and "duration": null gives 0.0.
            std::string name;
            Value v;
            for (;;)
            {
                if (! expect ('"') || ! string (name) || ! expect (':') || ! value (v))
                    return false;

                // Titles are converted directly, not through the shared table.
                if (name == "title")         e.title = v.asText();
                else if (name == "artist")   e.artist = shared.get (v);
                else if (name == "album")    e.album = shared.get (v);
                else if (name == "duration") e.duration = v.asDouble();
                else if (name == "bpm")      e.bpm = v.asDouble();
                else if (name == "key")      e.key = shared.get (v);
                else if (name == "modTime")  e.modTime = v.asInt64();
                else if (name == "size")     e.size = v.asInt64();

                if (expect (','))
                    continue;
                // Fails when neither ',' nor '}' follows a member.
                return expect ('}');
            }
        }
    };
}

bool LibraryCacheJson::write (juce::OutputStream& out, const std::vector<std::pair<juce::String, LibraryCacheEntry>>& entries)
{
    // Entries are written in vector order, each with all eight properties in a fixed order and ",
    // " and ": " separators on one line; no entries gives {}.
    Writer w (out);
    w.raw ('{');
    bool first = true;
    for (auto& [path, e] : entries)
    {
        if (! first)
            w.raw (", ");
        first = false;

        w.string (path);
        w.raw (": {\"title\": ");
        w.string (e.title);
        w.raw (", \"artist\": ");
        w.string (e.artist);
        w.raw (", \"album\": ");
        w.string (e.album);
        w.raw (", \"duration\": ");
        w.number (e.duration);
        w.raw (", \"bpm\": ");
        w.number (e.bpm);
        w.raw (", \"key\": ");
        w.string (e.key);
        w.raw (", \"modTime\": ");
        w.number (e.modTime);
        w.raw (", \"size\": ");
        w.number (e.size);
        w.raw ('}');
        // Checked between entries, so the stream gets large writes rather than one per token.
        w.flushIfFull();
    }
    w.raw ('}');
    // Writes the rest and reports false if any write failed.
    return w.flush();
}

juce::String LibraryCacheJson::toText (const std::vector<std::pair<juce::String, LibraryCacheEntry>>& entries)
{
    // Writes into memory and returns the text as a juce::String.
    juce::MemoryOutputStream out;
    write (out, entries);
    return out.toUTF8();
}

LibraryCacheJson::ReadResult LibraryCacheJson::read (const char* data, size_t size, LibraryCacheMap& out)
{
    // The size limit is checked before any scanning.
    if ((juce::int64) size > maxFileBytes)
        return ReadResult::malformed;

    // A fresh SharedTexts per read, so shared texts live only as long as this call.
    Parser parser { data, data + size, 0, {} };
    parser.skipSpace();
    // Empty, white-space-only, oversized and non-object input all return before the map is
    // cleared, leaving it as the caller passed it.
    if (parser.p >= parser.end)
        return ReadResult::empty;

    if (! parser.expect ('{'))
        return ReadResult::malformed;

    // Filled in place, so that a map the caller reserved keeps its buckets.
    auto& entries = out;
    entries.clear();
    if (! parser.expect ('}'))
    {
        std::string name;
        Value ignored;
        for (;;)
        {
            if (! parser.expect ('"') || ! parser.string (name) || ! parser.expect (':'))
                return ReadResult::malformed;

            parser.skipSpace();
            // Object-valued properties become entries; any other value is parsed and dropped.
            if (parser.p < parser.end && *parser.p == '{')
            {
                ++parser.p;
                LibraryCacheEntry e;
                if (! parser.entry (e))
                    return ReadResult::malformed;
                // An entry under an empty path is parsed but not stored; a repeated path keeps its
                // later entry through insert_or_assign.
                if (! name.empty())
                    entries.insert_or_assign (juce::String::fromUTF8 (name.data(), (int) name.size()), std::move (e));
            }
            else if (! parser.value (ignored))
            {
                return ReadResult::malformed;
            }

            if (parser.expect (','))
                continue;
            if (! parser.expect ('}'))
                return ReadResult::malformed;
            break;
        }
    }

    parser.skipSpace();
    // Anything but white space after the closing brace makes the read malformed, although the map
    // already holds the entries.
    if (parser.p != parser.end)
        return ReadResult::malformed;

    return ReadResult::ok;
}
