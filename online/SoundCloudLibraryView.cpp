/*
 * Builds the SoundCloud tab: a header band holding the title, search editor, search button and
 * status line, above a five-column table of search results. A search trims the query, sets
 * searchState to searching and asks SoundCloudService on another thread; the answer comes back to
 * handleSearchResults, which replaces results and derives the status from searchState and
 * searchQuery. Loading a row, from the load cell or by double-click, goes through startDownload,
 * which keeps each track id's progress in downloads so paintRowBackground can draw a bar. Because
 * searchState and searchQuery are kept, languageChanged can rebuild the status line in the new
 * language.
 */
#include "online/SoundCloudLibraryView.h"

#include "common/DragDescription.h"
#include "online/SoundCloudLoadButtonsComponent.h"
#include "online/SoundCloudService.h"
#include "platform/FontMapping.h"
#include "ui/DjPalette.h"
#include "ui/LucideIcons.h"

namespace
{
    using Role = DjPalette::Role;
    // Each colour is looked up in DjPalette on every call rather than stored in the view.
    juce::Colour orange()       { return DjPalette::get (Role::librarySoundCloudTab); }
    juce::Colour artistText()   { return DjPalette::get (Role::soundCloudArtist); }
    juce::Colour background()   { return DjPalette::get (Role::soundCloudBackground); }
    juce::Colour oddRow()       { return DjPalette::get (Role::soundCloudRowOdd); }
    juce::Colour selectedRow()  { return DjPalette::get (Role::soundCloudRowSelected); }
    juce::Colour headerBand()   { return DjPalette::get (Role::soundCloudHeaderBand); }
    juce::Colour headerLine()   { return DjPalette::get (Role::soundCloudHeaderLine); }
    juce::Colour headerText()   { return DjPalette::get (Role::textCaption); }
    juce::Colour statusText()   { return DjPalette::get (Role::textSecondary); }
    juce::Colour tileFace()     { return DjPalette::get (Role::soundCloudTile); }

    // Ids start at 1 because JUCE table headers do not accept a column id of 0. Only loadColumn
    // gets a component; the other columns are painted by paintCell.
    enum Column { iconColumn = 1, titleColumn, artistColumn, durationColumn, loadColumn };

    // Returns an empty name for iconColumn and any unknown id, so the icon column's header stays
    // blank.
    juce::String headerTextFor (int column)
    {
        switch (column)
        {
            case titleColumn:    return LanguageManager::choose ("T\xc3\x8dTULO", "TITLE", "T\xc3\x8dTULO");
            case artistColumn:   return LanguageManager::choose ("ARTISTA / CREADOR", "ARTIST / CREATOR", "ARTISTA / CRIADOR");
            case durationColumn: return LanguageManager::choose ("DURACI\xc3\x93N", "DURATION", "DURA\xc3\x87\xc3\x83O");
            case loadColumn:     return LanguageManager::choose ("CARGAR", "LOAD", "CARREGAR");
            default:             return {};
        }
    }
}

