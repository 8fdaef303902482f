/*
 * Builds a folder tree from track source labels and their counts, then flattens the expanded nodes
 * into flatRows, which an inner component paints and hit-tests at a fixed row height. knownCounts
 * holds the last count per label; applyCounts turns each change into a delta that addToNodes adds
 * along that label's path. After each change it rebuilds flatRows and repaints only the rows that
 * differ. The two fixed roots come first in roots and sorted folders follow. Selection and
 * expansion are kept as path strings, so they outlive every rebuild.
 */
#include "library/FolderTreeComponent.h"

#include "common/TrackSources.h"
#include "platform/FontMapping.h"
#include "ui/DjPalette.h"

#include <algorithm>
#include <map>

using Role = DjPalette::Role;

namespace
{
    // Splits at every occurrence and keeps empty pieces: "A//B" split at "/" gives "A", "" and
    // "B".
    juce::StringArray splitAt (const juce::String& text, const juce::String& separator)
    {
        juce::StringArray parts;
        auto rest = text;
        for (;;)
        {
            const auto index = rest.indexOf (separator);
            if (index < 0)
            {
                parts.add (rest);
                return parts;
            }
            parts.add (rest.substring (0, index));
            rest = rest.substring (index + separator.length());
        }
    }

    // Trims each piece and drops the ones left blank.
    juce::StringArray trimmedNonEmpty (const juce::StringArray& pieces)
    {
        juce::StringArray out;
        for (const auto& p : pieces)
            if (p.trim().isNotEmpty())
                out.add (p.trim());
        return out;
    }

    // The folder levels of a source label: " A /  B " and "A / B" give the same parts.
    juce::StringArray partsOf (const juce::String& source)
    {
        auto parts = trimmedNonEmpty (splitAt (source, TrackSources::separator));
        // The plain "/" split is tried only when the separator split left no non-blank part; if
        // that leaves none either, the whole label becomes the single level.
        if (parts.isEmpty() && source.containsChar ('/'))
            parts = trimmedNonEmpty (splitAt (source, "/"));
        if (parts.isEmpty())
            parts.add (source);
        return parts;
    }

    bool isDownloads (const juce::String& source)
    {
        // True for the downloads label itself or a label nested under it by the separator; a label
        // that merely begins with the same text without the separator does not count.
        return source == TrackSources::downloads || source.startsWith (juce::String (TrackSources::downloads) + TrackSources::separator);
    }
}

//==============================================================================
class FolderTreeComponent::TreeViewInternal : public juce::Component
{
public:
    // The scrolled content of the viewport: paints tree.flatRows and handles clicks, reading and
    // writing the owner's selectedPath directly.
    explicit TreeViewInternal (FolderTreeComponent& ownerTree) : tree (ownerTree) {}

