// The track table, the panel's layout and its texts.
#include "library/LibraryComponent.h"

#include "common/DragDescription.h"
#include "engine/analysis/KeyAnalysis.h"
#include "ui/DjPalette.h"

using Role = DjPalette::Role;

void LibraryComponent::refreshTable()
{
    table.updateContent();
    table.repaint();
}

int LibraryComponent::getNumRows()
{
    return trackList.getNumRows();
}

void LibraryComponent::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    if (selected)
        g.fillAll (DjPalette::get (Role::libraryRowSelected));
    else if (row == 0 || row == 1)
        g.fillAll (DjPalette::get (Role::libraryRowLead).withAlpha (0.6f));
    else
        g.fillAll ((row % 2) != 0 ? DjPalette::get (Role::libraryRowOdd) : DjPalette::get (Role::libraryRowEven));
}

void LibraryComponent::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    const auto* track = trackList.getRow (row);
    if (track == nullptr)
        return;

    const juce::Rectangle<int> box (4, 2, width - 8, height - 4);
    const auto grey = DjPalette::get (Role::textSecondary);
    g.setFont (11.5f);

    switch (columnId)
    {
        case 1:
            g.setColour (grey);
            g.setFont (11.0f);
            g.drawText (juce::String (row + 1), box, juce::Justification::centred, false);
            break;
        case 3:
            g.setColour (DjPalette::get (Role::libraryText));
            g.setFont (juce::Font (12.0f, juce::Font::bold));
            g.drawText (track->title, box, juce::Justification::centredLeft, true);
            break;
        case 4:
            g.setColour (grey);
            g.drawText (track->artist, box, juce::Justification::centredLeft, true);
            break;
        case 5:
            g.setColour (grey);
            g.drawText (track->album, box, juce::Justification::centredLeft, true);
            break;
        case 6:
            g.setColour (grey);
            g.drawText (LibraryTrackList::formatDuration (track->durationSeconds), box, juce::Justification::centred, false);
            break;
        case 7:
            g.setColour (DjPalette::get (Role::libraryText));
            g.setFont (juce::Font (12.0f, juce::Font::bold));
            g.drawText (LibraryTrackList::formatBpm (track->bpm), box, juce::Justification::centred, false);
            break;
        case 8:
        {
            const auto c = keyToColour (track->key);
            const auto pill = juce::Rectangle<int> (7, 8, width - 14, height - 16).toFloat();
            g.setColour (c.withAlpha (0.16f));
            g.fillRoundedRectangle (pill, 4.0f);
            g.setColour (c.withAlpha (0.4f));
            g.drawRoundedRectangle (pill, 4.0f, 1.0f);
            g.setColour (c.brighter (0.25f));
            g.setFont (juce::Font (10.5f, juce::Font::bold));
            g.drawText (formatKeyDisplay (track->key), pill.toNearestInt(), juce::Justification::centred, false);
            break;
        }
        default:
            break;
    }
}

void LibraryComponent::cellDoubleClicked (int row, int, const juce::MouseEvent&)
{
    if (const auto* track = trackList.getRow (row))
        if (onLoadTrack)
            onLoadTrack (0, track->file);
}

juce::String LibraryComponent::describeSelectedRows (const juce::SparseSet<int>& selectedRows) const
{
    std::vector<juce::File> files;
    for (int i = 0; i < selectedRows.size(); ++i)
        if (const auto* track = trackList.getRow (selectedRows[i]))
            files.push_back (track->file);
    return DragDescription::fromFiles (files);
}

juce::var LibraryComponent::getDragSourceDescription (const juce::SparseSet<int>& selectedRows)
{
    const auto text = describeSelectedRows (selectedRows);
    return text.isEmpty() ? juce::var() : juce::var (text);
}

bool LibraryComponent::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == 'A' && key.getModifiers().isCommandDown())
    {
        if (trackList.getNumRows() > 0)
            table.selectRangeOfRows (0, trackList.getNumRows() - 1, true);
        return true;
    }
    return false;
}

void LibraryComponent::paint (juce::Graphics& g)
{
    g.fillAll (DjPalette::get (Role::libraryBackground));
    g.setColour (DjPalette::get (Role::libraryDivider));
    g.fillRect (0, 0, getWidth(), 1);
    g.fillRect (42, 0, 1, getHeight());
    g.fillRect (258, 0, 1, getHeight());
    g.fillRect (getWidth() - 250, 0, 1, getHeight());
}

void LibraryComponent::resized()
{
    // The middle of the panel; the view tabs (left 42 px), the folder tree
    // (up to x 258) and the queue column (right 250 px) keep their places.
    const int q = getWidth() - 250;
    const int s = juce::jmax (0, q - 258 - 16);
    statusLabel.setBounds (266, 6, juce::jmin (s, 180), 28);
    addButton.setBounds (258 + s - 68, 6, 76, 28);
    searchBox.setBounds (448, 6, juce::jmax (0, s - 266), 28);
    table.setBounds (266, 40, s, juce::jmax (0, getHeight() - 46));
}

void LibraryComponent::updateTexts()
{
    auto& header = table.getHeader();
    header.setColumnName (3, LanguageManager::choose ("T\xc3\x8dTULO", "TITLE", "T\xc3\x8dTULO"));
    header.setColumnName (4, LanguageManager::choose ("ARTISTA", "ARTIST", "ARTISTA"));
    header.setColumnName (5, LanguageManager::choose ("\xc3\x81LBUM", "ALBUM", "\xc3\x81LBUM"));
    header.setColumnName (6, LanguageManager::choose ("DURACI\xc3\x93N", "DURATION", "DURA\xc3\x87\xc3\x83O"));
    header.setColumnName (9, LanguageManager::choose ("CARGAR", "LOAD", "CARREGAR"));
    addButton.setButtonText (LanguageManager::choose ("A\xc3\xb1" "adir", "Add", "Adicionar"));
    searchBox.setTextToShowWhenEmpty (LanguageManager::choose ("Explora Mis Archivos...", "Browse My Files...", "Explorar Meus Arquivos..."),
                                      DjPalette::get (Role::librarySearchHint));
    updateStatusLabel (syncing ? trackList.size() : trackList.getNumRows(), syncing, {});
    table.repaint();
    repaint();
}

void LibraryComponent::languageChanged()
{
    updateTexts();
}
