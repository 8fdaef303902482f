// The track table, the panel's layout and its texts.
#include "library/LibraryComponent.h"

#include "common/DragDescription.h"
#include "engine/analysis/KeyAnalysis.h"
#include "library/AutomixQueueView.h"
#include "library/DownloadsEmptyOverlay.h"
#include "library/FolderTreeComponent.h"
#include "library/LoadButtonsComponent.h"
#include "library/UsbLibraryView.h"
#include "ui/DjPalette.h"
#include "ui/PlaceholderArtwork.h"

using Role = DjPalette::Role;

namespace
{
    juce::Font keyPillFont()
    {
        return juce::Font (10.5f, juce::Font::bold);
    }
}

void LibraryComponent::refreshTable()
{
    fitTableColumns();
    table.updateContent();
    table.repaint();
    updateDownloadsOverlay();
}

const LibraryComponent::RowTexts& LibraryComponent::rowTextsFor (const TrackItem& track, juce::Rectangle<int> coverBox)
{
    auto found = rowTexts.find (track.file.getFullPathName());
    if (found == rowTexts.end())
    {
        // Bounded: the rows of a few screens are all that painting needs.
        if (rowTexts.size() >= maxRowTexts)
            rowTexts.clear();
        found = rowTexts.emplace (track.file.getFullPathName(), RowTexts {}).first;
    }

    auto& texts = found->second;
    if (texts.durationSeconds != track.durationSeconds)
    {
        texts.durationSeconds = track.durationSeconds;
        texts.duration = LibraryTrackList::formatDuration (track.durationSeconds);
    }
    if (texts.bpm != track.bpm)
    {
        texts.bpm = track.bpm;
        texts.tempo = LibraryTrackList::formatBpm (track.bpm);
    }
    if (texts.keyText != track.key || texts.keyDisplay.isEmpty())
    {
        texts.keyText = track.key;
        texts.keyDisplay = formatKeyDisplay (track.key);
        texts.keyColour = keyToColour (track.key);
        texts.keyWidth = keyPillFont().getStringWidthFloat (texts.keyDisplay);
    }
    if (! coverBox.isEmpty()
        && (texts.title != track.title || texts.cover.getWidth() != coverBox.getWidth() || texts.cover.getHeight() != coverBox.getHeight()))
    {
        // The placeholder cover scaled once to the cell's box, then drawn 1:1.
        texts.title = track.title;
        texts.cover = juce::Image (juce::Image::ARGB, coverBox.getWidth(), coverBox.getHeight(), true);
        juce::Graphics cg (texts.cover);
        juce::Path clip;
        clip.addRoundedRectangle (texts.cover.getBounds().toFloat(), 3.0f);
        cg.reduceClipRegion (clip);
        cg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        cg.drawImage (getArtwork (track.title, 128), texts.cover.getBounds().toFloat(), juce::RectanglePlacement::fillDestination);
    }
    return texts;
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
            if (row == 0 || row == 1)
            {
                // The deck marks belong to the first two places of the table,
                // whatever tracks the sort puts there.
                const float u = (float) (width - 8) / 2.0f + 4.0f, v = (float) (height - 4) / 2.0f + 2.0f;
                const auto colour = DjPalette::get (row == 0 ? Role::libraryLocalTab : Role::libraryAccent);
                juce::Path speaker;
                speaker.startNewSubPath (u - 5.5f, v - 2.5f);
                speaker.lineTo (u - 2.5f, v - 2.5f);
                speaker.lineTo (u + 1.5f, v - 5.5f);
                speaker.lineTo (u + 1.5f, v + 5.5f);
                speaker.lineTo (u - 2.5f, v + 2.5f);
                speaker.lineTo (u - 5.5f, v + 2.5f);
                speaker.closeSubPath();
                g.setColour (colour);
                g.fillPath (speaker);

                // Arcs measured from the positive x axis; the framework's start at 12 o'clock.
                juce::Path waves;
                const auto halfPi = juce::MathConstants<float>::halfPi;
                waves.addCentredArc (u + 1.0f, v, 4.5f, 4.5f, 0.0f, halfPi - 0.6f, halfPi + 0.6f, true);
                waves.addCentredArc (u + 1.0f, v, 7.5f, 7.5f, 0.0f, halfPi - 0.7f, halfPi + 0.7f, true);
                g.strokePath (waves, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
            else
            {
                g.setColour (grey);
                g.setFont (numberFontHeight);
                g.drawText (juce::String (row + 1), box, juce::Justification::centred, false);
            }
            break;
        case 2:
        {
            const juce::Rectangle<int> coverBox (7, 6, width - 14, height - 12);
            if (coverBox.isEmpty())
                break;
            const auto& texts = rowTextsFor (*track, coverBox);
            g.drawImageAt (texts.cover, coverBox.getX(), coverBox.getY());
            g.setColour (DjPalette::get (Role::libraryCoverEdge));
            g.drawRoundedRectangle (coverBox.toFloat(), 3.0f, 1.0f);
            break;
        }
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
            g.drawText (rowTextsFor (*track, {}).duration, box, juce::Justification::centred, false);
            break;
        case 7:
            g.setColour (DjPalette::get (Role::libraryText));
            g.setFont (juce::Font (12.0f, juce::Font::bold));
            g.drawText (rowTextsFor (*track, {}).tempo, box, juce::Justification::centred, false);
            break;
        case 8:
        {
            const auto& texts = rowTextsFor (*track, {});
            const auto c = texts.keyColour;
            // The pill keeps 7 px from the cell's sides unless its text needs
            // more room ("11A / F#m" in the 68-px column): then it grows to 2 px
            // from them. Only a column narrowed below that squeezes the text,
            // which never loses a letter.
            const int pillWidth = juce::jlimit (width - 14, width - 4, (int) std::ceil (texts.keyWidth) + 8);
            const auto pill = juce::Rectangle<int> ((width - pillWidth) / 2, 8, pillWidth, height - 16).toFloat();
            g.setColour (c.withAlpha (0.16f));
            g.fillRoundedRectangle (pill, 4.0f);
            g.setColour (c.withAlpha (0.4f));
            g.drawRoundedRectangle (pill, 4.0f, 1.0f);
            g.setColour (c.brighter (0.25f));
            g.setFont (keyPillFont());
            g.drawFittedText (texts.keyDisplay, pill.toNearestInt().reduced (3, 0), juce::Justification::centred, 1, 0.7f);
            break;
        }
        default:
            break;
    }
}

juce::Component* LibraryComponent::refreshComponentForCell (int row, int columnId, bool, juce::Component* existing)
{
    if (columnId != 9)
    {
        delete existing;
        return nullptr;
    }

    auto* buttons = dynamic_cast<LoadButtonsComponent*> (existing);
    if (buttons == nullptr)
    {
        delete existing;
        buttons = new LoadButtonsComponent();
    }
    // Bound again every time: the table hands the component to other rows as it scrolls.
    buttons->onLoad = [this, row] (int deck) { loadRowToDeck (row, deck); };
    return buttons;
}

void LibraryComponent::cellDoubleClicked (int row, int, const juce::MouseEvent&)
{
    loadRowToDeck (row, 0);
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
    // Letter key codes may come in either case.
    if (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()) == 'A' && key.getModifiers().isCommandDown())
    {
        if (trackList.getNumRows() > 0)
            table.selectRangeOfRows (0, trackList.getNumRows() - 1, true);
        return true;
    }

    // The keys "1" and "2", like the row's load buttons, load the selected
    // row onto deck A or B (the search box keeps its own typing).
    if (! key.getModifiers().isAnyModifierKeyDown() && table.getSelectedRow() >= 0)
    {
        const auto c = key.getTextCharacter();
        if (c == '1' || c == '2')
        {
            loadRowToDeck (table.getSelectedRow(), c == '1' ? 0 : 1);
            return true;
        }
    }
    return false;
}