SoundCloudLibraryView::SoundCloudLibraryView()
{
    titleLabel.setText ("SoundCloud DJ Streaming", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, orange());
    addAndMakeVisible (titleLabel);

    searchEditor.setFont (juce::Font (12.5f));
    searchEditor.setColour (juce::TextEditor::backgroundColourId, DjPalette::get (Role::soundCloudSearchFace));
    searchEditor.setColour (juce::TextEditor::outlineColourId, DjPalette::get (Role::soundCloudSearchEdge));
    searchEditor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    // Pressing Return and clicking the button both search the editor's current text.
    searchEditor.onReturnKey = [this] { performSearch (searchEditor.getText()); };
    addAndMakeVisible (searchEditor);

    searchButton.setIcon (LucideIcons::IconType::Search, 13.0f);
    searchButton.setFontSize (11.0f);
    searchButton.setCornerRadius (5.0f);
    searchButton.setColours (orange().withAlpha (0.25f), juce::Colours::white, juce::Colours::white, orange().withAlpha (0.5f));
    searchButton.onClick = [this] { performSearch (searchEditor.getText()); };
    addAndMakeVisible (searchButton);

    statusLabel.setFont (juce::Font (11.0f));
    statusLabel.setColour (juce::Label::textColourId, statusText());
    statusLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (statusLabel);

    auto& header = table.getHeader();
    const auto flags = juce::TableHeaderComponent::defaultFlags;
    // Columns are added with empty names, which updateTexts fills in. The icon and load columns
    // have equal minimum and maximum widths (46 and 76), so they cannot be resized; the other
    // three can, within their ranges.
    header.addColumn ({}, iconColumn, 46, 46, 46, flags);
    header.addColumn ({}, titleColumn, 360, 180, 600, flags);
    header.addColumn ({}, artistColumn, 240, 140, 400, flags);
    header.addColumn ({}, durationColumn, 80, 60, 100, flags);
    header.addColumn ({}, loadColumn, 76, 76, 76, flags);
    header.setColour (juce::TableHeaderComponent::backgroundColourId, headerBand());
    header.setColour (juce::TableHeaderComponent::textColourId, headerText());
    table.setColour (juce::ListBox::backgroundColourId, background());
    table.setRowHeight (rowHeight);
    // Several rows can be selected, so one drag can carry several cached files.
    table.setMultipleSelectionEnabled (true);
    addAndMakeVisible (table);

    // The listener is added before the first updateTexts, and the search for initialQuery starts
    // at construction, so the table fills and the status shows "searching" without any input.
    LanguageManager::getInstance().addListener (this);
    updateTexts();
    performSearch (initialQuery);
}

SoundCloudLibraryView::~SoundCloudLibraryView()
{
    // The load cells call back into this.
    table.setModel (nullptr);
    // Removing the listener stops languageChanged from being called on this view after it is gone.
    LanguageManager::getInstance().removeListener (this);
}

//==============================================================================
void SoundCloudLibraryView::setStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.repaint();
}

void SoundCloudLibraryView::performSearch (const juce::String& query)
{
    // An empty or whitespace-only query, such as "   ", returns at once and leaves the results,
    // state and status as they were.
    const auto trimmed = query.trim();
    if (trimmed.isEmpty())
        return;

    searchState = SearchState::searching;
    searchQuery = trimmed;
    showSearchStatus();
    // The trimmed query is captured by value, so each answer reports the query it was asked for,
    // even if the user has typed another since.
    juce::Component::SafePointer<SoundCloudLibraryView> self (this);
    SoundCloudService::searchAsyncWithStatus (trimmed, [self, trimmed] (const std::vector<SoundCloudTrackItem>& list,
                                                                        SoundCloudService::SearchStatus status) {
        if (self != nullptr)
            self->handleSearchResults (list, trimmed, status == SoundCloudService::SearchStatus::noConnection);
    });
}

void SoundCloudLibraryView::handleSearchResults (const std::vector<SoundCloudTrackItem>& list, const juce::String& query,
                                                 bool noConnection)
{
    // Results are replaced whenever an answer arrives, so when two searches overlap, the answer
    // that arrives last wins. updateContent makes the table ask getNumRows again and refresh its
    // cells, which rebinds the load cells.
    results = list;
    table.updateContent();
    table.repaint();

    // Offline is not "nothing found": the user must know the search never got there.
    searchQuery = query;
    // Any non-empty list gives found. An empty list gives noConnection when the service never
    // reached a server and noResults otherwise; for example, an empty list with noConnection false
    // shows "No results found for 'query'.".
    searchState = ! results.empty() ? SearchState::found
                                    : (noConnection ? SearchState::noConnection : SearchState::noResults);
    showSearchStatus();
}

