/*
 * Tests JsonReader::parse and parseFile against the framework's own juce::JSON. Ordinary documents
 * must give values that the framework writes to identical text. Odd strings and numbers are
 * converted in fixed ways, and bad or oversized input is refused whole with an Outcome and a void
 * value. Parse time must grow linearly with object size. Limits carries the byte and depth caps
 * each call is checked against; Result carries ok(), corrupt(), the outcome, an error text and the
 * value.
 */
#include "common/JsonReader.h"

#include <gtest/gtest.h>

#include <ctime>

namespace
{
    // The defaults, 16 MiB (1 << 24 bytes) and 64 levels, are far above anything the ordinary
    // documents here need, so only the refusal tests reach a limit.
    JsonReader::Limits limits (size_t maxBytes = 1u << 24, int maxDepth = 64)
    {
        JsonReader::Limits l;
        l.maxBytes = maxBytes;
        l.maxDepth = maxDepth;
        return l;
    }

    JsonReader::Result parse (const std::string& text, JsonReader::Limits l = limits())
    {
        // The bytes are passed with their explicit length, so embedded NULs in the test texts
        // reach the reader instead of ending the string.
        return JsonReader::parse (text.data(), text.size(), l);
    }

    juce::String written (const juce::var& v)
    {
        // One-line output with up to 15 decimal places, so doubles are compared by their written
        // digits and an int against a double shows up as different text.
        return juce::JSON::toString (v, true, 15);
    }

}

//==============================================================================
// What the framework's parser gives for ordinary documents, we give too: the
// same types, so that the framework's writer writes the same bytes.
class JsonReaderLikeTheFramework : public ::testing::TestWithParam<const char*> {};

TEST_P (JsonReaderLikeTheFramework, SameValueSameTypesSameWrittenText)
{
    const std::string text = GetParam();
    const auto ours = parse (text);
    ASSERT_TRUE (ours.ok()) << text << ": " << ours.error;

    const auto theirs = juce::JSON::parse (juce::String::fromUTF8 (text.c_str()));
    EXPECT_EQ (written (ours.value), written (theirs)) << text;
    // The multi-line form is compared as well, since it must match byte for byte too.
    EXPECT_EQ (juce::JSON::toString (ours.value, false, 15), juce::JSON::toString (theirs, false, 15)) << text;
}

// The integers straddle the 32-bit and 64-bit boundaries, so the reader's choice between int and
// int64 must match the framework's. The other documents cover -0.0, every escape, non-ASCII UTF-8
// and a repeated name "same".
INSTANTIATE_TEST_SUITE_P (Documents, JsonReaderLikeTheFramework, ::testing::Values (
    "{}", "[]", " \r\n{ } ",
    "[1, -1, 0, 2147483647, -2147483647, 2147483648, -2147483648, 123456789012345678, -123456789012345678]",
    "[1.0, -0.5, 1e3, 1E-3, 2.5e+2, 0.3333333333333333, 3.141592653589793, -0.0]",
    "[true, false, null, \"\", \"text\"]",
    "{\"language\": \"pt\", \"onboardingDone\": true, \"waveLow\": -1689274, \"ratio\": 0.3333333333333333}",
    "{\"folder\": \"/home/dj/Grabaci\\u00f3n\", \"tab\": \"a\\tb\\r\\n\\\"q\\\"\\\\ \\/\"}",
    "{\"a\": {\"b\": [1, {\"c\": [[], {}]}]}, \"d\": [\"x\", [\"y\", [\"z\"]]]}",
    "{\"utf8\": \"Gravação Salva ¿Grabación? \xe2\x82\xac\"}",
    "{\"same\": 1, \"other\": 2, \"same\": 3}"));

TEST (JsonReader, ARepeatedNameKeepsItsFirstPlaceAndItsLastValue)
{
    // Past the size where objects switch to an index of their names.
    std::string text = "{";
    for (int i = 0; i < 40; ++i)
        text += "\"k" + std::to_string (i) + "\": " + std::to_string (i) + ", ";
    // "k3" is repeated in the middle and "k39" repeated last. Neither adds a member, so 40 names
    // remain.
    text += "\"k3\": \"late\", \"k39\": \"last\"}";

    const auto r = parse (text);
    ASSERT_TRUE (r.ok()) << r.error;
    const auto& props = r.value.getDynamicObject()->getProperties();
    ASSERT_EQ (props.size(), 40);
    EXPECT_EQ (props.getName (3).toString(), "k3");
    EXPECT_EQ (props.getValueAt (3).toString(), "late");
    EXPECT_EQ (props.getValueAt (39).toString(), "last");
    // Member 38 still holds its own number, which shows that replacing k3 and k39 shifted nothing
    // else.
    EXPECT_EQ ((int) props.getValueAt (38), 38);
}

