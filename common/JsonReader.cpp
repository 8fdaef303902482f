/*
 * Parses JSON bytes into juce::var with an explicit stack of open containers in place of
 * recursion, so nesting depth costs heap, not call stack. Parser::run reads one value at a time.
 * Each opened '[' or '{' pushes a Container. Each complete value is stored into the container on
 * top, and close() turns a finished container into a var for its parent. Object members gather in
 * a vector with a name index, then go into a DynamicObject in one step through fillProperties. Any
 * error throws Failure, which JsonReader::parse turns into a Result carrying the byte offset.
 */
#include "common/JsonReader.h"
#include "platform/RegularFileHandle.h"

#include <mutex>
#include <set>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace
{
    using NamedValue = juce::NamedValueSet::NamedValue;

    //==========================================================================
    // NamedValueSet has no bulk insert: set() searches the whole set for the
    // name first, so building an object of n members one by one costs n²/2
    // comparisons (minutes for a few hundred thousand). Its one bulk entry is
    // the std::initializer_list constructor. An initializer_list is a pointer
    // and a length in both libstdc++ and libc++; where that layout is checked
    // to hold (once, against a real list) we hand it our own array. Elsewhere
    // the members are added one by one, which stays correct, only slower.
    struct ListLayout
    {
        const NamedValue* begin;
        size_t size;
    };

    // The answer is computed once per process; a size or copyability mismatch settles it at
    // compile time, otherwise one int list is inspected byte by byte.
    bool listLayoutIsPointerAndSize()
    {
        static const bool holds = []
        {
            if constexpr (sizeof (std::initializer_list<NamedValue>) != sizeof (ListLayout)
                          || ! std::is_trivially_copyable_v<std::initializer_list<NamedValue>>)
            {
                return false;
            }
            else
            {
                const std::initializer_list<int> probe { 1, 2, 3 };
                struct IntLayout { const int* begin; size_t size; } seen {};
                static_assert (sizeof (probe) == sizeof (seen));
                std::memcpy (&seen, &probe, sizeof (seen));
                // Both the stored pointer and the stored length must match what the list reports
                // before a NamedValue list is forged the same way.
                return seen.begin == probe.begin() && seen.size == 3;
            }
        }();
        return holds;
    }

    // Moves an object's gathered members into target; members must already be free of repeated
    // names, since the bulk path adds them without a search.
    void fillProperties (juce::NamedValueSet& target, std::vector<NamedValue>& members)
    {
        if (members.empty())
            return;

        // With 8 or fewer members the quadratic set() loop costs at most 28 comparisons, so the
        // forged list only pays off above that.
        if (members.size() > 8 && listLayoutIsPointerAndSize())
        {
            const ListLayout layout { members.data(), members.size() };
            std::initializer_list<NamedValue> list;
            // The list points into members, so members must outlive the constructor call on the
            // next line; it does, as the caller keeps it until this returns.
            std::memcpy (static_cast<void*> (&list), &layout, sizeof (layout));
            target = juce::NamedValueSet (list);
            return;
        }

        for (auto& m : members)
            target.set (m.name, std::move (m.value));
    }

    //==========================================================================
    // Objects smaller than this find a repeated name by a plain search.
    constexpr size_t indexFrom = 16;

    // One open array or object on the parser's stack; for an array the elements go straight into
    // value, for an object they wait in members until close().
    struct Container
    {
        bool isObject = false;
        juce::var value;                               // the array (arrays only)
        std::vector<NamedValue> members;               // objects only, in first-seen order
        std::unordered_map<const void*, size_t> index; // pooled name -> position in members
        juce::Identifier pendingName;                  // name whose value comes next
        bool dropPending = false;                      // the pending member has an empty name
    };

    // Thrown by Parser::fail and caught only in JsonReader::parse; offset is the byte position of
    // p when the error was found, counted from the start of the input.
    struct Failure
    {
        JsonReader::Outcome outcome;
        const char* message;
        size_t offset;
    };

    class Parser
    {
    public:
        // The text need not end in a NUL; every read checks against end, and depthLimit is at
        // least 1 (see parse).
        Parser (const unsigned char* d, size_t n, int depthLimit)
            : data (d), end (d + n), p (d), maxDepth (depthLimit) {}

        juce::var run()
        {
            // A UTF-8 byte-order mark is not part of the text.
            if (end - p >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf)
                p += 3;

            juce::var result;
            bool haveResult = false;

            // Nothing but a byte-order mark and white space counts as empty, not malformed.
            skipSpace();
            if (p == end)
                fail (JsonReader::Outcome::empty, "no value");

            // Each pass reads one value. A container's opening bracket leaves it open and loops
            // for its first value. A scalar or a just-closed container is handed up through the
            // stack until a ',' asks for the next value or the stack empties.
            for (;;)
            {
                // Here a value starts (at top level, after '[' or ',' in an
                // array, or after ':' in an object).
                skipSpace();
                juce::var value;
                bool opened = false;

                if (p == end)
                    fail (JsonReader::Outcome::malformed, "unexpected end of text");

                switch (*p)
                {
                    case '{':
                    case '[':
                    {
                        // The depth counts containers open at once: with maxDepth 64, the 65th '['
                        // fails while the 64th is accepted.
                        if ((int) stack.size() >= maxDepth)
                            fail (JsonReader::Outcome::tooDeep, "nested too deeply");

                        const bool isObject = *p == '{';
                        ++p;
                        stack.emplace_back();
                        auto& c = stack.back();
                        c.isObject = isObject;
                        if (! isObject)
                            c.value = juce::var (juce::Array<juce::var>());
                        opened = true;

                        skipSpace();
                        // An empty container closes at once and is treated like a scalar; "[]"
                        // never reaches the value switch again.
                        if (p < end && *p == (isObject ? '}' : ']'))
                        {
                            ++p;
                            value = close();
                            opened = false;
                        }
                        else if (isObject)
                        {
                            readName();
                        }
                        break;
                    }
                    case '"':
                    case '\'':
                        value = readString();
                        break;
                    // The var is set before the spelling is checked; a bad literal such as "tru"
                    // throws, so the value is never used.
                    case 't': value = juce::var (true);  literal ("true");  break;
                    case 'f': value = juce::var (false); literal ("false"); break;
                    // null leaves value as a default var, which is void.
                    case 'n': literal ("null"); break;
                    default:
                        if (*p == '-' || (*p >= '0' && *p <= '9'))
                            value = readNumber();
                        else
                            fail (JsonReader::Outcome::malformed, "expected a value");
                        break;
                }

                // Nothing to store yet: for an object readName has already consumed the first name
                // and its ':'.
                if (opened)
                    continue;   // the first value of the new container comes next

                // A complete value: hand it to its container, then close every
                // container that ends here.
                for (;;)
                {
                    if (stack.empty())
                    {
                        result = std::move (value);
                        haveResult = true;
                        break;
                    }

                    // The value goes to the container on top before the separator is read, so a
                    // ',' or a closing bracket always refers to that container.
                    store (std::move (value));
                    skipSpace();

                    auto& c = stack.back();
                    if (p == end)
                        fail (JsonReader::Outcome::malformed, c.isObject ? "unterminated object" : "unterminated array");

                    // For arrays the next value is read by the outer loop, so "[1,]" fails there
                    // with "expected a value"; for objects readName runs at once, so {"a":1,}
                    // fails with "expected a name in double quotes".
                    if (*p == ',')
                    {
                        ++p;
                        if (c.isObject)
                        {
                            skipSpace();
                            readName();
                        }
                        break;   // the next value
                    }

                    // The closed container becomes the value for the next level up, and the loop
                    // goes round to store it there.
                    if (*p == (c.isObject ? '}' : ']'))
                    {
                        ++p;
                        value = close();
                        continue;
                    }

                    fail (JsonReader::Outcome::malformed, c.isObject ? "expected ',' or '}'" : "expected ',' or ']'");
                }

                if (haveResult)
                    break;
            }

            // Only white space may follow the top-level value; "1 2" fails here.
            skipSpace();
            if (p != end)
                fail (JsonReader::Outcome::malformed, "text after the value");

            return result;
        }

        [[noreturn]] void fail (JsonReader::Outcome outcome, const char* message)
        {
            throw Failure { outcome, message, (size_t) (p - data) };
        }

    private:
        // Exactly the four JSON white-space bytes; any other byte ends the run.
        void skipSpace() noexcept
        {
            while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
                ++p;
        }

        void literal (const char* word)
        {
            const auto n = std::strlen (word);
            if ((size_t) (end - p) < n || std::memcmp (p, word, n) != 0)
                fail (JsonReader::Outcome::malformed, "expected a value");
            p += n;
        }

        // After '{' or ',' in an object: "name" then ':'.
        void readName()
        {
            // Names must use double quotes even though values may be single-quoted.
            if (p == end || *p != '"')
                fail (JsonReader::Outcome::malformed, "expected a name in double quotes");

            auto text = readString();
            skipSpace();
            if (p == end || *p != ':')
                fail (JsonReader::Outcome::malformed, "expected ':'");
            ++p;

            auto& c = stack.back();
            // An empty name is remembered as a flag, because no Identifier is made from empty
            // text; store() then discards that member's value.
            c.dropPending = text.isEmpty();
            c.pendingName = c.dropPending ? juce::Identifier() : juce::Identifier (text);
        }

        // Called once per complete value, with the matching name already set by readName for
        // objects.
        void store (juce::var&& value)
        {
            auto& c = stack.back();

            if (! c.isObject)
            {
                c.value.getArray()->add (std::move (value));
                return;
            }

            if (c.dropPending)
                return;

            // Identifiers are pooled, so equal names share one pointer.
            const void* key = c.pendingName.getCharPointer().getAddress();

            // Below indexFrom members a linear scan is cheap. A repeat overwrites the value in
            // place, so {"a":1,"b":2,"a":3} ends as a=3, b=2, with a kept first.
            if (c.members.size() < indexFrom)
            {
                for (auto& m : c.members)
                {
                    if (m.name == c.pendingName)
                    {
                        m.value = std::move (value);
                        return;
                    }
                }

                c.members.emplace_back (c.pendingName, std::move (value));

                // When the 16th distinct name arrives, every member so far is indexed, and from
                // then on the map alone finds repeats.
                if (c.members.size() == indexFrom)
                    for (size_t i = 0; i < c.members.size(); ++i)
                        c.index.emplace (c.members[i].name.getCharPointer().getAddress(), i);
                return;
            }

            // try_emplace records the new position only when the pointer is unseen; otherwise it
            // returns the existing slot to overwrite.
            const auto [it, inserted] = c.index.try_emplace (key, c.members.size());
            if (inserted)
                c.members.emplace_back (c.pendingName, std::move (value));
            else
                c.members[it->second].value = std::move (value);
        }

        juce::var close()
        {
            // The container is moved out before pop_back so its members survive the removal from
            // the stack.
            auto c = std::move (stack.back());
            stack.pop_back();

            if (! c.isObject)
                return std::move (c.value);

            auto* object = new juce::DynamicObject();
            juce::var result (object);
            // The var already holds the object, so it is owned from this point and released with
            // result.
            fillProperties (object->getProperties(), c.members);
            return result;
        }

        //======================================================================
        static void appendUtf8 (std::string& out, juce::uint32 c)
        {
            // Standard UTF-8 encoding of a code point already checked to be at most 0x10FFFF. For
            // example U+FFFD gives 0xEF 0xBF 0xBD.
            if (c < 0x80)
            {
                out += (char) c;
            }
            else if (c < 0x800)
            {
                out += (char) (0xc0 | (c >> 6));
                out += (char) (0x80 | (c & 0x3f));
            }
            else if (c < 0x10000)
            {
                out += (char) (0xe0 | (c >> 12));
                out += (char) (0x80 | ((c >> 6) & 0x3f));
                out += (char) (0x80 | (c & 0x3f));
            }
            else
            {
                out += (char) (0xf0 | (c >> 18));
                out += (char) (0x80 | ((c >> 12) & 0x3f));
                out += (char) (0x80 | ((c >> 6) & 0x3f));
                out += (char) (0x80 | (c & 0x3f));
            }
        }

        static constexpr juce::uint32 replacement = 0xfffd;

        // Returns on every path: fail is [[noreturn]] and throws.
        int hexValue (unsigned char ch)
        {
            if (ch >= '0' && ch <= '9') return ch - '0';
            if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
            if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
            fail (JsonReader::Outcome::malformed, "bad \\u escape");
        }

        // Reads exactly four hex digits and advances p past them; fewer than four bytes left fails
        // before anything is read.
        juce::uint32 readHex4()
        {
            if (end - p < 4)
                fail (JsonReader::Outcome::malformed, "bad \\u escape");
            juce::uint32 v = 0;
            for (int i = 0; i < 4; ++i)
                v = (v << 4) | (juce::uint32) hexValue (*p++);
            return v;
        }

        // One UTF-8 sequence starting at p (a lead byte >= 0x80); an invalid
        // or truncated one is taken as one byte of U+FFFD.
        void copyUtf8Sequence (std::string& out)
        {
            const unsigned char lead = *p;
            int length = 0;
            juce::uint32 minimum = 0, c = 0;

            // Leads 0x80 to 0xC1 and 0xF5 to 0xFF leave length at 0, which marks the byte invalid.
            // 0xC0 and 0xC1 could only start overlong forms.
            if (lead >= 0xc2 && lead <= 0xdf)      { length = 2; c = lead & 0x1f; minimum = 0x80; }
            else if (lead >= 0xe0 && lead <= 0xef) { length = 3; c = lead & 0x0f; minimum = 0x800; }
            else if (lead >= 0xf0 && lead <= 0xf4) { length = 4; c = lead & 0x07; minimum = 0x10000; }

            bool valid = length > 0 && end - p >= length;
            for (int i = 1; valid && i < length; ++i)
            {
                if ((p[i] & 0xc0) != 0x80)
                    valid = false;
                else
                    c = (c << 6) | (p[i] & 0x3f);
            }

            // This rejects overlong forms (0xE0 0x80 0x80 decodes to 0, below 0x800), values above
            // U+10FFFF and encoded surrogates.
            if (valid && (c < minimum || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)))
                valid = false;

            if (valid)
            {
                out.append (reinterpret_cast<const char*> (p), (size_t) length);
                p += length;
            }
            else
            {
                // Only the lead byte is skipped; the next byte is examined again as a new sequence
                // or as ASCII.
                appendUtf8 (out, replacement);
                ++p;
            }
        }

        // Reads from an opening quote (double or single) to the matching one, decoding escapes.
        // The member buffer is reused across calls so its capacity carries over.
        juce::String readString()
        {
            const auto quote = *p++;
            buffer.clear();

            for (;;)
            {
                // Plain ASCII runs are copied in one go.
                const auto* run = p;
                // The run stops at NUL and at any byte of 0x80 or above, so those take the slower
                // checks below; other control bytes are copied as they are.
                while (p < end && *p != quote && *p != '\\' && *p >= 0x01 && *p < 0x80)
                    ++p;
                buffer.append (reinterpret_cast<const char*> (run), (size_t) (p - run));

                if (p == end)
                    fail (JsonReader::Outcome::malformed, "unterminated string");

                const auto ch = *p;

                if (ch == quote)
                {
                    ++p;
                    break;
                }

                if (ch == 0)
                    fail (JsonReader::Outcome::malformed, "NUL character in a string");

                if (ch >= 0x80)
                {
                    copyUtf8Sequence (buffer);
                    continue;
                }

                // A backslash.
                ++p;
                if (p == end)
                    fail (JsonReader::Outcome::malformed, "unterminated string");

                // Only the listed letters are escapes; anything else fails.
                switch (*p++)
                {
                    case '"':  buffer += '"';  break;
                    case '\'': buffer += '\''; break;
                    case '\\': buffer += '\\'; break;
                    case '/':  buffer += '/';  break;
                    case 'a':  buffer += '\a'; break;
                    case 'b':  buffer += '\b'; break;
                    case 'f':  buffer += '\f'; break;
                    case 'n':  buffer += '\n'; break;
                    case 'r':  buffer += '\r'; break;
                    case 't':  buffer += '\t'; break;
                    case 'u':
                    {
                        auto c = readHex4();

                        // An escaped NUL is valid JSON (a user name, a title),
                        // but a juce::String ends at one: the character is
                        // left out and the rest of the text kept.
                        if (c == 0)
                            break;

                        if (c >= 0xd800 && c <= 0xdbff)
                        {
                            // A high surrogate: a low one must follow.
                            if (end - p >= 6 && p[0] == '\\' && p[1] == 'u')
                            {
                                const auto* back = p;
                                p += 2;
                                const auto low = readHex4();
                                if (low >= 0xdc00 && low <= 0xdfff)
                                    c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                                else
                                {
                                    // The second escape was not a low surrogate: p goes back so it
                                    // is decoded again on its own, and the high one becomes
                                    // U+FFFD.
                                    p = back;   // read the next escape on its own
                                    c = replacement;
                                }
                            }
                            else
                            {
                                c = replacement;
                            }
                        }
                        else if (c >= 0xdc00 && c <= 0xdfff)
                        {
                            // A low surrogate with no high one before it.
                            c = replacement;
                        }

                        appendUtf8 (buffer, c);
                        break;
                    }
                    default:
                        // The offset in the failure then points at the escape letter, not past it.
                        --p;
                        fail (JsonReader::Outcome::malformed, "unknown escape");
                }
            }

            // The buffer holds only valid UTF-8 with no NUL, so the length passed covers the whole
            // string.
            return juce::String::fromUTF8 (buffer.data(), (int) buffer.size());
        }

        // Reads the JSON number grammar: an optional '-', digits, an optional fraction, and an
        // optional exponent with a sign. A '+' in front or a bare '.' fails.
        juce::var readNumber()
        {
            const auto* start = p;
            const bool negative = *p == '-';
            if (negative)
                ++p;

            const auto* digits = p;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
            const auto numDigits = (size_t) (p - digits);

            if (numDigits == 0)
                fail (JsonReader::Outcome::malformed, "bad number");

            bool isInteger = true;

            if (p < end && *p == '.')
            {
                isInteger = false;
                ++p;
                const auto* fraction = p;
                while (p < end && *p >= '0' && *p <= '9')
                    ++p;
                if (p == fraction)
                    fail (JsonReader::Outcome::malformed, "bad number");
            }

            if (p < end && (*p == 'e' || *p == 'E'))
            {
                isInteger = false;
                ++p;
                if (p < end && (*p == '+' || *p == '-'))
                    ++p;
                const auto* exponent = p;
                while (p < end && *p >= '0' && *p <= '9')
                    ++p;
                if (p == exponent)
                    fail (JsonReader::Outcome::malformed, "bad number");
            }

            // Eighteen digits always fit an int64, since 10^18 is below 2^63. Longer integers go
            // through the double path.
            if (isInteger && numDigits <= 18)
            {
                juce::int64 magnitude = 0;
                for (auto* d = digits; d < p; ++d)
                    magnitude = magnitude * 10 + (*d - '0');

                const auto value = negative ? -magnitude : magnitude;
                // A magnitude of 2^31 or more stays int64. 2147483647 becomes an int; 2147483648
                // and -2147483648 both stay int64.
                if ((magnitude >> 31) != 0)
                    return juce::var (value);
                return juce::var ((int) value);
            }

            double value = 0.0;
            // The parse starts at start, so from_chars sees the minus sign too and the range
            // covers the whole token.
            const auto [ptr, error] = std::from_chars (reinterpret_cast<const char*> (start),
                                                       reinterpret_cast<const char*> (p), value);
            // Example: 1e400 gives infinity, and -1e-400 gives -0.0.
            if (error == std::errc::result_out_of_range)
            {
                // Beyond double: infinite when the decimal exponent is positive
                // (the writer gives null), zero when it is negative.
                value = decimalExponentIsPositive (digits, p) ? std::numeric_limits<double>::infinity() : 0.0;
                if (negative)
                    value = -value;
            }
            else if (error != std::errc() || ptr != reinterpret_cast<const char*> (p))
            {
                fail (JsonReader::Outcome::malformed, "bad number");
            }

            return juce::var (value);
        }

        // For a number too large or too small for a double: where its first
        // significant digit stands relative to the decimal point.
        static bool decimalExponentIsPositive (const unsigned char* digits, const unsigned char* stop)
        {
            // Example: digits "0.00012" with "e-400": the three zeros after the point take
            // position to -3, the exponent brings it to -403, so the result is zero.
            long long position = 0;   // digits before the point, from the first non-zero one
            bool seenSignificant = false, afterPoint = false;
            const unsigned char* q = digits;

            for (; q < stop && *q != 'e' && *q != 'E'; ++q)
            {
                if (*q == '.') { afterPoint = true; continue; }
                if (*q != '0') seenSignificant = true;
                if (! seenSignificant) { if (afterPoint) --position; continue; }
                if (! afterPoint) ++position;
            }

            if (q < stop)
            {
                ++q;
                const bool negativeExponent = q < stop && *q == '-';
                if (q < stop && (*q == '+' || *q == '-'))
                    ++q;
                long long exponent = 0;
                for (; q < stop; ++q)
                    exponent = std::min (exponent * 10 + (*q - '0'), 1000000000LL);
                position += negativeExponent ? -exponent : exponent;
            }

            // A position of exactly 0 means the value is below 1 in magnitude, so it counts as not
            // positive.
            return position > 0;
        }

        // data is kept only to compute failure offsets; p is the single cursor that all read
        // methods advance.
        const unsigned char* const data;
        const unsigned char* const end;
        const unsigned char* p;
        const int maxDepth;
        // The explicit nesting stack: its size is the current depth that is checked against
        // maxDepth.
        std::vector<Container> stack;
        std::string buffer;
    };

    // Builds a refused Result: value stays void, so no partial value leaks out.
    JsonReader::Result failed (JsonReader::Outcome outcome, const juce::String& error)
    {
        JsonReader::Result r;
        r.outcome = outcome;
        r.error = error;
        return r;
    }
}

