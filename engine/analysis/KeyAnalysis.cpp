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

    // Name form: the text before the first blank.
    const auto blank = s.indexOfChar (' ');
    const auto name = blank >= 0 ? s.substring (0, blank) : s;

    for (int pc = 0; pc < 12; ++pc)
    {
        if (name.equalsIgnoreCase (minorNames[pc]))
        {
            number = minorNumbers[pc];
            letter = 'A';
            return true;
        }

        if (name.equalsIgnoreCase (majorNames[pc]))
        {
            number = majorNumbers[pc];
            letter = 'B';
            return true;
        }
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
