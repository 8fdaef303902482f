// The interface's colours live in one palette. These tests hold the colours
// that carry a meaning to their values, and read the views' sources so that
// an RGB literal written straight into a view is named with its file and line.
#include "ui/DjPalette.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <regex>
#include <string>
#include <vector>

using Role = DjPalette::Role;

namespace
{
struct Fixed
{
    Role role;
    juce::uint8 r, g, b;
    const char* what;
};

// Colours that other code and the users know by their value.
const Fixed fixedColours[] = {
    { Role::deckAAccent, 0, 180, 216, "deck A accent" },
    { Role::deckBAccent, 148, 163, 184, "deck B accent" },
    { Role::windowBackground, 12, 13, 16, "main window background" },
    { Role::dialogBackground, 26, 29, 38, "preferences dialog background" },
    { Role::play, 30, 215, 96, "PLAY while playing" },
    { Role::playEdge, 38, 230, 108, "PLAY border while playing" },
    { Role::attention, 245, 158, 11, "CUE and set hot cues" },
    { Role::attentionEdge, 251, 191, 36, "set hot cue border" },
    { Role::active, 37, 99, 235, "loop and SYNC on" },
    { Role::activeEdge, 59, 130, 246, "loop and SYNC on, border" },
    { Role::textSecondary, 142, 149, 165, "secondary text" },
    { Role::keyLockText, 74, 222, 128, "KEY on" },
    { Role::buttonBorder, 38, 43, 56, "button border" },
    { Role::hotCue1, 255, 51, 75, "hot cue 1 mark" },
    { Role::hotCue2, 255, 159, 28, "hot cue 2 mark" },
    { Role::hotCue3, 46, 196, 182, "hot cue 3 mark" },
    { Role::hotCue4, 0, 210, 255, "hot cue 4 mark" },
};

// A colour written as numbers: juce::Colour (r, g, b...), juce::Colour (0x...),
// a named colour built from numbers, a brace of three numbers, or a local
// helper such as rgb (r, g, b).
const std::regex& literalPattern()
{
    static const std::regex pattern (R"(\bColour\s*\(\s*(\d|0x)|\bColour\s+\w+\s*[({]\s*\d|\{\s*\d+\s*,\s*\d+\s*,\s*\d+\s*\}|fromRGBA?\s*\(\s*\d|\brgba?\s*\(\s*\d)");
    return pattern;
}

// Files of the view folders that may hold colour numbers: the palette itself,
// and the placeholder cover art, which paints pictures rather than the
// interface (like the waveform colours, its colours are not interface roles).
bool mayHoldNumbers (const juce::String& relativePath)
{
    return relativePath == "ui/DjPalette.cpp" || relativePath == "ui/PlaceholderArtwork.cpp";
}

std::vector<std::string> findColourLiterals (const juce::File& root)
{
    std::vector<std::string> found;
    for (const char* folder : { "ui", "app", "library", "midi", "online", "preferences" })
    {
        const auto dir = root.getChildFile (folder);
        if (! dir.isDirectory())
            continue;

        for (const auto& entry : juce::RangedDirectoryIterator (dir, true, "*.h;*.cpp", juce::File::findFiles))
        {
            const auto relative = entry.getFile().getRelativePathFrom (root).replaceCharacter ('\\', '/');
            if (mayHoldNumbers (relative))
                continue;

            juce::StringArray lines;
            entry.getFile().readLines (lines);
            for (int i = 0; i < lines.size(); ++i)
                if (std::regex_search (lines[i].toStdString(), literalPattern()))
                    found.push_back ((relative + ":" + juce::String (i + 1) + ": " + lines[i].trim()).toStdString());
        }
    }
    return found;
}
} // namespace

TEST (DjPalette, ColoursWithAMeaningKeepTheirValues)
{
    for (const auto& c : fixedColours)
        EXPECT_EQ (DjPalette::get (c.role), juce::Colour (c.r, c.g, c.b)) << c.what;
}

TEST (DjPalette, EveryRoleHasAnOpaqueColour)
{
    for (int i = 0; i < (int) Role::numRoles; ++i)
    {
        const auto colour = DjPalette::get ((Role) i);
        EXPECT_TRUE (colour.isOpaque()) << "role " << i;
        EXPECT_NE (colour, juce::Colours::magenta) << "role " << i << " has no colour";
    }
}

TEST (DjPalette, ViewsWriteNoColourNumbers)
{
    const auto found = findColourLiterals (juce::File (DRAVIK_SOURCE_DIR));
    std::string report;
    for (const auto& line : found)
        report += line + "\n";
    EXPECT_TRUE (found.empty()) << "colours belong in ui/DjPalette.cpp:\n" << report;
}

TEST (DjPalette, TheSourceCheckFindsEveryWayOfWritingAColour)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("palette-" + juce::Uuid().toString());
    const char* samples[] = {
        "g.setColour (juce::Colour (142, 149, 165));",
        "g.setColour (juce::Colour (0xff8e95a5));",
        "g.addColour (0.5, juce::Colour (36, 40, 50));",
        "const juce::Colour grey (142, 149, 165);",
        "const Look look { { 24, 27, 35 }, white, grey, border };",
        "juce::Colour iconColour { 156, 163, 175 };",
        "auto c = juce::Colour::fromRGB (1, 2, 3);",
        "g.setColour (rgb (192, 132, 252));",
        "badges.push_back ({ \"LOCAL\", 48, rgb (6, 78, 59).withAlpha (0.4f), x });",
        "g.setColour (rgba (1, 2, 3, 0.5f));",
    };
    for (const auto* sample : samples)
    {
        const auto file = root.getChildFile ("ui/SomeView.cpp");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (juce::String ("void f()\n{\n    ") + sample + "\n}\n"));
        const auto found = findColourLiterals (root);
        ASSERT_EQ (found.size(), 1u) << sample;
        EXPECT_EQ (found[0].rfind ("ui/SomeView.cpp:3: ", 0), 0u) << found[0];
    }

    // The palette itself holds the numbers.
    EXPECT_TRUE (mayHoldNumbers ("ui/DjPalette.cpp"));

    const auto clean = root.getChildFile ("ui/SomeView.cpp");
    ASSERT_TRUE (clean.replaceWithText ("g.setColour (DjPalette::get (Role::deckPanel));\nbody.addColour (0.5, DjPalette::get (Role::faderCapMiddle));\nsetBounds (juce::Rectangle<int> (1, 2, 3, 4));\n"));
    EXPECT_TRUE (findColourLiterals (root).empty());
    root.deleteRecursively();
}