void LibraryComponent::paint (juce::Graphics& g)
{
    g.fillAll (DjPalette::get (Role::libraryBackground));
    g.setColour (DjPalette::get (Role::libraryDivider));
    g.fillRect (0, 0, getWidth(), 1);
    g.fillRect (42, 0, 1, getHeight());
    if (currentViewMode == localLibrary)
    {
        g.fillRect (258, 0, 1, getHeight());
        g.fillRect (getWidth() - 250, 0, 1, getHeight());
    }
}

void LibraryComponent::resized()
{
    // The tabs: 30 px high, 36 px apart, shrinking together when the panel is low.
    const int tabHeight = juce::jlimit (0, 30, (getHeight() - 7) / juce::jmax (1, viewTabs.size()) - 6);
    const int tabStep = tabHeight + 6;
    for (int i = 0; i < viewTabs.size(); ++i)
        viewTabs[i]->setBounds (5, 7 + tabStep * i, 32, tabHeight);

    const auto hostedArea = juce::Rectangle<int> (42, 0, juce::jmax (0, getWidth() - 42), getHeight());
    for (auto* view : { static_cast<juce::Component*> (usbView.get()), youTubeView.get(), aiMatchView.get(), soundCloudView.get() })
        if (view != nullptr)
            view->setBounds (hostedArea);

    layoutLocalView();
}