    void paint (juce::Graphics& g) override
    {
            const auto w = (float) getWidth();
        const auto rowH = (float) rowHeight;

        // Only the rows the repaint reaches (an import repaints the rows whose counts changed).
        const auto clip = g.getClipBounds();
        // Rows from floor(top / rowHeight) up to and including floor(bottom / rowHeight), clamped
        // to the number of rows.
        const int firstRow = juce::jmax (0, clip.getY() / rowHeight);
        const int endRow = juce::jmin ((int) tree.flatRows.size(), clip.getBottom() / rowHeight + 1);
        for (int i = firstRow; i < endRow; ++i)
        {
            const auto& row = tree.flatRows[(size_t) i];
            const auto y = rowH * (float) i;
            const bool selected = row.path == tree.selectedPath;

            if (selected)
            {
                g.setColour (DjPalette::get (Role::treeRowSelected));
                g.fillRoundedRectangle (4.0f, y + 1.0f, w - 8.0f, 26.0f, 5.0f);
            }
            else if (i == hoverRow)
            {
                g.setColour (juce::Colours::white.withAlpha (0.04f));
                g.fillRoundedRectangle (4.0f, y + 1.0f, w - 8.0f, 26.0f, 5.0f);
            }

            // Each depth level indents by 14 px; f is the extra offset of the folder icon, 26 past
            // an expander box, else 8 at the top level or 22 deeper.
            const auto e = 14.0f * (float) row.depth;
            float f;
            if (row.hasChildren)
            {
                const juce::Rectangle<float> box (e + 4.0f, y + 5.0f, 18.0f, 18.0f);
                g.setColour (DjPalette::get (Role::treeExpanderFace));
                g.fillRoundedRectangle (box, 3.5f);
                g.setColour (DjPalette::get (Role::treeExpanderEdge));
                g.drawRoundedRectangle (box, 3.5f, 1.0f);
                LucideIcons::drawIcon (g, row.isExpanded ? LucideIcons::IconType::ChevronDown : LucideIcons::IconType::ChevronRight,
                                       { e + 7.5f, y + 8.5f, 11.0f, 11.0f },
                                       row.isExpanded ? DjPalette::get (Role::libraryAccent) : DjPalette::get (Role::textSecondary),
                                       1.8f, false);
                f = 26.0f;
            }
            else
            {
                f = row.depth == 0 ? 8.0f : 22.0f;
            }

            const bool isDownloadsRoot = row.isSpecial && row.path == TrackSources::downloads;
            const auto iconColour = selected ? juce::Colours::white
                                             : DjPalette::get (isDownloadsRoot ? Role::treeDownloadsIcon : Role::treeFolderIcon);
            LucideIcons::drawIcon (g, isDownloadsRoot ? LucideIcons::IconType::Download : LucideIcons::IconType::Folder,
                                   { e + f, y + 7.0f, 14.0f, 14.0f }, iconColour, 1.5f, false);

            const auto x = e + f + 19.0f;
            // The fixed roots show totalCount (everything under them), folders show ownCount
            // (tracks whose label ends at that folder); a zero count hides the number and leaves
            // its room to the name.
            const int count = row.isSpecial ? row.totalCount : row.ownCount;
            const bool countShown = count >= 1;
            // The count box is 30 px wide unless its number needs more (six
            // digits and up): then it grows to the left and the name gives
            // up the room, so that no digit is lost.
            float countWidth = 30.0f;
            if (countShown)
            {
                const auto countFont = FontMapping::font ("Menlo", 10.0f);
                const auto text = juce::String (count);
                // Measured width plus 1, rounded up, at least 30 px: a six-digit count wider than
                // 29 px widens the box leftwards.
                countWidth = juce::jmax (30.0f, std::ceil (countFont.getStringWidthFloat (text)) + 1.0f);
                g.setFont (countFont);
                g.setColour (DjPalette::get (selected ? Role::treeCountSelected : Role::treeCount));
                g.drawText (text, juce::Rectangle<float> (w - 8.0f - countWidth, y, countWidth, rowH),
                            juce::Justification::centredRight, false);
            }

            // The name is skipped entirely when less than 10 px would be left for it.
            const auto nameWidth = w - x - 10.0f - (countShown ? countWidth : 0.0f);
            if (nameWidth > 10.0f)
            {
                g.setFont (juce::Font (11.5f, selected ? juce::Font::bold : juce::Font::plain));
                g.setColour (selected ? juce::Colours::white : DjPalette::get (Role::treeName));
                g.drawText (displayNameOf (row), juce::Rectangle<float> (x, y, nameWidth, rowH),
                            juce::Justification::centredLeft, true);
            }
        }
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        // Integer division rounds toward zero, so without this a click a few pixels above the list
        // would hit row 0.
        if (e.y < 0)
            return;
        const int row = e.y / rowHeight;
        if (row >= (int) tree.flatRows.size())
            return;
        const auto& r = tree.flatRows[(size_t) row];

        if (e.mods.isPopupMenu())
        {
            // The fixed roots cannot be unsynced; a right click never selects.
            if (! r.isSpecial)
                tree.showUnsyncMenu (row, e.getScreenPosition());
            return;
        }

        const int e0 = 14 * r.depth;
        const int top = rowHeight * row;
        // The hit area spans 24 px from e0 + 2 and from top + 2, a little larger than the drawn 18
        // px box at e0 + 4, so a click near the box toggles instead of selecting.
        if (r.hasChildren && e.x >= e0 + 2 && e.x < e0 + 26 && e.y >= top + 2 && e.y < top + 26)
        {
            tree.toggleExpanded (r.path);
            return;
        }

        // Copied so the value passed to the callback stays valid if the callback rebuilds
        // flatRows, which r refers into.
        const auto path = r.path;
        tree.selectedPath = path;
        repaint();
        if (tree.onFolderSelected)
            tree.onFolderSelected (path);
    }

