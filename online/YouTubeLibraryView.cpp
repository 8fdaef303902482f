/*
 * A YouTube search panel: text from the search box or the clipboard goes either to a single-video
 * look-up or to YouTubeService's asynchronous search, and each reply arrives in a callback that
 * checks a SafePointer and the current requestSerial, so only the newest request fills `results`.
 * The table model methods then paint rows from `results` and build load and download cell
 * components, which call onLoadToDeck or write to the status line. The API label depends on
 * noteDataApiContact, which records the last Data API answer together with a hash of the key used
 * for it. Localized texts are set in updateTexts, not where the children are built.
 */
#include "online/YouTubeLibraryView.h"

#include "common/DragDescription.h"
#include "common/YouTubeVideoId.h"
#include "online/ThumbnailCache.h"
#include "online/YouTubeService.h"
#include "online/YtDownloadButtonComponent.h"
#include "online/YtLoadButtonsComponent.h"
#include "ui/DjPalette.h"
#include "ui/LucideIcons.h"

using Role = DjPalette::Role;
using Icon = LucideIcons::IconType;

namespace
{
    // Column ids start at 1 because JUCE's table header does not accept 0 as a column id; the
    // remaining ids follow in order, up to downloadColumn = 7.
    enum Column { numberColumn = 1, thumbnailColumn, titleColumn, channelColumn, durationColumn, loadColumn, downloadColumn };

    juce::Colour colour (Role role) { return DjPalette::get (role); }

    // Shared look for the search and paste buttons: face and edge come from the YouTube palette
    // roles, and only the text role differs between the two buttons.
    void styleActionButton (DjButton& b, Icon icon, float iconSize, Role text)
    {
        b.setIcon (icon, iconSize);
        b.setFontSize (11.0f);
        b.setCornerRadius (5.0f);
        b.setColours (colour (Role::youTubeButtonFace), colour (text), colour (text), colour (Role::youTubeModeEdge));
    }
}

// The constructor sets fonts, colours and callbacks only; the localized labels, button texts and
// column names are filled in by the updateTexts call at the end.
YouTubeLibraryView::YouTubeLibraryView()
{
    titleLabel.setText ("YouTube DJ Streaming", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (titleLabel);

    audioButton.setIcon (Icon::Music, 11.0f);
    videoButton.setIcon (Icon::Video, 11.0f);
    for (auto* b : { &audioButton, &videoButton })
    {
        b->setFontSize (11.0f);
        b->setCornerRadius (4.0f);
        addAndMakeVisible (*b);
    }
    // Each mode button stores its mode in YouTubeService (true from the audio button, false from
    // the video button) and then recolours both buttons from that stored state.
    audioButton.onClick = [this] { YouTubeService::setPlaybackMode (true); updateModeButtons(); };
    videoButton.onClick = [this] { YouTubeService::setPlaybackMode (false); updateModeButtons(); };

    searchBox.setFont (juce::Font (12.5f));
    searchBox.setColour (juce::TextEditor::backgroundColourId, colour (Role::youTubeSearchFace));
    searchBox.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    searchBox.setColour (juce::TextEditor::outlineColourId, colour (Role::youTubeEdge));
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, colour (Role::libraryAccent).withAlpha (0.6f));
    searchBox.setIndents (8, 7);
    // The Return key and the Search button both search with the box's current text, so they behave
    // the same way.
    searchBox.onReturnKey = [this] { performSearch (searchBox.getText()); };
    addAndMakeVisible (searchBox);

    styleActionButton (searchButton, Icon::Search, 13.0f, Role::libraryAccent);
    styleActionButton (pasteButton, Icon::Plus, 12.0f, Role::youTubeBusy);
    searchButton.onClick = [this] { performSearch (searchBox.getText()); };
    pasteButton.onClick = [this] { pasteUrlFromClipboard(); };
    addAndMakeVisible (searchButton);
    addAndMakeVisible (pasteButton);

    apiLabel.setFont (juce::Font (10.0f, juce::Font::bold));
    apiLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (apiLabel);

    statusLabel.setFont (juce::Font (11.0f));
    statusLabel.setColour (juce::Label::textColourId, colour (Role::youTubeMuted));
    addAndMakeVisible (statusLabel);

    auto& header = table.getHeader();
    // Default flags without `sortable`: the number, thumbnail, load and download columns cannot be
    // sorted, while title, channel and duration keep every default flag.
    const int fixed = juce::TableHeaderComponent::defaultFlags & ~juce::TableHeaderComponent::sortable;
    const int sortable = juce::TableHeaderComponent::defaultFlags;
    // Arguments are name, id, width, minimum and maximum width, flags. Only "#" gets a name here;
    // updateTexts names the other columns in the current language.
    header.addColumn ("#", numberColumn, 36, 28, 45, fixed);
    header.addColumn ({}, thumbnailColumn, 96, 85, 110, fixed);
    header.addColumn ({}, titleColumn, 340, 180, 600, sortable);
    header.addColumn ({}, channelColumn, 170, 100, 300, sortable);
    header.addColumn ({}, durationColumn, 75, 55, 95, sortable);
    header.addColumn ({}, loadColumn, 100, 88, 124, fixed);
    header.addColumn ({}, downloadColumn, 95, 80, 115, fixed);
    header.setColour (juce::TableHeaderComponent::backgroundColourId, colour (Role::libraryHeaderFace));
    header.setColour (juce::TableHeaderComponent::textColourId, colour (Role::youTubeMuted));
    table.setColour (juce::ListBox::backgroundColourId, colour (Role::libraryBackground));
    table.setRowHeight (rowHeight);
    addAndMakeVisible (table);

    // Registered here and removed in the destructor, so the language manager never calls a
    // destroyed view.
    LanguageManager::getInstance().addListener (this);
    updateTexts();
}