void LibraryComponent::layoutLocalView()
{
    const int w = getWidth(), h = getHeight();
    if (folderTree != nullptr)
        folderTree->setBounds (42, 0, juce::jlimit (0, 216, w - 42), h);

    // The queue column: the right 250 px.
    const int q = w - 250;
    automixHeaderButton.setBounds (q + 8, 8, 234, 22);
    startAutomixButton.setBounds (q + 10, 34, 230, 26);
    smartAutomixButton.setBounds (q + 10, 66, 230, 26);
    // The queue header takes two lines when a status text needs them (a
    // long smart automix status in Portuguese or Spanish); one line sits
    // where it would in an 18 px label at y 100.
    if (clearQueueButton.isVisible())
    {
        queueHeaderLabel.setBounds (q + 8, 95, 212, 28);
        clearQueueButton.setBounds (q + 222, 100, 18, 18);
    }
    else
    {
        queueHeaderLabel.setBounds (q + 8, 95, 234, 28);
    }
    queueArea = { q + 8, 124, 234, juce::jmax (0, h - 132) };
    if (queueView != nullptr)
        queueView->setBounds (queueArea);

    // The middle, between the tree and the queue column.
    const int s = juce::jmax (0, q - 258 - 16);
    statusLabel.setBounds (266, 6, juce::jmin (s, 180), 28);
    const int addWidth = juce::jmin (76, s);
    addButton.setBounds (258 + s + 8 - addWidth, 6, addWidth, 28);
    searchBox.setBounds (448, 6, juce::jmax (0, s - 266), 28);
    table.setBounds (266, tableTop, s, juce::jmax (0, h - tableTop - 6));
    const int shownRowHeight = juce::jlimit (compactRowHeight, rowHeight,
                                             (table.getHeight() - table.getHeaderHeight()) / rowsShownAtLeast);
    if (table.getRowHeight() != shownRowHeight)
        table.setRowHeight (shownRowHeight);
    fitTableColumns();
    if (downloadsOverlay != nullptr)
    {
        const int headerHeight = table.getHeaderHeight();
        downloadsOverlay->setBounds (table.getBounds().withTrimmedTop (headerHeight));
    }
}

int LibraryComponent::heightShowingRows (int rows)
{
    return tableTop + 6 + tableHeaderHeight + rows * compactRowHeight;
}

int LibraryComponent::numberColumnWidthFor (int rows)
{
    // The numbers' font and the cell's 4 px text margins, and 2 px more on
    // each side so that the digits never touch the column's edges.
    const auto digits = juce::Font (numberFontHeight).getStringWidthFloat (juce::String (juce::jmax (rows, 1)));
    return juce::jmax (tableColumns[0].width, (int) std::ceil (digits) + 8 + 4);
}