    void mouseMove (const juce::MouseEvent& e) override
    {
        // Same guard against negative y as in mouseDown; a point outside the rows clears the
        // hover.
        const int row = e.y >= 0 ? e.y / rowHeight : -1;
        setHover (row >= 0 && row < (int) tree.flatRows.size() ? row : -1);
    }

    void mouseExit (const juce::MouseEvent&) override { setHover (-1); }

    int hoverRow = -1;

private:
    // Repaints only when the hovered row actually changes.
    void setHover (int row)
    {
        if (row != hoverRow)
        {
            hoverRow = row;
            repaint();
        }
    }

    FolderTreeComponent& tree;
};

//==============================================================================
FolderTreeComponent::FolderTreeComponent()
{
    titleLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (titleLabel);

    importButton.setIcon (LucideIcons::IconType::Plus, 13.0f);
    importButton.setCornerRadius (4.0f);
    importButton.setColours (DjPalette::get (Role::treeImportFace), DjPalette::get (Role::libraryAccent),
                             DjPalette::get (Role::libraryAccent), DjPalette::get (Role::buttonBorder));
    importButton.onClick = [this] {
        if (onImportClicked)
            onImportClicked();
    };
    addAndMakeVisible (importButton);

    // Owned by rowList; the viewport is told not to delete it.
    rowList = std::make_unique<TreeViewInternal> (*this);
    viewport.setViewedComponent (rowList.get(), false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (6);
    // The folder rows scroll with the wheel and the bar; the viewport takes
    // no keys, so Tab does not stop on it (it would show nothing).
    viewport.setWantsKeyboardFocus (false);
    addAndMakeVisible (viewport);

    LanguageManager::getInstance().addListener (this);
    updateTexts();
    // An empty update builds the two fixed roots, so the tree never starts without rows.
    updateTree ({});
}

FolderTreeComponent::~FolderTreeComponent()
{
    LanguageManager::getInstance().removeListener (this);
    // Detaches the row list so the viewport no longer refers to it while members are destroyed.
    viewport.setViewedComponent (nullptr, false);
}

void FolderTreeComponent::updateTree (const std::vector<TrackItem>& tracks)
{
    std::map<juce::String, int> counts;
    for (const auto& t : tracks)
        ++counts[t.source];
    updateTreeFromLabels ({ counts.begin(), counts.end() });
}

void FolderTreeComponent::updateTreeFromLabels (const std::vector<std::pair<juce::String, int>>& labelCounts)
{
    // A full rebuild resets roots and knownCounts, then applies every label as a change from zero.
    roots.clear();
    roots.push_back ({ TrackSources::allTracks, TrackSources::allTracks, 0, 0, 0, true, {} });
    roots.push_back ({ TrackSources::downloads, TrackSources::downloads, 0, 0, 0, true, {} });
    knownCounts.clear();
    applyCounts (labelCounts);
}

void FolderTreeComponent::updateLabelCounts (const std::vector<std::pair<juce::String, int>>& changedCounts)
{
    // An empty batch skips the rebuild and repaint.
    if (! changedCounts.empty())
        applyCounts (changedCounts);
}

void FolderTreeComponent::applyCounts (const std::vector<std::pair<juce::String, int>>& labelCounts)
{
    for (const auto& [source, count] : labelCounts)
    {
        // Negative counts clamp to 0. Known 5 and new 2 give a delta of -3 along the path; a count
        // reaching 0 drops the label, so knownCounts only keeps labels with tracks.
        const auto newCount = juce::jmax (0, count);
        auto known = knownCounts.find (source);
        const int oldCount = known != knownCounts.end() ? known->second : 0;
        if (newCount == oldCount)
            continue;
        if (newCount == 0)
            knownCounts.erase (known);
        else if (known != knownCounts.end())
            known->second = newCount;
        else
            knownCounts.emplace (source, newCount);
        addToNodes (source, newCount - oldCount);
    }

    // Only the rows that show something else are painted again: while an
    // import runs that is mostly the counts of a few rows.
    const auto before = std::move (flatRows);
    rebuildFlatRows();
    if (before.size() != flatRows.size())
    {
        sizeRowList();
        rowList->repaint();
        return;
    }
    for (size_t i = 0; i < flatRows.size(); ++i)
        if (! (flatRows[i] == before[i]))
            rowList->repaint (0, rowHeight * (int) i, rowList->getWidth(), rowHeight);
}

// The tree changes only along the label's own path: a node is found by
// binary search among its siblings (kept in code-point order, as the
// build-time map of the Part orders them), made when a label first brings
// tracks to it, and taken out with its branch once no track is left under
// it. An import of thousands of folders therefore costs per folder that
// changed, never per folder that exists.
void FolderTreeComponent::addToNodes (const juce::String& source, int delta)
{
    // Every label adds to the All Tracks root, downloads labels included.
    roots[0].ownCount += delta;
    roots[0].totalCount += delta;
    if (isDownloads (source))
    {
        roots[1].ownCount += delta;
        roots[1].totalCount += delta;
        return;
    }
    // A label equal to the All Tracks name counts only on that root.
    if (source == TrackSources::allTracks)
        return;

    auto s = source.trim();
    // A blank label is filed under the my-files folder.
    if (s.isEmpty())
        s = TrackSources::myFiles;
    const auto parts = partsOf (s);

    const auto byName = [] (const FolderNode& node, const juce::String& name) { return node.name < name; };
    auto* level = &roots;
    // At the top level the search skips the two fixed roots; deeper levels start at 0.
    size_t firstOfLevel = 2;   // the fixed roots come before the folders
    juce::String path;
    for (int i = 0; i < parts.size(); ++i)
    {
        // Paths are rebuilt from the trimmed parts, so "A / B" and " A /B " share node "A" and
        // node "A" + separator + "B".
        path = i == 0 ? parts[0] : path + TrackSources::separator + parts[i];
        const auto from = level->begin() + (std::ptrdiff_t) firstOfLevel;
        auto it = std::lower_bound (from, level->end(), parts[i], byName);
        if (it == level->end() || it->name != parts[i])
        {
            // A negative delta for a node that does not exist has nothing to subtract from.
            if (delta <= 0)
                return;
            // Inserted at the lower_bound position, which keeps siblings sorted; its depth is its
            // level index.
            it = level->insert (it, FolderNode { parts[i], path, i, 0, 0, false, {} });
        }

        // totalCount grows on every node along the path, ownCount only on the last: label "A/B"
        // with 3 tracks gives A total 3, own 0, and B total 3, own 3.
        it->totalCount += delta;
        if (i == parts.size() - 1)
            it->ownCount += delta;

        // An empty node is erased with its whole branch, and nothing deeper is left to update.
        if (it->totalCount <= 0)
        {
            level->erase (it);
            return;
        }
        level = &it->children;
        firstOfLevel = 0;
    }
}

void FolderTreeComponent::rebuildFlatRows()
{
    flatRows.clear();
    // A std::function so the lambda can call itself; children of collapsed nodes are not visited,
    // though hasChildren still reports them.
    std::function<void (const FolderNode&)> visit = [&] (const FolderNode& node) {
        const bool expanded = expandedPaths.count (node.path) > 0;
        flatRows.push_back ({ node.name, node.path, node.depth, node.ownCount, node.totalCount, node.isSpecial,
                              ! node.children.empty(), expanded });
        if (expanded)
            for (const auto& child : node.children)
                visit (child);
    };
    for (const auto& root : roots)
        visit (root);
}

void FolderTreeComponent::sizeRowList()
{
    // Height is rows times rowHeight plus 8, never below 10; width follows the viewport.
    rowList->setSize (viewport.getWidth(), juce::jmax (10, rowHeight * (int) flatRows.size() + 8));
}

void FolderTreeComponent::toggleExpanded (const juce::String& path)
{
    // erase returns 0 when the path was not expanded, so the path is inserted instead.
    if (expandedPaths.erase (path) == 0)
        expandedPaths.insert (path);
    rebuildFlatRows();
    sizeRowList();
    rowList->repaint();
}

void FolderTreeComponent::expandPath (const juce::String& path)
{
    // Only adds this path; its row shows only if its ancestors are expanded too.
    expandedPaths.insert (path);
    rebuildFlatRows();
    sizeRowList();
    rowList->repaint();
}

void FolderTreeComponent::setSelectedPath (const juce::String& path)
{
    // The path need not match a row; then nothing is highlighted.
    selectedPath = path;
    rowList->repaint();
}

void FolderTreeComponent::selectRelative (int delta)
{
    if (flatRows.empty())
        return;

    int current = -1;
    for (int i = 0; i < (int) flatRows.size(); ++i)
        if (flatRows[(size_t) i].path == selectedPath)
        {
            current = i;
            break;
        }

    // No current selection, or a move above the first row, selects row 0; a move past the end
    // stops at the last row. With 5 rows, current 3 and delta +4 give 4.
    const int target = (current >= 0 && current + delta >= 0) ? juce::jmin (current + delta, (int) flatRows.size() - 1) : 0;
    selectedPath = flatRows[(size_t) target].path;
    rowList->repaint();
    if (onFolderSelected)
        onFolderSelected (selectedPath);
    // Scrolls so the selected row sits about 50 px below the top, or to the top.
    viewport.setViewPosition (viewport.getViewPositionX(), juce::jmax (rowHeight * target - 50, 0));
}

bool FolderTreeComponent::toggleExpandSelected()
{
    // Only visible rows are searched, so a selection hidden inside a collapsed branch returns
    // false.
    for (const auto& row : flatRows)
    {
        if (row.path != selectedPath)
            continue;
        if (! row.hasChildren)
            return false;
        toggleExpanded (row.path);
        return true;
    }
    return false;
}

juce::String FolderTreeComponent::unsyncMenuText (const FlatRow& row) const
{
    // Shows the folder's total count, every track under it.
    return LanguageManager::choose ("Desincronizar carpeta '", "Unsync folder '", "Remover sincroniza\xc3\xa7\xc3\xa3o da pasta '")
         + row.name + "' (" + juce::String (row.totalCount) + " "
         + LanguageManager::choose ("canciones)", "tracks)", "faixas)");
}

void FolderTreeComponent::showUnsyncMenu (int row, juce::Point<int> screenPosition)
{
    const auto& r = flatRows[(size_t) row];
    juce::PopupMenu menu;
    menu.addItem (1, unsyncMenuText (r));

    // The path is copied because the row index may be stale when the menu answers; the SafePointer
    // drops the answer if the tree is gone by then.
    const auto path = r.path;
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (rowList.get())
                            .withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
                        [safe = juce::Component::SafePointer<FolderTreeComponent> (this), path] (int result) {
                            if (auto* self = safe.getComponent())
                                if (result == 1 && self->onUnsyncFolder)
                                    self->onUnsyncFolder (path);
                        });
}