YouTubeLibraryView::~YouTubeLibraryView()
{
    // The cells call back into this.
    table.setModel (nullptr);
    // Pairs with the addListener in the constructor.
    LanguageManager::getInstance().removeListener (this);
}

//==============================================================================
void YouTubeLibraryView::performSearch (const juce::String& text)
{
    // Surrounding whitespace is dropped before the checks below. An empty query returns without
    // changing the status or the table.
    const auto query = text.trim();
    if (query.isEmpty())
        return;

    // A link on its own is that one video; with other words around it, it
    // goes to the search (which answers with that video too). A bare word of
    // eleven id characters goes to the search too, which answers with the
    // video only when the look-up knows it.
    const bool oneWord = ! query.containsAnyOf (" \t\r\n");
    // A single word whose extracted id has 11 characters but is not itself a valid id is taken as
    // a link. For example, a short link extracts its 11-character id, fails isValid as a whole,
    // and goes to the look-up.
    if (oneWord && YouTubeService::extractVideoId (query).length() == 11 && ! YouTubeVideoId::isValid (query))
    {
        lookUpSingleVideo (query, false);
        return;
    }

    // maybeId only chooses which status text is shown; the request still goes to the search below.
    const bool maybeId = oneWord && YouTubeVideoId::isValid (query);
    setStatus (maybeId ? LanguageManager::choose ("Cargando video directo...", "Loading direct video...",
                                                  "Carregando v\xc3\xad" "deo direto...")
                       : LanguageManager::choose ("Buscando en YouTube...", "Searching YouTube...", "Buscando no YouTube..."));
    repaint();

    // Each new request raises requestSerial, and callbacks that hold an older serial drop their
    // results. The key hash is taken now, so the API contact is recorded against the key this
    // request used, even if the key changes before the answer comes.
    const auto serial = ++requestSerial;
    const auto keyHash = YouTubeService::getApiKey().hashCode64();
    juce::Component::SafePointer<YouTubeLibraryView> safe (this);
    YouTubeService::searchAsyncWithStatus (query, [safe, serial, query, keyHash] (const YouTubeService::SearchOutcome& outcome)
    {
        if (safe == nullptr)
            return;
        // The API contact is noted before the serial check, so even an answer that was overtaken
        // by a newer request still updates the API label.
        safe->noteDataApiContact (outcome.dataApi, keyHash);
        if (safe->requestSerial != serial)
            return;
        const auto& list = outcome.results;
        safe->showResults (list);
        // Order matters: a single-video answer comes first, then the three failure kinds, which
        // apply only when the list is empty, then "no results", and otherwise the count. For
        // example, 25 results give "Showing 25 videos found on YouTube".
        if (outcome.singleVideo)
            safe->setStatus (LanguageManager::choose ("Video listo para cargar o arrastrar", "Video ready to load or drag",
                                                      "V\xc3\xad" "deo pronto para carregar ou arrastar"));
        else if (list.empty() && outcome.status == YouTubeService::SearchStatus::unreachable)
            // Offline is not "nothing found": the user should look at the connection.
            safe->setStatus (LanguageManager::choose ("Sin conexi\xc3\xb3n con YouTube: no se pudo buscar '",
                                                      "No connection to YouTube: could not search for '",
                                                      "Sem conex\xc3\xa3o com o YouTube: n\xc3\xa3o foi poss\xc3\xadvel buscar '")
                             + query + "'.");
        else if (list.empty() && outcome.status == YouTubeService::SearchStatus::answerCut)
            // A page that broke off is a failed search, not an empty one.
            safe->setStatus (LanguageManager::choose ("La respuesta de YouTube lleg\xc3\xb3 incompleta: no se pudo buscar '",
                                                      "YouTube's answer arrived incomplete: could not search for '",
                                                      "A resposta do YouTube chegou incompleta: n\xc3\xa3o foi poss\xc3\xadvel buscar '")
                             + query + "'.");
        else if (list.empty() && outcome.status == YouTubeService::SearchStatus::answerTooLarge)
            safe->setStatus (LanguageManager::choose ("La respuesta de YouTube era demasiado grande: no se pudo buscar '",
                                                      "YouTube's answer was too large: could not search for '",
                                                      "A resposta do YouTube era grande demais: n\xc3\xa3o foi poss\xc3\xadvel buscar '")
                             + query + "'.");
        else if (list.empty())
            safe->setStatus (LanguageManager::choose ("No se encontraron resultados para '", "No results found for '",
                                                      "Nenhum resultado para '")
                             + query + "'.");
        else
            safe->setStatus (LanguageManager::choose ("Mostrando ", "Showing ", "Mostrando ") + juce::String ((int) list.size())
                             + LanguageManager::choose (" videos encontrados en YouTube", " videos found on YouTube",
                                                        " v\xc3\xad" "deos encontrados no YouTube"));
    });
}

