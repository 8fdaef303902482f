/*
 * Exercises FolderTreeComponent's grouping of tracks by source label into nested folder nodes,
 * with '/' separating levels and surrounding spaces ignored. Each node keeps an own count and a
 * total count, and the visible rows are flattened from the roots and the expanded paths. Tests
 * feed tracks through updateTree, or label counts through updateLabelCounts and
 * updateTreeFromLabels, then read roots, flatRows, expandedPaths and the widget texts through
 * testAccess. Selection and expansion are held as paths, so they outlive rebuilds. The language
 * test rewrites the settings file before updateTexts reloads the strings.
 */
#include "common/LanguageManager.h"
#include "common/SettingsFile.h"
#include "library/FolderTreeComponent.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    using Row = FolderTreeComponent::FlatRow;

    // One track per label, numbered by position: {"A", "B"} give titles t0 and t1 and files
    // /music/0.wav and /music/1.wav. fromUTF8 lets labels carry non-ASCII text.
    std::vector<TrackItem> tracksWithSources (std::initializer_list<const char*> sources)
    {
        std::vector<TrackItem> tracks;
        int n = 0;
        for (auto* s : sources)
        {
            TrackItem t;
            t.title = "t" + juce::String (n);
            t.file = juce::File ("/music/" + juce::String (n++) + ".wav");
            t.source = juce::String::fromUTF8 (s);
            tracks.push_back (t);
        }
        return tracks;
    }

    // Null when no visible row has that path, which includes children of a collapsed node, so
    // tests expand the parents first.
    const Row* rowOf (FolderTreeComponent& tree, const juce::String& path)
    {
        for (auto& r : testAccess (tree).flatRows)
            if (r.path == path)
                return &r;
        return nullptr;
    }

    juce::StringArray rowPaths (FolderTreeComponent& tree)
    {
        juce::StringArray paths;
        for (auto& r : testAccess (tree).flatRows)
            paths.add (r.path);
        return paths;
    }

    // Replaces the whole settings file, also marking onboarding done, and has LanguageManager
    // reload it.
    void setLanguage (const char* code)
    {
        getSettingsFile().replaceWithText (juce::String ("{\"language\": \"") + code + "\", \"onboardingDone\": true}");
        LanguageManager::getInstance().loadFromSettings();
    }
}

// Five tracks: 'House' owns one and its subtree holds three more, so its total is 4. 'Voze' owns
// two plus the '2024' track below it, so its total is 3. Depth counts levels below a root, so
// 'Voze' is 1 and '2024' is 2.
TEST (FolderTree, CountsWithNestedLabels)
{
    FolderTreeComponent tree;
    tree.updateTree (tracksWithSources ({ "House", "House / Voze", "House / Voze", "House / Voze / 2024", "Descargas" }));
    tree.expandPath ("House");
    tree.expandPath ("House / Voze");

    const auto* all = rowOf (tree, "Todas las Pistas");
    const auto* house = rowOf (tree, "House");
    const auto* voze = rowOf (tree, "House / Voze");
    const auto* year = rowOf (tree, "House / Voze / 2024");
    ASSERT_TRUE (all && house && voze && year);

    EXPECT_EQ (all->totalCount, 5);
    EXPECT_EQ (house->ownCount, 1);
    EXPECT_EQ (house->totalCount, 4);
    EXPECT_EQ (voze->ownCount, 2);
    EXPECT_EQ (voze->totalCount, 3);
    EXPECT_EQ (voze->name, juce::String ("Voze"));
    EXPECT_EQ (voze->depth, 1);
    EXPECT_EQ (year->ownCount, 1);
    EXPECT_EQ (year->depth, 2);
    EXPECT_TRUE (house->hasChildren && house->isExpanded);
    EXPECT_FALSE (year->hasChildren);
}

TEST (FolderTree, RootsComeInOrderAndDownloadsTakeTheirSubFolders)
{
    FolderTreeComponent tree;
    // The labels mix case, uneven spacing, an empty label and a sub-label of the downloads root.
    tree.updateTree (tracksWithSources ({ "alpha", "Zeta", "Descargas / Live", "Descargas", " A /  B ", "A / B", "", "Mis Archivos" }));

    // Fixed roots first, then code-point order: upper case before lower case.
    EXPECT_EQ (rowPaths (tree), juce::StringArray ({ "Todas las Pistas", "Descargas", "A", "Mis Archivos", "Zeta", "alpha" }));

    const auto& roots = testAccess (tree).roots;
    // 8 is every track given, the empty label included.
    EXPECT_EQ (roots[0].totalCount, 8);
    EXPECT_TRUE (roots[0].isSpecial && roots[1].isSpecial);
    EXPECT_EQ (roots[1].totalCount, 2);             // "Descargas" and "Descargas / Live"
    EXPECT_TRUE (roots[1].children.empty());        // no node of its own for "Live"

    tree.expandPath ("A");
    const auto* b = rowOf (tree, "A / B");
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (b->ownCount, 2);                     // " A /  B " and "A / B" are one node
    EXPECT_EQ (rowOf (tree, "A")->ownCount, 0);     // a root with no tracks of its own
    EXPECT_EQ (rowOf (tree, "A")->totalCount, 2);
    EXPECT_EQ (rowOf (tree, "Mis Archivos")->ownCount, 2);   // an empty label is "Mis Archivos"
}

