// The product's folders form layers; a file may include its own folder and
// the layers below it, never a layer above or a neighbour on its own level:
//
//   platform <- common <- engine <- ui <- library, midi, online, preferences <- app
//
// This test reads every #include "..." of the product and names each one
// that points up or sideways, so that no circle can creep in.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

namespace
{
const std::map<juce::String, int>& layerRanks()
{
    static const std::map<juce::String, int> ranks {
        { "platform", 0 }, { "common", 1 }, { "engine", 2 }, { "ui", 3 },
        { "library", 4 },  { "midi", 4 },   { "online", 4 }, { "preferences", 4 },
        { "app", 5 },
    };
    return ranks;
}

juce::String topFolder (const juce::String& relativePath)
{
    return relativePath.upToFirstOccurrenceOf ("/", false, false);
}

// Every include of the product under root that breaks the order, as
// "file:line: includes path (layer -> layer)".
std::vector<std::string> findLayerViolations (const juce::File& root)
{
    std::vector<std::string> violations;
    const auto& ranks = layerRanks();

    for (const auto& [folder, rank] : ranks)
    {
        const auto dir = root.getChildFile (folder);
        if (! dir.isDirectory())
            continue;

        for (const auto& entry : juce::RangedDirectoryIterator (dir, true, "*.h;*.cpp", juce::File::findFiles))
        {
            const auto file = entry.getFile();
            const auto relative = file.getRelativePathFrom (root).replaceCharacter ('\\', '/');
            juce::StringArray lines;
            file.readLines (lines);

            for (int i = 0; i < lines.size(); ++i)
            {
                const auto line = lines[i].trim();
                if (! line.startsWith ("#include \""))
                    continue;

                const auto target = line.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
                if (! target.containsChar ('/'))
                    continue; // a neighbour in the same folder

                const auto targetFolder = topFolder (target);
                const auto found = ranks.find (targetFolder);
                if (found == ranks.end() || targetFolder == folder)
                    continue;

                if (found->second >= rank)
                    violations.push_back ((relative + ":" + juce::String (i + 1) + ": includes " + target
                                           + " (" + folder + " -> " + targetFolder + ")").toStdString());
            }
        }
    }
    return violations;
}

juce::File sourceRoot()
{
    return juce::File (DRAVIK_SOURCE_DIR);
}
} // namespace

TEST (LayerOrder, ProductIncludesOnlyItsOwnLayerAndThoseBelow)
{
    const auto violations = findLayerViolations (sourceRoot());
    std::string report;
    for (const auto& v : violations)
        report += v + "\n";
    EXPECT_TRUE (violations.empty()) << report;

    // Every product folder the build compiles is one of the layers.
    for (const auto& folder : layerRanks())
        EXPECT_TRUE (sourceRoot().getChildFile (folder.first).isDirectory()) << folder.first;
}

struct WrongInclude
{
    const char* file;
    const char* include;
    bool allowed;
};

class LayerOrderCases : public ::testing::TestWithParam<WrongInclude> {};

TEST_P (LayerOrderCases, NamesTheFileAndLineOfAnIncludeAgainstTheOrder)
{
    const auto& c = GetParam();
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("layer-order-" + juce::Uuid().toString());
    const auto file = root.getChildFile (c.file);
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("#pragma once\n\n#include <vector>\n#include \"" + juce::String (c.include) + "\"\n"));

    const auto violations = findLayerViolations (root);
    root.deleteRecursively();

    if (c.allowed)
    {
        EXPECT_TRUE (violations.empty());
    }
    else
    {
        ASSERT_EQ (violations.size(), 1u);
        EXPECT_NE (violations[0].find (std::string (c.file) + ":4: includes " + c.include), std::string::npos) << violations[0];
    }
}

INSTANTIATE_TEST_SUITE_P (Includes, LayerOrderCases,
    ::testing::Values (
        WrongInclude { "engine/playback/Deck.h", "ui/DeckComponent.h", false },     // up
        WrongInclude { "common/Settings.h", "engine/AudioEngine.h", false },         // up
        WrongInclude { "platform/Reader.h", "common/SettingsFile.h", false },        // up
        WrongInclude { "library/Panel.h", "online/YouTubeService.h", false },        // sideways
        WrongInclude { "preferences/Tab.h", "midi/MidiManager.h", false },           // sideways
        WrongInclude { "ui/View.h", "app/MainComponent.h", false },                  // up
        WrongInclude { "app/Main.h", "library/LibraryComponent.h", true },           // down
        WrongInclude { "engine/mixing/Mixer.h", "engine/playback/DeckPlayer.h", true }, // same layer
        WrongInclude { "ui/View.h", "platform/FontMapping.h", true }),               // down
    [] (const ::testing::TestParamInfo<WrongInclude>& info)
    {
        auto name = juce::String (info.param.file).upToFirstOccurrenceOf ("/", false, false)
                    + "_" + juce::String (info.param.include).upToFirstOccurrenceOf ("/", false, false)
                    + "_" + juce::String (info.index);
        return name.toStdString();
    });