void YouTubeLibraryView::pasteUrlFromClipboard()
{
    // Clipboard text is trimmed. When it is empty, only the status changes and the search box
    // keeps its text.
    const auto text = juce::SystemClipboard::getTextFromClipboard().trim();
    if (text.isEmpty())
    {
        setStatus (LanguageManager::choose ("El portapapeles est\xc3\xa1 vac\xc3\xado", "Clipboard is empty",
                                            "A \xc3\xa1rea de transfer\xc3\xaancia est\xc3\xa1 vazia"));
        return;
    }

    // The pasted text is shown in the box without notifying listeners, so the box itself triggers
    // nothing; the branch below decides what happens with the text.
    searchBox.setText (text, juce::dontSendNotification);
    // A link is that video; a bare eleven-letter word is for the search to decide.
    if (YouTubeService::extractVideoId (text).length() == 11 && ! YouTubeVideoId::isValid (text))
        lookUpSingleVideo (text, true);
    else
        performSearch (text);
}

// The one video of a link or id, looked up on a worker thread (the oEmbed
// answer may take up to 3 s; the message thread does not wait for it). A
// failed look-up still gives a row with the placeholder title and channel.
void YouTubeLibraryView::lookUpSingleVideo (const juce::String& idOrLink, bool pasted)
{
    setStatus (pasted ? LanguageManager::choose ("Obteniendo informaci\xc3\xb3n del video...", "Getting video information...",
                                                 "Obtendo informa\xc3\xa7\xc3\xb5" "es do v\xc3\xad" "deo...")
                      : LanguageManager::choose ("Cargando video directo...", "Loading direct video...",
                                                 "Carregando v\xc3\xad" "deo direto..."));
    repaint();

    // Uses the same serial counter as performSearch, so whichever request, search or look-up, was
    // started last is the one that fills the table.
    const auto serial = ++requestSerial;
    juce::Component::SafePointer<YouTubeLibraryView> safe (this);
    YouTubeService::getVideoInfoAsync (YouTubeService::extractVideoId (idOrLink),
                                       [safe, serial, pasted] (const YouTubeSearchResult& info)
    {
        if (safe == nullptr || safe->requestSerial != serial)
            return;
        std::vector<YouTubeSearchResult> list;
        // Only an answer whose id passes isValid becomes a row; any other answer leaves the table
        // empty.
        if (YouTubeVideoId::isValid (info.videoId))
            list.push_back (info);
        safe->showResults (std::move (list));
        if (pasted)
            safe->setStatus (LanguageManager::choose ("Video listo: ", "Video ready: ", "V\xc3\xad" "deo pronto: ") + info.title);
        else
            safe->setStatus (LanguageManager::choose ("Video listo para cargar o arrastrar", "Video ready to load or drag",
                                                      "V\xc3\xad" "deo pronto para carregar ou arrastar"));
    });
}