TEST (FolderTree, ExpandedAndSelectedPathsSurviveRebuildsEvenWhenTheirNodeIsGone)
{
    FolderTreeComponent tree;
    tree.updateTree (tracksWithSources ({ "House / Voze" }));
    tree.expandPath ("House");
    tree.setSelectedPath ("House / Voze");

    // The 'House' node is gone, yet the selection keeps its path. The expansion of 'House' is kept
    // too, so the next rebuild shows 'House / Voze' without another expandPath.
    tree.updateTree (tracksWithSources ({ "Techno" }));
    EXPECT_EQ (rowPaths (tree), juce::StringArray ({ "Todas las Pistas", "Descargas", "Techno" }));
    EXPECT_EQ (tree.getSelectedPath(), juce::String ("House / Voze"));

    tree.updateTree (tracksWithSources ({ "House / Voze" }));
    EXPECT_EQ (rowPaths (tree), juce::StringArray ({ "Todas las Pistas", "Descargas", "House", "House / Voze" }));
}

TEST (FolderTree, SelectRelativeClampsAndTellsTheOwner)
{
    FolderTreeComponent tree;
    tree.updateTree (tracksWithSources ({ "A", "B", "C" }));
    juce::StringArray told;
    tree.onFolderSelected = [&] (const juce::String& p) { told.add (p); };

    struct Case { const char* from; int delta; const char* to; };
    const Case cases[] = {
        { "Nowhere", 1, "Todas las Pistas" },   // no row matches: row 0
        { "Descargas", -3, "Todas las Pistas" },
        { "Descargas", 100, "C" },
        { "A", 1, "B" },
        { "B", -1, "A" },
    };
    // The rows are Todas las Pistas, Descargas, A, B and C. selectRelative clamps the move into
    // that range: Descargas (row 1) minus 3 stops at row 0, and plus 100 stops at C (row 4).
    for (const auto& c : cases)
    {
        tree.setSelectedPath (c.from);
        tree.selectRelative (c.delta);
        EXPECT_EQ (tree.getSelectedPath(), juce::String (c.to)) << c.from << " " << c.delta;
        EXPECT_EQ (told[told.size() - 1], juce::String (c.to));
    }
    // One call per selectRelative; the setSelectedPath calls added nothing.
    EXPECT_EQ (told.size(), 5);
}

TEST (FolderTree, ToggleExpandSelectedOnlyForRowsWithChildren)
{
    FolderTreeComponent tree;
    tree.updateTree (tracksWithSources ({ "House / Voze", "Techno" }));

    tree.setSelectedPath ("Techno");
    const auto before = rowPaths (tree);
    // 'Techno' has no children, so the toggle reports false and leaves both the rows and the
    // expanded set as they were.
    EXPECT_FALSE (tree.toggleExpandSelected());
    EXPECT_EQ (rowPaths (tree), before);
    EXPECT_TRUE (testAccess (tree).expandedPaths.empty());

    tree.setSelectedPath ("House");
    // 'House' has a child: the first toggle opens it and the second closes it, each reporting
    // true.
    EXPECT_TRUE (tree.toggleExpandSelected());
    EXPECT_TRUE (rowPaths (tree).contains ("House / Voze"));
    EXPECT_TRUE (tree.toggleExpandSelected());
    EXPECT_FALSE (rowPaths (tree).contains ("House / Voze"));
}