TEST (JsonReader, StringsAreUtf8WithSurrogatePairsAndReplacementCharacters)
{
    struct Case { std::string json; std::string utf8; };
    // Each invalid UTF-8 byte becomes one U+FFFD. That is why the two-byte overlong form gives
    // two, the three-byte encoded surrogate three, and the sequence cut off by the quote two.
    // Single-quoted strings and the \a escape are accepted, while the \x escape is refused (see
    // the refused cases).
    const Case cases[] = {
        { "[\"\\ud83c\\udfa7\"]", "\xf0\x9f\x8e\xa7" },            // a pair makes one character
        { "[\"a\\ud83cb\"]",      "a\xef\xbf\xbd" "b" },           // a lone high surrogate
        { "[\"\\udfa7\"]",        "\xef\xbf\xbd" },                // a lone low surrogate
        { "[\"\\ud83c\\u0041\"]", "\xef\xbf\xbd" "A" },            // a high one followed by no low one
        { "[\"x\xff" "y\"]",      "x\xef\xbf\xbd" "y" },           // not UTF-8
        { "[\"\xc0\xaf\"]",       "\xef\xbf\xbd\xef\xbf\xbd" },    // an overlong '/'
        { "[\"\xed\xa0\x80\"]",   "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" }, // an encoded surrogate
        { "[\"\xe2\x82\"]",       "\xef\xbf\xbd\xef\xbf\xbd" },    // cut short by the quote
        { "['single \\' quoted']", "single ' quoted" },
        { "[\"\\a\"]",            "\a" },
        { "[\"a\\u0000b\"]",      "ab" },                          // an escaped NUL is left out
        { "[\"\\u0000\"]",        "" },
        { "[\"\\u0000\\u00e9\"]", "\xc3\xa9" },                     // and what follows it is kept
    };

    for (const auto& c : cases)
    {
        const auto r = parse (c.json);
        ASSERT_TRUE (r.ok()) << c.json << ": " << r.error;
        // The expected text is decoded with its explicit length, because some cases expect an
        // empty string or embedded control characters.
        EXPECT_EQ (r.value[0].toString(), juce::String::fromUTF8 (c.utf8.data(), (int) c.utf8.size())) << c.json;
    }

    // A byte-order mark before the value is skipped.
    const auto withMark = parse ("\xef\xbb\xbf{\"a\": 1}");
    ASSERT_TRUE (withMark.ok());
    EXPECT_EQ ((int) withMark.value["a"], 1);
}

TEST (JsonReader, NumbersBeyondTheirTypes)
{
    // The 19-digit integer comes back as a double. 1e400 and -1e400 become signed infinities,
    // 1e-400 becomes zero, and a 30-digit mantissa scaled by e-5 still gives the nearest double.
    const auto r = parse ("[1234567890123456789, 1e400, -1e400, 1e-400, 123456789012345678901234567890e-5, 0.000000000000000000000001]");
    ASSERT_TRUE (r.ok()) << r.error;
    EXPECT_TRUE (r.value[0].isDouble());
    EXPECT_DOUBLE_EQ ((double) r.value[0], 1234567890123456789.0);
    EXPECT_TRUE (std::isinf ((double) r.value[1]) && (double) r.value[1] > 0);
    EXPECT_TRUE (std::isinf ((double) r.value[2]) && (double) r.value[2] < 0);
    EXPECT_EQ ((double) r.value[3], 0.0);
    EXPECT_DOUBLE_EQ ((double) r.value[4], 1.23456789012345678901234567890e24);
    EXPECT_DOUBLE_EQ ((double) r.value[5], 1e-24);
}

TEST (JsonReader, AnEmptyNameIsDroppedWithItsValue)
{
    // The member with the empty name is dropped together with its array, leaving only "kept".
    const auto r = parse ("{\"\": [1, 2], \"kept\": true}");
    ASSERT_TRUE (r.ok()) << r.error;
    EXPECT_EQ (r.value.getDynamicObject()->getProperties().size(), 1);
    EXPECT_TRUE ((bool) r.value["kept"]);
}

//==============================================================================
struct RefusedCase { const char* name; std::string text; JsonReader::Outcome outcome; };

class JsonReaderRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P (JsonReaderRefuses, TheWholeInputWithoutAPartialValue)
{
    const auto& c = GetParam();
    // 64 KiB and 16 levels, small enough that the size and depth cases below cross them.
    const auto r = parse (c.text, limits (64 * 1024, 16));
    EXPECT_EQ ((int) r.outcome, (int) c.outcome) << r.error;
    EXPECT_TRUE (r.value.isVoid());
    // Every refusal except plain emptiness counts as corrupt, so callers can treat a missing or
    // blank document differently from a damaged one.
    EXPECT_EQ (r.corrupt(), c.outcome != JsonReader::Outcome::empty);
}

// 17 nested arrays are one past the 16-level limit. "overTheSize" is 65,536 spaces plus two
// brackets, which is 65,538 bytes and just over 64 KiB. A NUL after the value counts as trailing
// text.
INSTANTIATE_TEST_SUITE_P (Cases, JsonReaderRefuses, ::testing::Values (
    RefusedCase { "nothing", "", JsonReader::Outcome::empty },
    RefusedCase { "whiteSpace", " \r\n\t ", JsonReader::Outcome::empty },
    RefusedCase { "byteOrderMarkOnly", "\xef\xbb\xbf", JsonReader::Outcome::empty },
    RefusedCase { "fiftyThousandBrackets", std::string (50000, '['), JsonReader::Outcome::tooDeep },
    RefusedCase { "seventeenLevels", std::string (17, '[') + std::string (17, ']'), JsonReader::Outcome::tooDeep },
    RefusedCase { "deepObjects", [] { std::string s; for (int i = 0; i < 40; ++i) s += "{\"a\":"; return s + "1" + std::string (40, '}'); }(),
                  JsonReader::Outcome::tooDeep },
    RefusedCase { "overTheSize", "[" + std::string (64 * 1024, ' ') + "]", JsonReader::Outcome::tooLarge },
    RefusedCase { "trailingComma", "[1, 2,]", JsonReader::Outcome::malformed },
    RefusedCase { "trailingCommaInObject", "{\"a\": 1,}", JsonReader::Outcome::malformed },
    RefusedCase { "textAfterTheValue", "{\"a\": 1} x", JsonReader::Outcome::malformed },
    RefusedCase { "twoValues", "{} {}", JsonReader::Outcome::malformed },
    RefusedCase { "unterminatedArray", "[1, [2, 3]", JsonReader::Outcome::malformed },
    RefusedCase { "unterminatedObject", "{\"language\": \"e", JsonReader::Outcome::malformed },
    RefusedCase { "nameWithoutQuotes", "{language: 1}", JsonReader::Outcome::malformed },
    RefusedCase { "missingColon", "{\"a\" 1}", JsonReader::Outcome::malformed },
    RefusedCase { "nulInString", std::string ("[\"a\0b\"]", 7), JsonReader::Outcome::malformed },
    RefusedCase { "nulAfterValue", std::string ("{}\0", 3), JsonReader::Outcome::malformed },
    RefusedCase { "badEscape", "[\"\\x41\"]", JsonReader::Outcome::malformed },
    RefusedCase { "shortUnicodeEscape", "[\"\\u12\"]", JsonReader::Outcome::malformed },
    RefusedCase { "bareMinus", "[-]", JsonReader::Outcome::malformed },
    RefusedCase { "pointWithoutDigits", "[1.]", JsonReader::Outcome::malformed },
    RefusedCase { "exponentWithoutDigits", "[1e+]", JsonReader::Outcome::malformed },
    RefusedCase { "wordThatIsNotALiteral", "[tru]", JsonReader::Outcome::malformed },
    RefusedCase { "notJson", "language = es", JsonReader::Outcome::malformed }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (JsonReader, NestingUpToTheLimitIsRead)
{
    const auto text = std::string (16, '[') + "7" + std::string (16, ']');
    // Exactly 16 levels is accepted, so the depth limit is inclusive.
    const auto r = parse (text, limits (1024, 16));
    ASSERT_TRUE (r.ok()) << r.error;
    auto v = r.value;
    for (int i = 0; i < 16; ++i)
        v = v[0];
    EXPECT_EQ ((int) v, 7);
}

TEST (JsonReader, AFileIsJudgedBySizeBeforeItIsReadAndOnlyRegularFilesAreRead)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto file = folder.getChildFile ("big.json");
    ASSERT_TRUE (file.replaceWithText ("[" + juce::String::repeatedString ("1,", 5000) + "1]"));

    // The file is "[" plus 5,000 copies of "1," plus "1]", which is 10,003 bytes. A 1,000-byte cap
    // refuses it and a 20,000-byte cap reads all 5,001 numbers.
    EXPECT_EQ ((int) JsonReader::parseFile (file, limits (1000)).outcome, (int) JsonReader::Outcome::tooLarge);
    const auto whole = JsonReader::parseFile (file, limits (20000));
    ASSERT_TRUE (whole.ok()) << whole.error;
    EXPECT_EQ (whole.value.size(), 5001);

    // A missing file and a folder both come back as empty rather than as corrupt.
    EXPECT_EQ ((int) JsonReader::parseFile (folder.getChildFile ("missing.json"), limits()).outcome, (int) JsonReader::Outcome::empty);
    EXPECT_EQ ((int) JsonReader::parseFile (folder, limits()).outcome, (int) JsonReader::Outcome::empty);
}

//==============================================================================
namespace
{
    // CPU time of this thread, so that a busy machine does not change the figure.
    double cpuSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        // Seconds and nanoseconds are combined into one floating-point figure for this thread's
        // CPU clock.
        return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
    }

    double cpuSecondsToParse (const std::string& text, JsonReader::Result& result)
    {
        const auto start = cpuSeconds();
        result = parse (text);
        return cpuSeconds() - start;
    }

    std::string objectOf (int members, const char* prefix)
    {
        std::string s = "{";
        for (int i = 0; i < members; ++i)
            s += (i > 0 ? ",\"" : "\"") + std::string (prefix) + std::to_string (i) + "\":" + std::to_string (i);
        return s + "}";
    }
}