// Taken by value and moved in. Selection is cleared before updateContent so that an old selected
// index does not point into the new list, and updateContent makes the table ask
// refreshComponentForCell again for every cell.
void YouTubeLibraryView::showResults (std::vector<YouTubeSearchResult> list)
{
    results = std::move (list);
    table.deselectAllRows();
    table.updateContent();
    table.repaint();
}

void YouTubeLibraryView::setStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}

//==============================================================================
void YouTubeLibraryView::noteDataApiContact (YouTubeService::DataApiStatus status, juce::int64 keyHash)
{
    // Only an answer tells; a search that did not use the API changes nothing.
    if (status == YouTubeService::DataApiStatus::notUsed)
        return;
    // The status is stored with the key hash it belongs to. ok maps to answered, unreachable maps
    // to unreachable, and any other status maps to unknown.
    apiContactKey = keyHash;
    apiContact = status == YouTubeService::DataApiStatus::ok            ? ApiContact::answered
                 : status == YouTubeService::DataApiStatus::unreachable ? ApiContact::unreachable
                                                                         : ApiContact::unknown;
    updateApiStatus();
}

void YouTubeLibraryView::updateApiStatus()
{
    // With no key stored, the label shows the scraping mode whatever contact was recorded earlier.
    if (YouTubeService::hasApiKey())
    {
        // The line claims a connection only once the API has answered with
        // this key; before that it says what is known: the key is stored.
        const auto contact = apiContactKey == YouTubeService::getApiKey().hashCode64() ? apiContact : ApiContact::unknown;
        if (contact == ApiContact::answered)
        {
            apiLabel.setText (LanguageManager::choose ("\xe2\x97\x8f YouTube API v3: Conectada (Sin Anuncios)",
                                                       "\xe2\x97\x8f YouTube API v3: Connected (No Ads)",
                                                       "\xe2\x97\x8f YouTube API v3: Conectada (Sem An\xc3\xbancios)"),
                              juce::dontSendNotification);
            apiLabel.setColour (juce::Label::textColourId, colour (Role::youTubeApiKey));
        }
        else if (contact == ApiContact::unreachable)
        {
            apiLabel.setText (LanguageManager::choose ("\xe2\x97\x8f YouTube API v3: Sin conexi\xc3\xb3n",
                                                       "\xe2\x97\x8f YouTube API v3: No connection",
                                                       "\xe2\x97\x8f YouTube API v3: Sem conex\xc3\xa3o"),
                              juce::dontSendNotification);
            apiLabel.setColour (juce::Label::textColourId, colour (Role::attention));
        }
        else
        {
            apiLabel.setText (LanguageManager::choose ("\xe2\x97\x8f YouTube Data API v3 Clave Guardada (Sin Restricciones)",
                                                       "\xe2\x97\x8f YouTube Data API v3 Key Saved (Unrestricted)",
                                                       "\xe2\x97\x8f YouTube Data API v3: chave salva (sem restri\xc3\xa7\xc3\xb5" "es)"),
                              juce::dontSendNotification);
            apiLabel.setColour (juce::Label::textColourId, colour (Role::libraryAccent));
        }
    }
    else
    {
        apiLabel.setText (LanguageManager::choose ("\xe2\x97\x8f Modo Scraping P\xc3\xba" "blico Activo",
                                                   "\xe2\x97\x8f Public Scraping Active",
                                                   "\xe2\x97\x8f Modo Scraping P\xc3\xba" "blico Ativo"),
                          juce::dontSendNotification);
        apiLabel.setColour (juce::Label::textColourId, colour (Role::libraryAccent));
    }
}

