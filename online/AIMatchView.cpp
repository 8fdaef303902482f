/*
 * Shows the active track in a header band, asks the AI service for recommendations when Generate
 * is pressed, and lays the answers out as fixed-height cards in a scrolling container.
 * refreshRecommendations either starts an asynchronous request, setting isLoading and a status
 * line, or sets an error text. The reply returns through applyResult, which matches it to
 * libraryFiles, sets lessKnownTrack and rebuilds the cards. rebuildCards also runs on every
 * language change. paint draws the loading status, the error or a hint in the list area, in that
 * order of priority.
 */
#include "online/AIMatchView.h"
#include "online/AIService.h"
#include "online/YouTubeService.h"
#include "ui/DjPalette.h"
#include "ui/LucideIcons.h"

namespace
{
    using Role = DjPalette::Role;
    juce::Colour colourOf (Role role) { return DjPalette::get (role); }

    // Height of the top band; the buttons sit 5 px inside it at top and bottom.
    constexpr int headerHeight = 36;
    // Vertical step between cards; 4 px more than cardHeight, which leaves a gap under each card.
    constexpr int cardPitch = 72;
    constexpr int cardHeight = 68;
}

AIMatchView::AIMatchView()
{
    generateButton.setIcon (LucideIcons::IconType::Sparkles, 12.0f);
    generateButton.setFontSize (11.0f);
    generateButton.setCornerRadius (5.0f);
    generateButton.setColours (colourOf (Role::aiGenerateFace), juce::Colours::white, juce::Colours::white, colourOf (Role::aiGenerateEdge));
    generateButton.onClick = [this] { refreshRecommendations(); };
    addAndMakeVisible (generateButton);

    configureButton.setIcon (LucideIcons::IconType::SlidersVertical, 12.0f);
    configureButton.setFontSize (11.0f);
    configureButton.setCornerRadius (5.0f);
    configureButton.setColours (colourOf (Role::aiConfigureFace), colourOf (Role::textSecondary), juce::Colours::white, colourOf (Role::aiConfigureEdge));
    configureButton.onClick = [this] { if (onConfigureAI) onConfigureAI(); };
    addAndMakeVisible (configureButton);

    cardList = std::make_unique<CardListContainer>();
    // The viewport does not own the container; cardList does, so the destructor must detach it
    // before freeing it.
    viewport.setViewedComponent (cardList.get(), false);
    // Vertical bar only; the 14 px taken off the card width leaves room for it.
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    LanguageManager::getInstance().addListener (this);
    updateTexts();
}

AIMatchView::~AIMatchView()
{
    LanguageManager::getInstance().removeListener (this);
    // Detach first so the viewport never holds a pointer to the freed container.
    viewport.setViewedComponent (nullptr, false);
    cardList.reset();
}

//==============================================================================
void AIMatchView::setCurrentTrack (const CurrentTrackContext& context)
{
    currentContext = context;
    // Prefetches only when the video id changes, so the twice-a-second calls with the same video
    // cause one prefetch. The id is kept while non-YouTube tracks play, so going back to the same
    // video does not prefetch again.
    if (context.isYouTube && context.videoId.isNotEmpty() && context.videoId != lastPrefetchedVideoId)
    {
        lastPrefetchedVideoId = context.videoId;
        YouTubeService::prefetchAudienceSignals (context.videoId);
    }
    // The header text depends on the context.
    repaint();
}

void AIMatchView::setLibraryFiles (const juce::Array<juce::File>& files)
{
    libraryFiles = files;
}