// Time grows with the input, not with its square: the framework's parser
// inserts each member of an object after a search of all the others.
TEST (JsonReader, TimeIsLinearInTheNumberOfMembers)
{
    // Property names are pooled juce::Identifiers: a first pass puts them in
    // the pool, so that both sizes measure the reader alone.
    JsonReader::Result small, large;
    // The warm-up run pools all 100,000 names. The 12,500-member object reuses the first 12,500 of
    // them, so neither timed run pays for new identifiers.
    cpuSecondsToParse (objectOf (100000, "warm"), large);
    const double tSmall = cpuSecondsToParse (objectOf (12500, "warm"), small);
    const double tLarge = cpuSecondsToParse (objectOf (100000, "warm"), large);

    ASSERT_TRUE (large.ok());
    ASSERT_EQ (large.value.getDynamicObject()->getProperties().size(), 100000);
    EXPECT_EQ ((int) large.value["warm99999"], 99999);
    EXPECT_EQ ((int) large.value["warm0"], 0);
    std::cout << "12,500 members " << tSmall << " s CPU, 100,000 members " << tLarge << " s CPU\n";
    // Linear time predicts a ratio of 8 and quadratic time 64. A bound of 24 leaves three times
    // the slack for linear time, and the 2 ms floor stops a near-zero small run from making the
    // bound impossible to meet.
    EXPECT_LT (tLarge, 24 * std::max (tSmall, 0.002)) << "8 times the members must not take 64 times as long";
    // An absolute cap as well, so a uniformly slow reader fails even when the ratio looks fine.
    EXPECT_LT (tLarge, 3.0);
}

TEST (JsonReader, ManySmallObjectsInLinearTime)
{
    const auto rows = [] (int count)
    {
        std::string s = "[";
        for (int i = 0; i < count; ++i)
            s += (i > 0 ? "," : "") + std::string ("{\"title\":\"t") + std::to_string (i)
                 + "\",\"bpm\":128.5,\"key\":\"8A\",\"size\":" + std::to_string (i * 1000) + "}";
        return s + "]";
    };

    // The best of three runs of each size, so that a busy machine does not
    // decide: 8 times the rows must take nowhere near the 64 times a
    // quadratic reader would (first touches of fresh memory alone can
    // double the larger run's time on a loaded machine).
    JsonReader::Result small, large;
    const auto smallText = rows (12500), largeText = rows (100000);
    // Both start very high so that the first run's times are always taken by std::min.
    double tSmall = 1.0e9, tLarge = 1.0e9;
    for (int run = 0; run < 3; ++run)
    {
        // The two sizes alternate within each run, so passing load on the machine affects both
        // alike.
        tSmall = std::min (tSmall, cpuSecondsToParse (smallText, small));
        tLarge = std::min (tLarge, cpuSecondsToParse (largeText, large));
    }
    ASSERT_TRUE (large.ok());
    ASSERT_EQ (large.value.size(), 100000);
    EXPECT_EQ (large.value[99999]["title"].toString(), "t99999");
    std::cout << "12,500 rows " << tSmall << " s CPU, 100,000 rows " << tLarge << " s CPU\n";
    // The same ratio bound of 24 against the 64 a quadratic reader would show, with the same 2 ms
    // floor.
    EXPECT_LT (tLarge, 24 * std::max (tSmall, 0.002));
}