void YouTubeLibraryView::updateModeButtons()
{
    // The active mode's button gets a tinted face and accent text; the other button falls back to
    // the plain muted style.
    const bool audio = YouTubeService::isAudioPlaybackMode();
    const auto plain = [] (DjButton& b)
    {
        b.setColours (colour (Role::youTubeModeFace), colour (Role::youTubeMuted), colour (Role::youTubeMuted),
                      colour (Role::youTubeModeEdge));
    };
    if (audio)
    {
        audioButton.setColours (colour (Role::libraryLocalTab).withAlpha (0.25f), colour (Role::libraryAccent),
                                colour (Role::libraryAccent), colour (Role::libraryLocalTab).withAlpha (0.45f));
        plain (videoButton);
    }
    else
    {
        plain (audioButton);
        videoButton.setColours (colour (Role::libraryYouTubeTabText).withAlpha (0.22f), colour (Role::youTubeVideoText),
                                colour (Role::youTubeVideoText), colour (Role::libraryYouTubeTabText).withAlpha (0.45f));
    }
    audioButton.repaint();
    videoButton.repaint();
}

// Sets every language-dependent text, then refreshes the API label and the mode buttons, which
// also depend on the current language and state.
void YouTubeLibraryView::updateTexts()
{
    audioButton.setText (LanguageManager::choose ("Audio", "Audio", "\xc3\x81udio"));
    videoButton.setText (LanguageManager::choose ("Video", "Video", "V\xc3\xad" "deo"));
    searchBox.setTextToShowWhenEmpty (LanguageManager::choose ("Buscar canciones, mixes o pegar enlace de YouTube...",
                                                               "Search songs, mixes or paste YouTube link...",
                                                               "Buscar faixas, sets ou colar link do YouTube..."),
                                      colour (Role::youTubeHint));
    searchButton.setText (LanguageManager::choose ("Buscar", "Search", "Buscar"));
    pasteButton.setText (LanguageManager::choose ("Pegar URL", "Paste URL", "Colar URL"));

    auto& header = table.getHeader();
    header.setColumnName (thumbnailColumn, LanguageManager::choose ("VISTA PREVIA", "PREVIEW", "PR\xc3\x89VIA"));
    header.setColumnName (titleColumn, LanguageManager::choose ("T\xc3\x8dTULO DEL VIDEO", "VIDEO TITLE", "T\xc3\x8dTULO DO V\xc3\x8d" "DEO"));
    header.setColumnName (channelColumn, LanguageManager::choose ("CANAL / ARTISTA", "CHANNEL / ARTIST", "CANAL / ARTISTA"));
    header.setColumnName (durationColumn, LanguageManager::choose ("DURACI\xc3\x93N", "DURATION", "DURA\xc3\x87\xc3\x83O"));
    header.setColumnName (loadColumn, LanguageManager::choose ("CARGAR", "LOAD", "CARREGAR"));
    header.setColumnName (downloadColumn, LanguageManager::choose ("DESCARGAR", "DOWNLOAD", "BAIXAR"));

    updateApiStatus();
    updateModeButtons();
    // The download cells carry texts of their own.
    table.updateContent();
    repaint();
}

//==============================================================================
int YouTubeLibraryView::getNumRows()
{
    // One row for each result; the table shows nothing until a search or look-up fills `results`.
    return (int) results.size();
}

void YouTubeLibraryView::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    // Rows alternate by index, starting with row 0 in the even colour; a selected row overrides
    // both.
    g.fillAll (selected ? colour (Role::libraryRowSelected)
                        : colour (row % 2 == 0 ? Role::libraryRowEven : Role::libraryRowOdd));
}