void LibraryComponent::fitTableColumns()
{
    const int numberWidth = numberColumnWidthFor (trackList.getNumRows());
    // The vertical scroll bar's room is always kept, so that rows that come
    // and go never bring up a horizontal one.
    const int available = table.getWidth() - table.getViewport()->getScrollBarThickness();
    if (available <= 0 || (available == fittedForWidth && numberWidth == fittedNumberWidth))
        return;

    constexpr int count = (int) std::size (tableColumns);
    static_assert (count == numTableColumns);
    auto& header = table.getHeader();

    // A column whose width is no longer the one given here was sized by the
    // user: it keeps the user's width from then on.
    for (int i = 0; i < count; ++i)
        if (fittedWidths[(size_t) i] > 0 && header.getColumnWidth (tableColumns[i].id) != fittedWidths[(size_t) i])
            sizedByUser[(size_t) i] = true;

    // The "#" column takes what its numbers need (or the user's width when
    // wider), also as its least and greatest width (the user cannot narrow
    // it below that either).
    const auto& numberColumn = tableColumns[0];
    const int numberColumnWidth = sizedByUser[0] ? juce::jmax (numberWidth, header.getColumnWidth (numberColumn.id)) : numberWidth;
    if (numberWidth != fittedNumberWidth && (numberWidth > numberColumn.width || fittedNumberWidth > numberColumn.width))
    {
        // The framework sets a column's limits only as it adds the column:
        // it is added again where the user put it, shown or hidden as it was.
        const int least = juce::jmax (numberColumn.minimum, numberWidth), most = juce::jmax (numberColumn.maximum, numberWidth);
        const int place = header.getIndexOfColumnId (numberColumn.id, false);
        auto flags = juce::TableHeaderComponent::defaultFlags & ~juce::TableHeaderComponent::sortable;
        if (! header.isColumnVisible (numberColumn.id))
            flags &= ~juce::TableHeaderComponent::visible;
        header.removeColumn (numberColumn.id);
        header.addColumn ("#", numberColumn.id, numberColumnWidth, least, most, flags, place);
    }
    fittedForWidth = available;
    fittedNumberWidth = numberWidth;

    // The columns the fitting may narrow: shown, not "#", not sized by the user.
    bool fitted[count];
    int widths[count];
    int total = 0;
    for (int i = 0; i < count; ++i)
    {
        const bool shown = header.isColumnVisible (tableColumns[i].id);
        fitted[i] = shown && i > 0 && ! sizedByUser[(size_t) i];
        widths[i] = ! shown ? 0
                  : i == 0 ? numberColumnWidth
                  : fitted[i] ? tableColumns[i].width
                  : header.getColumnWidth (tableColumns[i].id);
        total += widths[i];
    }

    // Room is taken first from the columns that stretch, then from the
    // others; each gives in proportion to what it has above its least width.
    for (bool stretching : { true, false })
    {
        int excess = total - available;
        if (excess <= 0)
            break;
        int room = 0;
        for (int i = 0; i < count; ++i)
            if (fitted[i] && tableColumns[i].stretches == stretching)
                room += widths[i] - tableColumns[i].minimum;
        if (room <= 0)
            continue;
        const int take = juce::jmin (excess, room);
        int taken = 0;
        for (int i = 0; i < count; ++i)
        {
            if (! fitted[i] || tableColumns[i].stretches != stretching)
                continue;
            const int cut = (int) ((juce::int64) take * (widths[i] - tableColumns[i].minimum) / room);
            widths[i] -= cut;
            taken += cut;
        }
        // What the rounding left goes to the first column that can give it.
        for (int i = 0; i < count && taken < take; ++i)
            if (fitted[i] && tableColumns[i].stretches == stretching)
            {
                const int more = juce::jmin (take - taken, widths[i] - tableColumns[i].minimum);
                widths[i] -= more;
                taken += more;
            }
        total -= taken;
    }

    for (int i = 0; i < count; ++i)
    {
        const int id = tableColumns[i].id;
        if ((fitted[i] || i == 0) && widths[i] > 0 && header.getColumnWidth (id) != widths[i])
            header.setColumnWidth (id, widths[i]);
        fittedWidths[(size_t) i] = header.getColumnWidth (id);
    }
}

void LibraryComponent::updateTexts()
{
    auto& header = table.getHeader();
    header.setColumnName (3, LanguageManager::choose ("T\xc3\x8dTULO", "TITLE", "T\xc3\x8dTULO"));
    header.setColumnName (4, LanguageManager::choose ("ARTISTA", "ARTIST", "ARTISTA"));
    header.setColumnName (5, LanguageManager::choose ("\xc3\x81LBUM", "ALBUM", "\xc3\x81LBUM"));
    header.setColumnName (6, LanguageManager::choose ("DURACI\xc3\x93N", "DURATION", "DURA\xc3\x87\xc3\x83O"));
    header.setColumnName (9, LanguageManager::choose ("CARGAR", "LOAD", "CARREGAR"));
    addButton.setText (LanguageManager::choose ("A\xc3\xb1" "adir", "Add", "Adicionar"));
    searchBox.setTextToShowWhenEmpty (LanguageManager::choose ("Explora Mis Archivos...", "Browse My Files...", "Explorar Meus Arquivos..."),
                                      DjPalette::get (Role::librarySearchHint));

    const juce::String tooltips[] = {
        LanguageManager::choose ("Biblioteca Local (Mis Archivos)", "Local Library (My Files)", "Biblioteca Local (Meus Arquivos)"),
        LanguageManager::choose ("Biblioteca USB", "USB Library", "Biblioteca USB"),
        LanguageManager::choose ("Recomendaciones IA (AI Match)", "AI Match Recommendations", "Recomenda\xc3\xa7\xc3\xb5" "es IA (AI Match)"),
        "YouTube DJ Streaming",
        "SoundCloud DJ Streaming",
    };
    for (int i = 0; i < viewTabs.size(); ++i)
        viewTabs[i]->setTooltip (tooltips[i]);

    // The queue column.
    styleStartButton();
    smartAutomixButton.setText (smartAutomixBusy ? LanguageManager::choose ("Consultando IA\xe2\x80\xa6", "Asking AI\xe2\x80\xa6", "Consultando IA\xe2\x80\xa6")
                                                 : LanguageManager::choose ("AutoMix IA", "Smart AutoMix", "AutoMix IA"));
    updateQueueHeaderText();
    if (queueView != nullptr)
        queueView->repaint();

    updateStatusLabel (syncing ? trackList.size() : trackList.getNumRows(), syncing, {});
    table.repaint();
    updateDownloadsOverlay();
    repaint();
}

void LibraryComponent::languageChanged()
{
    updateTexts();
}