void SoundCloudLibraryView::showSearchStatus()
{
    // In state none the status line is left alone. Every other state overwrites it, so a language
    // change also replaces a download message shown there.
    switch (searchState)
    {
        case SearchState::none:
            return;
        case SearchState::searching:
            setStatus (LanguageManager::choose ("Buscando en SoundCloud...", "Searching on SoundCloud...",
                                                "Buscando no SoundCloud..."));
            return;
        case SearchState::noConnection:
            setStatus (LanguageManager::choose ("Sin conexi\xc3\xb3n con SoundCloud: revisa tu conexi\xc3\xb3n a Internet.",
                                                "No connection to SoundCloud: check your Internet connection.",
                                                "Sem conex\xc3\xa3o com o SoundCloud: verifique sua conex\xc3\xa3o com a Internet."));
            return;
        case SearchState::noResults:
            setStatus (LanguageManager::choose ("No se encontraron resultados para '", "No results found for '",
                                                "Nenhum resultado encontrado para '")
                       + searchQuery + "'.");
            return;
        case SearchState::found:
            // For example, 40 results give "Showing 40 tracks found on SoundCloud (Direct MP3 for
            // mixing)".
            setStatus (LanguageManager::choose ("Mostrando ", "Showing ", "Mostrando ") + juce::String ((int) results.size())
                       + LanguageManager::choose (" tracks encontrados en SoundCloud (MP3 directo para mezclar)",
                                                  " tracks found on SoundCloud (Direct MP3 for mixing)",
                                                  " faixas encontradas no SoundCloud (MP3 direto para mixar)"));
            return;
    }
}

void SoundCloudLibraryView::startDownload (const SoundCloudTrackItem& item, std::function<void (const juce::File&)> done)
{
    juce::Component::SafePointer<SoundCloudLibraryView> self (this);
    const auto id = item.id;
    // Only a valid id gets a progress entry. For any other item the service posts an empty File,
    // and the erase in the completion finds nothing to remove.
    if (SoundCloudService::isValidTrackId (id))
    {
        // emplace leaves an existing entry alone, so loading a track that is already downloading
        // keeps its bar where it is instead of resetting it to 0.
        downloads.emplace (id, 0.0);
        repaintRowsOf (id);
    }

    SoundCloudService::downloadTrackAsync (
        item,
        [self, id, done] (const juce::File& file) {
            if (self == nullptr)
                return;
            // The entry is erased and the row repainted before done runs, so the bar is gone by
            // the time the caller sets its status or loads the file.
            self->downloads.erase (id);
            self->repaintRowsOf (id);
            done (file);
        },
        [self, id] (double fraction) {
            if (self == nullptr)
                return;
            // A progress call that arrives after the completion has erased the entry finds nothing
            // and is ignored.
            if (auto it = self->downloads.find (id); it != self->downloads.end())
            {
                // jmax keeps the bar from moving backwards when a smaller fraction arrives late.
                it->second = juce::jmax (it->second, fraction);
                self->repaintRowsOf (id);
            }
        });
}

void SoundCloudLibraryView::repaintRowsOf (const juce::String& id)
{
    // Every row with the id is repainted, in case the list holds the same track more than once.
    for (int row = 0; row < (int) results.size(); ++row)
        if (results[(size_t) row].id == id)
            table.repaintRow (row);
}

void SoundCloudLibraryView::loadTrackToDeck (int row, int deck)
{
    // The row index comes from a load cell or a click, so a row outside the current results is
    // ignored.
    if (row < 0 || row >= (int) results.size())
        return;

    // The deck is shown counted from 1: deck 0 reads "Deck 1...".
    setStatus (LanguageManager::choose ("Descargando track de SoundCloud para Deck ", "Downloading SoundCloud track for Deck ",
                                        "Baixando faixa do SoundCloud para o Deck ")
               + juce::String (deck + 1) + "...");

    // The item is copied, so a later search that replaces results does not change the title and
    // artist handed to onTrackLoaded.
    const auto item = results[(size_t) row];
    juce::Component::SafePointer<SoundCloudLibraryView> self (this);
    startDownload (item, [self, item, deck] (const juce::File& file) {
        if (self == nullptr)
            return;
        // The service delivers an empty File when a download fails, so a file that exists means
        // success.
        if (file.existsAsFile())
        {
            self->setStatus (LanguageManager::choose ("Track cargado: ", "Track loaded: ", "Faixa carregada: ") + item.title);
            if (self->onTrackLoaded)
                self->onTrackLoaded (deck, file, item.title, item.artist);
        }
        else
        {
            self->setStatus (LanguageManager::choose ("Error al descargar stream de SoundCloud", "Error downloading SoundCloud stream",
                                                      "Erro ao baixar stream do SoundCloud"));
        }
    });
}