void YouTubeLibraryView::paintCell (juce::Graphics& g, int row, int columnId, int w, int h, bool)
{
    // The table may ask for a row index that is no longer in `results` after the list was
    // replaced, so out-of-range rows are skipped.
    if (! juce::isPositiveAndBelow (row, (int) results.size()))
        return;
    const auto& r = results[(size_t) row];

    switch (columnId)
    {
        case numberColumn:
            g.setColour (colour (Role::youTubeHint));
            g.setFont (juce::Font (11.0f));
            // Shown numbers are 1-based: row 0 displays "1".
            g.drawText (juce::String (row + 1), 0, 0, w, h, juce::Justification::centred);
            break;
        case thumbnailColumn:
            paintThumbnail (g, row, w, h);
            break;
        case titleColumn:
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (12.5f, juce::Font::bold));
            // The text gets 10 px of inset on each side, and the final `true` shortens titles that
            // are too long with an ellipsis instead of clipping them.
            g.drawText (r.title, 10, 0, w - 20, h, juce::Justification::centredLeft, true);
            break;
        case channelColumn:
            g.setColour (colour (Role::youTubeChannel));
            g.setFont (juce::Font (11.5f));
            g.drawText (r.channel, 6, 0, w - 12, h, juce::Justification::centredLeft, true);
            break;
        case durationColumn:
            g.setColour (colour (Role::libraryAccent));
            g.setFont (juce::Font (11.0f, juce::Font::bold));
            g.drawText (r.durationText, 4, 0, w - 8, h, juce::Justification::centred, true);
            break;
        // The load and download columns are drawn by the components from refreshComponentForCell,
        // so nothing is painted for them here.
        default:
            break;
    }
}

// Callers have already checked the row. The frame is an 80×45 box centred with integer division;
// for example, a 96 px column gives x = (96 − 80) / 2 = 8.
void YouTubeLibraryView::paintThumbnail (juce::Graphics& g, int row, int w, int h)
{
    const auto& r = results[(size_t) row];
    const juce::Rectangle<float> frame ((float) ((w - 80) / 2), (float) ((h - 45) / 2), 80.0f, 45.0f);

    g.setColour (colour (Role::youTubeThumbFace));
    g.fillRoundedRectangle (frame, 4.0f);

    juce::Component::SafePointer<YouTubeLibraryView> safe (this);
    // The callback given to the cache repaints the whole table only if the view still exists; that
    // repaint calls this method again, which asks the cache again for the image.
    const auto image = ThumbnailCache::getInstance().getThumbnail (r.videoId, r.thumbnailUrl, [safe] (const juce::String&)
    {
        if (safe != nullptr)
            safe->table.repaint();
    });

    if (image.isValid())
    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (frame, 4.0f);
        g.reduceClipRegion (clip);
        // fillDestination scales the image to cover the frame, and the rounded clip set above cuts
        // off the corners and any overflow.
        g.drawImage (image, frame, juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
    }
    else
    {
        // Until an image is available, a monitor icon sits in the centre of the frame.
        LucideIcons::drawIcon (g, Icon::Monitor, frame.withSizeKeepingCentre (20.0f, 20.0f), colour (Role::youTubeThumbIcon),
                               1.5f, false);
    }

    g.setColour (colour (Role::youTubeThumbEdge));
    g.drawRoundedRectangle (frame, 4.0f, 1.0f);

    if (r.durationText.isNotEmpty())
    {
        const juce::Font font (9.5f, juce::Font::bold);
        // The badge is as wide as the text plus 8 px and 14 px tall, placed 3 px in from the
        // frame's bottom-right corner.
        const float badgeWidth = font.getStringWidthFloat (r.durationText) + 8.0f;
        const juce::Rectangle<float> badge (frame.getRight() - 3.0f - badgeWidth, frame.getBottom() - 3.0f - 14.0f, badgeWidth, 14.0f);
        g.setColour (juce::Colours::black.withAlpha (0.82f));
        g.fillRoundedRectangle (badge, 2.5f);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText (r.durationText, badge, juce::Justification::centred, false);
    }
}

