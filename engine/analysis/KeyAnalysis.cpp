#include "engine/analysis/KeyAnalysis.h"

#include "engine/analysis/KeyDetector.h"
#include "engine/analysis/TrackAnalysis.h"

namespace
{
    constexpr const char* minorNames[12]   { "Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "Abm", "Am", "Bbm", "Bm" };
    constexpr int minorNumbers[12]         { 5, 12, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10 };
    constexpr const char* majorNames[12]   { "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    constexpr int majorNumbers[12]         { 8, 3, 10, 5, 12, 7, 2, 9, 4, 11, 6, 1 };

    const juce::Colour noKeyColour (142, 149, 165);

    // Reads a key name from the start of an upper-cased text: a note letter,
    // at most one sharp ("#", U+266F) or flat ("B" after the letter, U+266D),
    // then the mode ("M", "MIN", "MINOR" for minor; nothing, "MAJ", "MAJOR"
    // for major), written on or after a blank. Sharps and flats name the same
    // key whatever the spelling ("G#M" is A-flat minor). The name must end the
    // text or be followed by a blank.
    bool readKeyName (const juce::String& upper, int& pitchClass, bool& minor)
    {
        static constexpr int naturals[7] { 9, 11, 0, 2, 4, 5, 7 };   // A ... G

        auto p = upper.getCharPointer();
        const auto noteLetter = p.getAndAdvance();
        if (noteLetter < 'A' || noteLetter > 'G')
            return false;
        int pc = naturals[noteLetter - 'A'];

        const auto sign = *p;
        if (sign == '#' || sign == 0x266f)
        {
            pc += 1;
            ++p;
        }
        else if (sign == 'B' || sign == 0x266d)
        {
            pc += 11;
            ++p;
        }

        const auto endsHere = [] (juce::String::CharPointerType q) { return q.isEmpty() || q.isWhitespace(); };
        const auto readMode = [&endsHere] (juce::String::CharPointerType& q, bool& isMinor) {
            // Longer words first, so that "MIN" is not read as "M".
            static constexpr const char* words[] { "MINOR", "MAJOR", "MIN", "MAJ", "M" };
            for (const char* word : words)
            {
                auto r = q;
                const char* w = word;
                while (*w != 0 && *r == (juce::juce_wchar) *w)
                {
                    ++r;
                    ++w;
                }
                if (*w == 0 && endsHere (r))
                {
                    q = r;
                    isMinor = word[1] == 'I' || word[1] == 0;
                    return true;
                }
            }
            return false;
        };

        bool isMinor = false;
        if (! readMode (p, isMinor))
        {
            if (! endsHere (p))
                return false;
            // "A minor": the mode as the next word.
            auto next = p.findEndOfWhitespace();
            if (! readMode (next, isMinor))
                isMinor = false;
        }

        pitchClass = pc % 12;
        minor = isMinor;
        return true;
    }
}

const juce::Colour camelotKeyColours[12] {
    juce::Colour (0, 210, 190),  juce::Colour (0, 180, 216),  juce::Colour (67, 97, 238),
    juce::Colour (114, 9, 183),  juce::Colour (181, 23, 158), juce::Colour (230, 57, 70),
    juce::Colour (247, 127, 0),  juce::Colour (243, 156, 18), juce::Colour (241, 196, 15),
    juce::Colour (132, 204, 22), juce::Colour (16, 185, 129), juce::Colour (20, 184, 166)
};

juce::String KeyAnalysis::camelotOf (int pitchClass, bool minor)
{
    if (pitchClass < 0 || pitchClass > 11)
        return "--";
    return juce::String (minor ? minorNumbers[pitchClass] : majorNumbers[pitchClass]) + (minor ? "A" : "B");
}

juce::String KeyAnalysis::nameOf (int pitchClass, bool minor)
{
    if (pitchClass < 0 || pitchClass > 11)
        return "--";
    return minor ? minorNames[pitchClass] : majorNames[pitchClass];
}

KeyAnalysis detectKey (juce::AudioFormatReader* reader, double windowSeconds)
{
    if (reader == nullptr)
        return {};

    const int channels = juce::jmax (1, (int) reader->numChannels);
    KeyDetector detector (reader->sampleRate, reader->lengthInSamples, channels, windowSeconds);
    const auto begin = detector.windowStart();
    const auto end = begin + detector.windowLength();

    // The window is read once, in order; the detector cuts it into frames.
    const int blockSize = TrackAnalysis::blockSizeFor (channels);
    juce::AudioBuffer<float> buffer (channels, blockSize);

    for (auto pos = begin; pos < end; pos += blockSize)
    {
        const int n = (int) juce::jmin ((juce::int64) blockSize, end - pos);

        if (! reader->read (buffer.getArrayOfWritePointers(), channels, pos, n))
            break;

        detector.addSamples (buffer.getArrayOfReadPointers(), n);
    }

    return detector.finish();
}

bool parseCamelotKey (const juce::String& text, int& number, char& letter)
{
    const auto s = text.trim().toUpperCase();

    if (s.isEmpty() || s == "--")
        return false;

    // Camelot form: leading digits, then A or B; anything after is ignored.
    int n = 0, digits = 0;
    while (digits < s.length() && juce::CharacterFunctions::isDigit (s[digits]))
    {
        n = juce::jmin (n * 10 + (int) (s[digits] - '0'), 1000);
        ++digits;
    }

    if (n >= 1 && n <= 12 && digits < s.length() && (s[digits] == 'A' || s[digits] == 'B'))
    {
        number = n;
        letter = (char) s[digits];
        return true;
    }

    // Name form: a key name in any common spelling.
    int pitchClass = -1;
    bool minor = false;
    if (readKeyName (s, pitchClass, minor))
    {
        number = minor ? minorNumbers[pitchClass] : majorNumbers[pitchClass];
        letter = minor ? 'A' : 'B';
        return true;
    }

    // Open Key ("1d" ... "12d" major, "1m" ... "12m" minor), which some
    // players write into the key tag: 1d is C major, each step a fifth up.
    if (n >= 1 && n <= 12 && digits + 1 == s.length() && (s[digits] == 'D' || s[digits] == 'M'))
    {
        number = (n + 6) % 12 + 1;
        letter = s[digits] == 'M' ? 'A' : 'B';
        return true;
    }

    return false;
}

juce::String formatKeyDisplay (const juce::String& text)
{
    int number = 0;
    char letter = 0;

    if (parseCamelotKey (text, number, letter))
    {
        const bool minor = letter == 'A';
        const int* numbers = minor ? minorNumbers : majorNumbers;

        for (int pc = 0; pc < 12; ++pc)
            if (numbers[pc] == number)
                return juce::String (number) + juce::String::charToString ((juce::juce_wchar) letter)
                       + " / " + KeyAnalysis::nameOf (pc, minor);
    }

    return text.isEmpty() ? juce::String ("--") : text;
}

juce::Colour keyToColour (const juce::String& text)
{
    int number = 0;
    char letter = 0;

    if (parseCamelotKey (text, number, letter) && number >= 1 && number <= 12)
        return camelotKeyColours[number - 1];

    return noKeyColour;
}