juce::String FolderTreeComponent::displayNameOf (const FlatRow& row)
{
    // The fixed roots show translated names while their paths stay the fixed labels.
    if (row.isSpecial && row.path == TrackSources::allTracks)
        return LanguageManager::choose ("Todas las Pistas", "All Tracks", "Todas as Faixas");
    if (row.isSpecial && row.path == TrackSources::downloads)
        return LanguageManager::choose ("Descargas", "Downloads", "Downloads");
    return row.name;
}

void FolderTreeComponent::updateTexts()
{
    titleLabel.setText (LanguageManager::choose ("Mis Archivos", "My Files", "Meus Arquivos"), juce::dontSendNotification);
    importButton.setTooltip (LanguageManager::choose ("Importar carpeta o archivos con subcarpetas",
                                                      "Import folder or files with subfolders",
                                                      "Importar pasta ou arquivos com subpastas"));
    // The rows repaint too, because the fixed roots' names depend on the language.
    rowList->repaint();
    repaint();
}

void FolderTreeComponent::paint (juce::Graphics& g)
{
    g.setColour (DjPalette::get (Role::treeHeaderLine));
    // The line under the header sits at headerHeight, where the viewport begins.
    g.drawHorizontalLine (headerHeight, 0.0f, (float) getWidth());
}

void FolderTreeComponent::resized()
{
    const auto w = getWidth();
    titleLabel.setBounds (4, 3, w - 36, 26);
    importButton.setBounds (w - 28, 3, 24, 26);
    viewport.setBounds (0, headerHeight, w, getHeight() - headerHeight);
    // Called after the viewport's bounds are set so the row list takes the new viewport width.
    sizeRowList();
}