TEST (FolderTree, UnsyncMenuTextInEachLanguage)
{
    FolderTreeComponent tree;
    tree.updateTree (tracksWithSources ({ "House", "House / Voze", "House / Voze", "House / Voze / 2024" }));
    const auto* house = rowOf (tree, "House");
    ASSERT_NE (house, nullptr);

    struct Case { const char* language; const char* text; const char* title; const char* tooltip; };
    const Case cases[] = {
        { "es", "Desincronizar carpeta 'House' (4 canciones)", "Mis Archivos", "Importar carpeta o archivos con subcarpetas" },
        { "en", "Unsync folder 'House' (4 tracks)", "My Files", "Import folder or files with subfolders" },
        { "pt", "Remover sincroniza\xc3\xa7\xc3\xa3o da pasta 'House' (4 faixas)", "Meus Arquivos", "Importar pasta ou arquivos com subpastas" },
    };
    for (const auto& c : cases)
    {
        // The node is read once; only the texts change with the language. The 4 in the menu text
        // is the total count of 'House'.
        setLanguage (c.language);
        tree.updateTexts();
        EXPECT_EQ (testAccess (tree).unsyncMenuText (*house), juce::String::fromUTF8 (c.text)) << c.language;
        EXPECT_EQ (testAccess (tree).titleLabel.getText(), juce::String::fromUTF8 (c.title));
        EXPECT_EQ (testAccess (tree).importButton.getTooltip(), juce::String::fromUTF8 (c.tooltip));
    }
}

TEST (FolderTree, ImportButtonCallsTheOwner)
{
    FolderTreeComponent tree;
    int calls = 0;
    tree.onImportClicked = [&] { ++calls; };
    testAccess (tree).importButton.triggerClick();
    // triggerClick delivers the click through the message loop, so the loop runs before the count
    // is checked.
    runMessageLoopFor (50);
    EXPECT_EQ (calls, 1);
}

namespace
{
    // The tree's nodes as text, one line each: path, own count, total count, depth.
    juce::String describe (const std::vector<FolderTreeComponent::FolderNode>& nodes)
    {
        // Depth-first, with each parent before its children, so comparing two strings compares
        // whole trees and a failure prints the difference.
        juce::String out;
        for (const auto& n : nodes)
        {
            out << n.path << " | " << n.name << " " << n.ownCount << "/" << n.totalCount << " d" << n.depth
                << (n.isSpecial ? " special" : "") << "\n";
            out << describe (n.children);
        }
        return out;
    }
}

TEST (FolderTree, CountsOfChangedLabelsGiveTheTreeAFullBuildGives)
{
    // Labels change a few at a time, as an import delivers them; after each
    // step the tree equals one built from all counts at once.
    FolderTreeComponent tree, reference;
    tree.setSize (216, 400);
    reference.setSize (216, 400);
    // Expanded before any label exists, so 'Mix' opens as soon as it appears.
    tree.expandPath ("Mix");
    reference.expandPath ("Mix");

    // Holds the latest count of every label. The reference is rebuilt from all of them at each
    // step, while the tree under test gets only that step's changes.
    std::map<juce::String, int> counts;
    using Changes = std::vector<std::pair<juce::String, int>>;
    const Changes steps[] = {
        { { "Mix", 3 }, { "Mix / House", 2 }, { "Descargas", 1 } },
        { { "Mix / House / 2024", 4 }, { "Mix / Techno", 1 }, { juce::String::fromUTF8 ("Mix / \xc3\x89lectro \xf0\x9f\x8e\xb6"), 2 } },
        { { "Mix / House", 5 }, { "Zeta", 1 }, { "alpha / b", 2 }, { " Mix /  Techno ", 1 } },
        { { "Mix / House / 2024", 0 }, { "Descargas / Live", 2 }, { "Todas las Pistas", 1 } },
        { { "Mix / Techno", 0 }, { " Mix /  Techno ", 0 }, { "Zeta", 0 }, { "Mix / House / 2024 / Deep", 1 } },
        { { "Mix", 0 }, { "Mix / House", 0 }, { "Mix / House / 2024 / Deep", 0 }, { juce::String::fromUTF8 ("Mix / \xc3\x89lectro \xf0\x9f\x8e\xb6"), 0 } },
    };
    int step = 0;
    for (const auto& changes : steps)
    {
        SCOPED_TRACE (step++);
        // A count set to 0 stays in the map, so the reference is also given labels with no tracks.
        for (const auto& [label, count] : changes)
            counts[label] = count;
        tree.updateLabelCounts (changes);
        reference.updateTreeFromLabels ({ counts.begin(), counts.end() });

        EXPECT_EQ (describe (testAccess (tree).roots), describe (testAccess (reference).roots));
        EXPECT_EQ (rowPaths (tree), rowPaths (reference));
    }
    // Nothing is left of the folders once their tracks went.
    EXPECT_EQ (testAccess (tree).roots.size(), 3u);   // the two fixed roots and "alpha"
    // The counts left are Descargas 1, Descargas / Live 2, alpha / b 2 and Todas las Pistas 1,
    // giving 6.
    EXPECT_EQ (testAccess (tree).roots[0].totalCount, 6);
}