void AIMatchView::refreshRecommendations()
{
    // A track counts as present with a title or an artist alone.
    const bool ready = AIService::isEnabled() && AIService::hasApiKey();
    const bool hasTrack = currentContext.title.isNotEmpty() || currentContext.artist.isNotEmpty();
    if (ready && hasTrack)
    {
        // Setting isLoading before the request makes rebuildCards return early, so a language
        // change while waiting cannot bring the old cards back under the status line.
        isLoading = true;
        errorText = {};
        statusText = LanguageManager::choose ("Analizando pista y generando mezclas armónicas...",
                                              "Analyzing track and generating harmonic transitions...");
        deleteCards();
        repaint();
        // The SafePointer turns a reply that arrives after this view is destroyed into a no-op.
        AIService::requestRecommendationsAsync (currentContext,
            [safe = juce::Component::SafePointer<AIMatchView> (this)] (const std::vector<AIRecommendation>& list,
                                                                     const juce::String& error)
            {
                if (safe != nullptr)
                    safe->applyResult (list, error);
            });
        return;
    }

    // Not being ready takes precedence: with no key and no track, the configure message is shown
    // rather than the load-a-track one.
    errorText = ready ? LanguageManager::choose ("Carga y reproduce una pista primero en cualquier bandeja para generar recomendaciones.",
                                                 "Load and play a track first on any deck to generate recommendations.")
                      : LanguageManager::choose ("La Inteligencia Artificial no está configurada o activada. Configura tu API Key en Ajustes.",
                                                 "AI is not configured or enabled. Configure your API Key in Settings.");
    // recommendations is kept, but the non-empty errorText stops rebuildCards from showing it, and
    // clearing lessKnownTrack drops the header label.
    lessKnownTrack = false;
    deleteCards();
    repaint();
}

void AIMatchView::applyResult (const std::vector<AIRecommendation>& list, const juce::String& error)
{
    isLoading = false;
    // An error counts only when no results came with it. An error alongside a non-empty list is
    // dropped and the list is shown.
    if (error.isNotEmpty() && list.empty())
    {
        errorText = error;
        lessKnownTrack = false;
    }
    else
    {
        errorText = {};
        recommendations = list;
        // Uses the library files as they are when the answer arrives, not when it was requested.
        AIService::matchToLibrary (recommendations, libraryFiles);
        // True only when at least one answer exists and none is marked known. Ten answers that are
        // all unknown give true; an empty list gives false.
        lessKnownTrack = ! recommendations.empty()
                         && std::none_of (recommendations.begin(), recommendations.end(),
                                          [] (const AIRecommendation& r) { return r.known; });
        rebuildCards();
    }
    repaint();
}

//==============================================================================
void AIMatchView::languageChanged()
{
    updateTexts();
}

void AIMatchView::updateTexts()
{
    generateButton.setText (LanguageManager::choose ("Generar Recomendaciones", "Generate Recommendations"));
    configureButton.setText (LanguageManager::choose ("Configurar IA", "Configure AI"));
    rebuildCards();
    repaint();
}

void AIMatchView::deleteCards()
{
    // The container stops holding each card before clear() destroys it.
    for (auto& card : cardList->cards)
        cardList->removeChildComponent (card.get());
    cardList->cards.clear();
    // Keeps the 10 px minimum height that rebuildCards and resized also use.
    cardList->setSize (cardList->getWidth(), 10);
}

void AIMatchView::rebuildCards()
{
    // Old cards always go; new ones follow only when there is neither an error nor a running
    // request.
    deleteCards();
    // An error or a running request keeps the list area to its message (a
    // language change must not bring old cards back under it).
    if (isLoading || errorText.isNotEmpty())
        return;
    // Cards load on the other deck: deck 0 sends to deck 1, and any other index sends to deck 0.
    const int target = currentContext.deckIndex == 0 ? 1 : 0;
    for (const auto& rec : recommendations)
    {
        auto card = std::make_unique<RecommendationCardComponent> (rec, target, onLoadTrack, onSearchYouTube);
        cardList->addAndMakeVisible (*card);
        cardList->cards.push_back (std::move (card));
    }
    // A width of the viewport minus the scrollbar room, and a height of 72 px per card with 10 px
    // at least; ten cards give 720 px.
    cardList->setSize (juce::jmax (0, viewport.getWidth() - 14), juce::jmax (10, cardPitch * (int) cardList->cards.size()));
    // Called directly because setSize triggers resized only when the size actually changes, and a
    // rebuild with the same count still needs new cards placed.
    cardList->resized();
}

void AIMatchView::CardListContainer::resized()
{
    // Card i goes at y = 72 × i with height 68, so card 2 spans 144 to 212.
    for (size_t i = 0; i < cards.size(); ++i)
        cards[i]->setBounds (0, cardPitch * (int) i, getWidth(), cardHeight);
}