void SoundCloudLibraryView::cellDoubleClicked (int row, int, const juce::MouseEvent&)
{
    if (row < 0 || row >= (int) results.size())
        return;

    // A double-click loads deck A quietly: the status line stays as it is.
    const auto item = results[(size_t) row];
    juce::Component::SafePointer<SoundCloudLibraryView> self (this);
    startDownload (item, [self, item] (const juce::File& file) {
        if (self != nullptr && file.existsAsFile() && self->onTrackLoaded)
            self->onTrackLoaded (0, file, item.title, item.artist);
    });
}

juce::var SoundCloudLibraryView::getDragSourceDescription (const juce::SparseSet<int>& selectedRows)
{
    // Only tracks already in the cache can be dragged: a drop wants a file now.
    std::vector<juce::File> files;
    for (int i = 0; i < selectedRows.size(); ++i)
    {
        const auto row = selectedRows[i];
        // SparseSet indexing gives the i-th selected row in order; rows outside the current
        // results are skipped.
        if (row < 0 || row >= (int) results.size())
            continue;
        // targetFileFor returns an empty File for an item that cannot be downloaded, and
        // isValidCacheFile rejects it, so such rows add nothing.
        const auto file = SoundCloudService::targetFileFor (results[(size_t) row]);
        if (SoundCloudService::isValidCacheFile (file))
            files.push_back (file);
    }
    const auto text = DragDescription::fromFiles (files);
    // With no cached file the result is a void var, so the table starts no drag.
    return text.isEmpty() ? juce::var() : juce::var (text);
}

//==============================================================================
void SoundCloudLibraryView::languageChanged()
{
    updateTexts();
    // The status is rebuilt after the texts so it appears in the new language too.
    showSearchStatus();
}

void SoundCloudLibraryView::updateTexts()
{
    searchButton.setText (LanguageManager::choose ("Buscar", "Search", "Buscar"));
    searchEditor.setTextToShowWhenEmpty (LanguageManager::choose ("Buscar tracks, remixes o sets en SoundCloud...",
                                                                  "Search tracks, remixes or sets on SoundCloud...",
                                                                  "Buscar faixas, remixes ou sets no SoundCloud..."),
                                         DjPalette::get (Role::soundCloudPlaceholder));
    auto& header = table.getHeader();
    // The loop depends on titleColumn to loadColumn being consecutive ids.
    for (int column = titleColumn; column <= loadColumn; ++column)
        header.setColumnName (column, headerTextFor (column));
    searchEditor.repaint();
    table.repaint();
    repaint();
}

//==============================================================================
int SoundCloudLibraryView::getNumRows()
{
    return (int) results.size();
}

void SoundCloudLibraryView::paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected)
{
    // Even rows use background and odd rows oddRow; a selected row overrides both.
    g.fillAll (selected ? selectedRow() : (row % 2 == 0 ? background() : oddRow()));

    // The progress of a download that runs for this row's track, as a bar along the bottom.
    if (row >= 0 && row < (int) results.size())
        if (auto it = downloads.find (results[(size_t) row].id); it != downloads.end())
        {
            g.setColour (orange().withAlpha (0.25f));
            g.fillRect (0, height - 3, width, 3);
            g.setColour (orange());
            // The bar occupies the bottom 3 pixels: first a faint full-width track, then the
            // progress clamped to 0..1. For example, width 700 at 0.42 gives round(294.0) = 294
            // pixels.
            g.fillRect (0, height - 3, juce::roundToInt (width * juce::jlimit (0.0, 1.0, it->second)), 3);
        }
}