// JUCE hands back a component it wants to reuse, which may belong to another column type; when the
// cast fails, that component is deleted and the right one is created. Callbacks are set again on
// every refresh because a reused cell may now show a different row.
juce::Component* YouTubeLibraryView::refreshComponentForCell (int row, int columnId, bool, juce::Component* existing)
{
    if (columnId == loadColumn)
    {
        auto* cell = dynamic_cast<YtLoadButtonsComponent*> (existing);
        if (cell == nullptr)
        {
            delete existing;
            cell = new YtLoadButtonsComponent();
        }
        // The row index is captured by value and checked again when the button is clicked, because
        // `results` may have been replaced by then.
        cell->onLoad = [this, row] (int deck)
        {
            if (juce::isPositiveAndBelow (row, (int) results.size()) && onLoadToDeck)
                onLoadToDeck (deck, results[(size_t) row]);
        };
        return cell;
    }

    if (columnId == downloadColumn)
    {
        auto* cell = dynamic_cast<YtDownloadButtonComponent*> (existing);
        if (cell == nullptr)
        {
            delete existing;
            cell = new YtDownloadButtonComponent();
        }
        // setResult is called only for rows that still exist; the failure callback is set either
        // way.
        if (juce::isPositiveAndBelow (row, (int) results.size()))
            cell->setResult (results[(size_t) row]);
        // Tabs and line breaks in the title become spaces, so the status label stays on a single
        // line.
        cell->onFailed = [this] (const juce::String& title, const juce::String& reason)
        {
            // The cell has room for "Error" only: the status line says why.
            setStatus (LanguageManager::choose ("No se pudo descargar '", "Could not download '", "N\xc3\xa3o foi poss\xc3\xadvel baixar '")
                       + title.replaceCharacters ("\r\n\t", "   ") + "': " + reason);
        };
        return cell;
    }

    // Columns without a component delete any component offered for reuse and return none.
    delete existing;
    return nullptr;
}

void YouTubeLibraryView::cellDoubleClicked (int row, int, const juce::MouseEvent&)
{
    // A double-click always loads into deck 0.
    if (juce::isPositiveAndBelow (row, (int) results.size()) && onLoadToDeck)
        onLoadToDeck (0, results[(size_t) row]);
}

juce::var YouTubeLibraryView::getDragSourceDescription (const juce::SparseSet<int>& selectedRows)
{
    // Only the first selected row can be dragged. An empty var, returned here for no selection, a
    // stale row or an invalid id, means no drag starts.
    if (selectedRows.isEmpty())
        return {};
    const int row = selectedRows[0];
    if (! juce::isPositiveAndBelow (row, (int) results.size()) || ! YouTubeVideoId::isValid (results[(size_t) row].videoId))
        return {};
    return DragDescription::fromYouTube (results[(size_t) row]);
}

//==============================================================================
void YouTubeLibraryView::paint (juce::Graphics& g)
{
    // The YouTube icon is drawn into the 26 px that resized leaves empty on the left of the header
    // row.
    g.setColour (colour (Role::libraryBackground));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    LucideIcons::drawIcon (g, Icon::YouTube, { 10.0f, 13.0f, 20.0f, 18.0f }, colour (Role::libraryYouTubeTabText), 1.75f, false);
}

void YouTubeLibraryView::resized()
{
    // The layout runs from top to bottom: a 28 px header row, 6 px gap, 32 px search row, 6 px
    // gap, 18 px status line, 4 px gap, and the table takes all the remaining height.
    auto area = getLocalBounds().reduced (10, 8);

    auto headerRow = area.removeFromTop (28);
    headerRow.removeFromLeft (26);
    titleLabel.setBounds (headerRow.removeFromLeft (180));
    headerRow.removeFromLeft (8);
    // The mode buttons are 24 px tall and moved 2 px down within the 28 px header row.
    audioButton.setBounds (headerRow.removeFromLeft (74).withTrimmedTop (2).withHeight (24));
    headerRow.removeFromLeft (4);
    videoButton.setBounds (headerRow.removeFromLeft (74).withTrimmedTop (2).withHeight (24));
    headerRow.removeFromLeft (10);
    apiLabel.setBounds (headerRow);

    area.removeFromTop (6);
    auto searchRow = area.removeFromTop (32).reduced (0, 1);
    // The search box leaves 190 px for the buttons: 6 px gap, 84 px Search button, 6 px gap, and
    // 94 px for the paste button. jmax keeps the box width from going negative on a narrow view.
    searchBox.setBounds (searchRow.removeFromLeft (juce::jmax (0, area.getWidth() - 190)));
    searchRow.removeFromLeft (6);
    searchButton.setBounds (searchRow.removeFromLeft (84));
    searchRow.removeFromLeft (6);
    pasteButton.setBounds (searchRow);

    area.removeFromTop (6);
    statusLabel.setBounds (area.removeFromTop (18));
    area.removeFromTop (4);
    table.setBounds (area);
}