//==============================================================================
void AIMatchView::resized()
{
    // Laid out from the right. Configure is at most 100 px wide and sits 8 px from the right edge;
    // Generate is at most 175 px wide and sits 6 px to its left. At width 400, Configure is at x
    // 292 and Generate spans x 111 to 286. At width 100, Configure is 84 px wide and Generate
    // shrinks to 2 px.
    const int buttonY = 5, buttonHeight = headerHeight - 10;
    const int configureWidth = juce::jmin (100, getWidth() - 16);
    const int configureX = getWidth() - 8 - configureWidth;
    configureButton.setBounds (configureX, buttonY, configureWidth, buttonHeight);
    const int generateWidth = juce::jmax (0, juce::jmin (175, configureX - 6));
    generateButton.setBounds (configureX - 6 - generateWidth, buttonY, generateWidth, buttonHeight);

    viewport.setBounds (getLocalBounds().withTrimmedTop (headerHeight).reduced (6, 4));
    // The card width follows the viewport, so it is recomputed on every resize.
    cardList->setSize (juce::jmax (0, viewport.getWidth() - 14), juce::jmax (10, cardPitch * (int) cardList->cards.size()));
}

juce::String AIMatchView::headerText() const
{
    // Example: title X, artist Y, 124 BPM, key 8A gives Active Track: "X" - Y (124.0 BPM / 8A).
    // Without a BPM the key still follows, without parentheses. A context with only an artist
    // shows the "None" text here, although Generate accepts it.
    auto text = LanguageManager::choose ("Pista Activa: ", "Active Track: ");
    const auto& c = currentContext;
    if (c.title.isNotEmpty())
    {
        text << "\"" << c.title << "\"";
        if (c.artist.isNotEmpty())
            text << " - " << c.artist;
        if (c.bpm > 0.0)
            text << " (" << juce::String (c.bpm, 1) << " BPM";
        if (c.key.isNotEmpty() && c.key != "--")
            text << " / " << c.key;
        if (c.bpm > 0.0)
            text << ")";
    }
    else
        text << LanguageManager::choose ("Ninguna (Reproduce en Deck 1 o Deck 2)", "None (Play on Deck 1 or Deck 2)");

    // The label only appears while answers are present.
    if (lessKnownTrack && ! recommendations.empty())
        text << LanguageManager::choose ("  •  track poco conocido (por género)", "  •  less known track (by genre)");
    return text;
}

void AIMatchView::paint (juce::Graphics& g)
{
    g.fillAll (colourOf (Role::aiViewBackground));
    g.setColour (colourOf (Role::aiHeaderBand));
    g.fillRect (0, 0, getWidth(), juce::jmin (getHeight(), headerHeight));
    g.setColour (colourOf (Role::aiHeaderLine));
    g.fillRect (0, headerHeight - 1, getWidth(), 1);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    // The text starts after the 15 px icon at x 10 and leaves about 280 px on the right for the
    // two buttons.
    g.drawText (headerText(), 10 + 22, 6, getWidth() - 20 - 280 - 22, headerHeight - 12,
                juce::Justification::centredLeft, true);

    LucideIcons::drawIcon (g, LucideIcons::IconType::Sparkles, { 10.0f, 9.0f, 15.0f, 15.0f }, colourOf (Role::aiAccent), 1.6f, false);

    // The message area starts 56 px down, with 20 px margins on the left, right and bottom.
    const auto area = getLocalBounds().withTrimmedTop (56).withTrimmedLeft (20).withTrimmedRight (20).withTrimmedBottom (20);
    // When answers exist, nothing is drawn here; the cards in the viewport fill the area.
    if (isLoading)
    {
        g.setColour (colourOf (Role::aiAccent));
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawFittedText (statusText, area, juce::Justification::centred, 3);
    }
    else if (errorText.isNotEmpty())
    {
        g.setColour (colourOf (Role::aiError));
        g.setFont (juce::Font (12.5f));
        g.drawText (errorText, area, juce::Justification::centred, true);
    }
    else if (recommendations.empty())
    {
        g.setColour (colourOf (Role::textSecondary));
        g.setFont (juce::Font (12.5f));
        g.drawFittedText (LanguageManager::choose ("Haz clic en 'Generar Recomendaciones' para obtener mezclas sugeridas por IA.",
                                                   "Click 'Generate Recommendations' to get AI suggested transitions."),
                          area, juce::Justification::centred, 3);
    }
}