JsonReader::Result JsonReader::parse (const void* utf8, size_t numBytes, Limits limits)
{
    // The size is checked before anything is read, so oversized input costs nothing to refuse.
    if (numBytes > limits.maxBytes)
        return failed (Outcome::tooLarge, "larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes");

    // jmax makes a depth limit of 0 or less allow one level, so a single array or object can still
    // be read.
    Parser parser (static_cast<const unsigned char*> (utf8), numBytes, juce::jmax (1, limits.maxDepth));

    try
    {
        Result r;
        r.value = parser.run();
        r.outcome = Outcome::ok;
        return r;
    }
    catch (const Failure& f)
    {
        // Empty text gives a default Result, whose outcome is empty and whose error is blank.
        if (f.outcome == Outcome::empty)
            return {};
        return failed (f.outcome, juce::String (f.message) + " at byte " + juce::String ((juce::int64) f.offset));
    }
}

// The String's UTF-8 bytes are parsed without a copy of the text.
JsonReader::Result JsonReader::parse (const juce::String& text, Limits limits)
{
    return parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), limits);
}

JsonReader::Result JsonReader::parse (const juce::MemoryBlock& utf8, Limits limits)
{
    return parse (utf8.getData(), utf8.getSize(), limits);
}

// Returns empty for anything that is not a readable regular file, tooLarge for a file over the
// limit, and otherwise whatever parse finds in the bytes read.
JsonReader::Result JsonReader::parseFile (const juce::File& file, Limits limits)
{
    // Opened without waiting and judged on the open descriptor: a FIFO or a
    // device behind the name is read as nothing (and said in the log), never
    // waited on; a folder or a missing file is nothing too.
    const auto handle = RegularFileHandle::open (file);
    if (handle->getStatus() == RegularFileHandle::Status::notRegular)
    {
        // Once per path: the settings are read dozens of times at a start.
        static auto* const loggedLock = new std::mutex();
        static auto* const logged = new std::set<juce::String>();
        struct stat info {};
        // stat is only used to keep folders and missing paths out of the log; both still return
        // empty.
        if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISDIR (info.st_mode))
        {
            // The mutex and the set live on the heap and are never destroyed, so they stay usable
            // for any call during the run.
            std::lock_guard<std::mutex> guard (*loggedLock);
            if (logged->insert (file.getFullPathName()).second)
                juce::Logger::writeToLog ("Dravik: " + file.getFullPathName() + " is not a regular file; read as empty");
        }
        return {};
    }
    if (! handle->isOpen())
        return {};

    // The size on the open descriptor is checked first; the read below checks again in case the
    // file has grown since.
    if (handle->getSize() > (juce::int64) limits.maxBytes)
        return failed (Outcome::tooLarge, "larger than " + juce::String ((juce::int64) limits.maxBytes) + " bytes");

    juce::MemoryBlock bytes;
    {
        // The bytes are read through getReadPath on the handle, not through file itself.
        juce::FileInputStream in (handle->getReadPath());
        if (in.failedToOpen())
            return {};
        // One byte past the limit tells a file that grew since the check.
        in.readIntoMemoryBlock (bytes, (ssize_t) limits.maxBytes + 1);
    }

    // A file that grew past the limit holds maxBytes + 1 bytes here, so parse refuses it as
    // tooLarge.
    return parse (bytes, limits);
}