void SoundCloudLibraryView::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    if (row < 0 || row >= (int) results.size())
        return;
    const auto& item = results[(size_t) row];

    switch (columnId)
    {
        case iconColumn:
        {
            // A 32-pixel tile centred vertically: with the 44-pixel rows, y = (44 - 32) / 2 = 6.
            // The 20-pixel icon sits 6 pixels inside it on both axes.
            const auto tile = juce::Rectangle<float> (6.0f, (float) (height - 32) * 0.5f, 32.0f, 32.0f);
            g.setColour (tileFace());
            g.fillRoundedRectangle (tile, 4.0f);
            LucideIcons::drawIcon (g, LucideIcons::IconType::SoundCloud, { 12.0f, tile.getY() + 6.0f, 20.0f, 20.0f },
                                   orange(), 1.75f, true);
            break;
        }
        case titleColumn:
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (12.0f, juce::Font::bold));
            // The final true draws an ellipsis when the title is too long; the duration uses
            // false.
            g.drawText (item.title, 8, 0, width - 12, height, juce::Justification::centredLeft, true);
            break;
        case artistColumn:
            g.setColour (artistText());
            g.setFont (juce::Font (11.5f));
            g.drawText (item.artist, 6, 0, width - 12, height, juce::Justification::centredLeft, true);
            break;
        case durationColumn:
            g.setColour (headerText());
            g.setFont (FontMapping::font ("Menlo", 11.0f));
            g.drawText (item.durationText, 4, 0, width - 8, height, juce::Justification::centredLeft, false);
            break;
        default:
            break;
    }
}

juce::Component* SoundCloudLibraryView::refreshComponentForCell (int row, int columnId, bool, juce::Component* existing)
{
    if (columnId != loadColumn)
    {
        // A non-load cell has no component, so whatever was there before is deleted and nullptr is
        // returned.
        delete existing;
        return nullptr;
    }

    // An existing load cell is reused; any other component is deleted and replaced with a new one.
    auto* cell = dynamic_cast<SoundCloudLoadButtonsComponent*> (existing);
    if (cell == nullptr)
    {
        delete existing;
        cell = new SoundCloudLoadButtonsComponent();
    }
    // Bound again on every call: the table hands cells back for other rows.
    cell->onLoad = [this, row] (int deck) { loadTrackToDeck (row, deck); };
    return cell;
}

//==============================================================================
void SoundCloudLibraryView::paint (juce::Graphics& g)
{
    g.fillAll (background());
    g.setColour (headerBand());
    // The band is clamped to the view's height. The 1-pixel line is drawn at headerHeight - 1,
    // which is row 35.
    g.fillRect (0, 0, getWidth(), juce::jmin (getHeight(), headerHeight));
    g.setColour (headerLine());
    g.fillRect (0, headerHeight - 1, getWidth(), 1);
    // The 18-pixel icon fills the 28-pixel room that resized keeps free at the left of the band.
    LucideIcons::drawIcon (g, LucideIcons::IconType::SoundCloud, { 12.0f, 9.0f, 18.0f, 18.0f }, orange(), 1.75f, true);
}

void SoundCloudLibraryView::resized()
{
    auto area = getLocalBounds();
    // The table gets everything below the band, which is at most headerHeight pixels tall.
    const auto band = area.removeFromTop (juce::jmin (getHeight(), headerHeight));
    table.setBounds (area);

    // Inside the band: the icon's room, the title on the left; from the
    // right the status line, the button and the editor. Widths are handed
    // out title first, then status, button, editor: the editor shrinks first.
    auto inner = band.reduced (8, 0);
    const int y = band.getY() + 4;
    // With a 36-pixel band, the controls are 28 pixels tall, starting at y = 4.
    const int h = juce::jmax (0, band.getHeight() - 8);
    inner.removeFromLeft (juce::jmin (28, inner.getWidth()));

    int free = inner.getWidth();
    const int titleW = juce::jmin (200, free);
    free -= titleW;
    const int statusW = juce::jmin (360, free);
    free -= statusW;
    const int buttonW = juce::jmin (76, free);
    free -= buttonW;
    // For example, width 1000 gives inner 984 - 28 = 956: title 200, status 360, button 76, editor
    // min(300, 320 - 6) = 300. Width 400 gives 356: title 200, status 156, and the button and
    // editor both get 0.
    const int editorW = juce::jmin (300, juce::jmax (0, free - 6));

    titleLabel.setBounds (inner.getX(), y, titleW, h);
    const int right = inner.getRight();
    statusLabel.setBounds (right - statusW, y, statusW, h);
    // The button is inset by one pixel at the top and bottom.
    searchButton.setBounds (statusLabel.getX() - buttonW, y + 1, buttonW, juce::jmax (0, h - 2));
    // Controls are placed leftwards from the right edge, with a 6-pixel gap between the editor and
    // the button.
    searchEditor.setBounds (searchButton.getX() - 6 - editorW, y, editorW, h);
}
