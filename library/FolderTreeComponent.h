#pragma once

#include "common/LanguageManager.h"
#include "common/TrackItem.h"
#include "ui/DjButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

// The left column of the local library ("Mis Archivos"): the library's
// sources as a tree built from the tracks' source labels (" / " between folder
// levels), below two fixed roots, "Todas las Pistas" and "Descargas". A click
// selects a source, the header's button imports a folder, a right click on a
// folder offers to unsync it. Expanded and selected paths survive rebuilds.
// Message thread only.
class FolderTreeComponent : public juce::Component,
                            private LanguageManager::Listener
{
public:
    // One node of the tree.
    struct FolderNode
    {
        juce::String name;          // its own name (the last part of its path)
        juce::String path;          // the source label it stands for, parts joined with " / "
        int depth = 0;
        int ownCount = 0;           // tracks whose label ends here
        int totalCount = 0;         // ownCount plus the children's totals
        bool isSpecial = false;     // one of the two fixed roots
        std::vector<FolderNode> children;   // sorted by name (code-point order)
    };

    // One visible row.
    struct FlatRow
    {
        juce::String name;
        juce::String path;
        int depth = 0;
        int ownCount = 0;
        int totalCount = 0;
        bool isSpecial = false;
        bool hasChildren = false;
        bool isExpanded = false;

        bool operator== (const FlatRow& other) const
        {
            return ownCount == other.ownCount && totalCount == other.totalCount && depth == other.depth
                && isSpecial == other.isSpecial && hasChildren == other.hasChildren && isExpanded == other.isExpanded
                && name == other.name && path == other.path;
        }
    };

    FolderTreeComponent();
    ~FolderTreeComponent() override;

    std::function<void (const juce::String& path)> onFolderSelected;
    std::function<void()> onImportClicked;
    std::function<void (const juce::String& path)> onUnsyncFolder;

    // Rebuilds the tree from the library's tracks.
    void updateTree (const std::vector<TrackItem>& tracks);
    // The same from each distinct source label and its number of tracks.
    void updateTreeFromLabels (const std::vector<std::pair<juce::String, int>>& labelCounts);
    // The new track counts of the labels that changed since the last update
    // (0 for a label whose tracks went); the other labels keep theirs. What
    // the library passes while tracks arrive: the cost is in the labels that
    // changed, not in all the folders of the tree.
    void updateLabelCounts (const std::vector<std::pair<juce::String, int>>& changedCounts);
    // Marks a path expanded (not its ancestors).
    void expandPath (const juce::String& path);
    // Selects without telling the owner.
    void setSelectedPath (const juce::String& path);
    // Moves the selection (MIDI browser) and tells the owner.
    void selectRelative (int delta);
    // Expands or collapses the selected row; false when it has no children.
    bool toggleExpandSelected();

    const juce::String& getSelectedPath() const noexcept { return selectedPath; }

    void updateTexts();

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int rowHeight = 28;
    static constexpr int headerHeight = 32;

    // What the tests reach (defined in tests/support/ViewTestAccess.h).
    struct TestAccess;

private:
    class TreeViewInternal;

    void languageChanged() override { updateTexts(); }
    void applyCounts (const std::vector<std::pair<juce::String, int>>& labelCounts);
    void addToNodes (const juce::String& source, int delta);
    void rebuildFlatRows();
    void sizeRowList();
    void toggleExpanded (const juce::String& path);
    void showUnsyncMenu (int row, juce::Point<int> screenPosition);
    // The unsync item's text for a row ("Unsync folder 'House' (12 tracks)").
    juce::String unsyncMenuText (const FlatRow& row) const;
    static juce::String displayNameOf (const FlatRow& row);

    juce::Label titleLabel;
    DjButton importButton { "import" };
    juce::Viewport viewport;
    std::unique_ptr<TreeViewInternal> rowList;

    std::vector<FolderNode> roots;
    // The track count of each label the tree holds.
    std::unordered_map<juce::String, int> knownCounts;
    std::vector<FlatRow> flatRows;
    std::set<juce::String> expandedPaths;
    juce::String selectedPath { "Todas las Pistas" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FolderTreeComponent)
};
