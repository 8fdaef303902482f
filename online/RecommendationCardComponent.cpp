/*
 * Draws one AI recommendation as a card with a single action button. The constructor picks the
 * button from inLibrary. A library track is loaded into the card's deck through the load callback;
 * otherwise an artist-and-title query goes to the search callback, both with the deck index. paint
 * lays out the tile, title, badge row and reason to the left of the area that resized gives the
 * button, reading only the stored recommendation.
 */
#include "online/RecommendationCardComponent.h"
#include "common/LanguageManager.h"
#include "ui/DjPalette.h"
#include "ui/LucideIcons.h"

#include <cstdio>

namespace
{
    using Role = DjPalette::Role;
    juce::Colour colourOf (Role role) { return DjPalette::get (role); }

    // Up to six significant digits, no trailing zeros: 126, 126.5.
    juce::String tempoText (double bpm)
    {
        // %g gives at most six significant digits without trailing zeros: 126.0 prints 126, 126.50
        // prints 126.5 and 126.1234 prints 126.123.
        char text[32];
        std::snprintf (text, sizeof (text), "%g", bpm);
        return text;
    }

    // Widths are fixed per kind of badge, not measured from the text; drawText shortens text that
    // does not fit.
    struct Badge
    {
        juce::String text;
        int width;
        juce::Colour fill, textColour;
    };
}

RecommendationCardComponent::RecommendationCardComponent (const AIRecommendation& rec, int deck,
                                                          std::function<void (const juce::File&, int)> load,
                                                          std::function<void (const juce::String&, int)> search)
    : recommendation (rec), deckIndex (deck), onLoadTrack (std::move (load)), onSearchYouTube (std::move (search))
{
    actionButton.setFontSize (11.0f);
    actionButton.setCornerRadius (6.0f);
    if (recommendation.inLibrary)
    {
        // Decks are counted from zero, so deck 0 reads as deck 1 on the button.
        actionButton.setText (LanguageManager::choose ("Cargar Deck ", "Load Deck ") + juce::String (deckIndex + 1));
        actionButton.setIcon (LucideIcons::IconType::Music, 11.0f);
        actionButton.setColours (colourOf (Role::aiLocalAction), juce::Colours::white, juce::Colours::white, colourOf (Role::aiLocalActionEdge));
    }
    else
    {
        actionButton.setText (LanguageManager::choose ("Buscar en YouTube", "Search YouTube"));
        actionButton.setIcon (LucideIcons::IconType::Monitor, 11.0f);
        actionButton.setColours (colourOf (Role::aiSearchAction), juce::Colours::white, juce::Colours::white, colourOf (Role::aiSearchActionEdge));
    }
    // Captures this; the button is a member, so it cannot outlive the card.
    actionButton.onClick = [this] { actionClicked(); };
    addAndMakeVisible (actionButton);
}

void RecommendationCardComponent::actionClicked()
{
    // Either callback may be empty, and a click then does nothing.
    if (recommendation.inLibrary)
    {
        // The file may have gone since the answer was matched.
        if (onLoadTrack && recommendation.libraryFile.existsAsFile())
            onLoadTrack (recommendation.libraryFile, deckIndex);
    }
    else if (onSearchYouTube)
        onSearchYouTube (recommendation.artist + " " + recommendation.title, deckIndex);
}

void RecommendationCardComponent::resized()
{
    // At most 140 px wide, or 24 px narrower than the card when the card is small: a 100 px card
    // gives a 76 px button.
    const int width = juce::jmin (140, getWidth() - 24);
    // Centred as if 28 px tall, then raised 1 px for the 30 px button: a 60 px card gives y = 15.
    const int y = juce::jmax (0, (getHeight() - 28) / 2) - 1;
    // The right edge sits 12 px inside the component.
    actionButton.setBounds (getWidth() - 12 - width, y, width, 30);
}

void RecommendationCardComponent::paint (juce::Graphics& g)
{
    const bool local = recommendation.inLibrary;
    const auto card = getLocalBounds().toFloat().reduced (4.0f, 3.0f);
    g.setColour (colourOf (Role::aiCardFace));
    g.fillRoundedRectangle (card, 6.0f);
    g.setColour (local ? colourOf (Role::aiLocalAction).withAlpha (0.35f) : colourOf (Role::aiCardEdge));
    g.drawRoundedRectangle (card, 6.0f, 1.0f);

    const juce::Rectangle<float> tile (card.getX() + 10.0f, card.getY() + 8.0f, 36.0f, 36.0f);
    g.setColour (colourOf (Role::aiCardTile));
    g.fillRoundedRectangle (tile, 4.0f);
    LucideIcons::drawIcon (g, local ? LucideIcons::IconType::Disc : LucideIcons::IconType::Sparkles,
                           tile.reduced (8.0f).withHeight (20.0f), local ? colourOf (Role::aiLocalAction) : colourOf (Role::aiCardIcon),
                           1.8f, false);

    const float textX = tile.getRight() + 12.0f;
    // Text stops 150 px short of the card's right edge, left of the button (at most 140 px wide,
    // 12 px from the component edge), and is never negative on a narrow card.
    const float textWidth = juce::jmax (0.0f, card.getRight() - 150.0f - textX);
    auto title = recommendation.title;
    if (recommendation.artist.isNotEmpty())
        title << juce::String::fromUTF8 (" \xe2\x80\x94 ") << recommendation.artist;
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    const juce::Rectangle<float> titleRow (textX, card.getY() + 8.0f, textWidth, 18.0f);
    // Drawn on one line and shortened with an ellipsis when too long.
    g.drawText (title, titleRow, juce::Justification::centredLeft, true);

    std::vector<Badge> badges;
    // Badge order is tempo, key, genre, LOCAL, then one for the match type; an absent value adds
    // no badge.
    if (recommendation.bpm > 0.0)
        badges.push_back ({ tempoText (recommendation.bpm) + " BPM", 58, colourOf (Role::aiBadgeTempoFace), colourOf (Role::aiBadgeTempoText) });
    if (recommendation.key.isNotEmpty())
        badges.push_back ({ recommendation.key, 38, colourOf (Role::aiBadgeKeyFace).withAlpha (0.4f), colourOf (Role::aiBadgeKeyText) });
    if (recommendation.genre.isNotEmpty())
        badges.push_back ({ recommendation.genre, 75, colourOf (Role::aiBadgeGenreFace).withAlpha (0.35f), colourOf (Role::aiAccent) });
    if (local)
        badges.push_back ({ "LOCAL", 48, colourOf (Role::aiBadgeLocalFace).withAlpha (0.4f), colourOf (Role::aiBadgeLocalText) });
    const auto type = recommendation.matchType.toLowerCase().trim();
    // Compared after lower-casing and trimming, so " Crowd" matches; any other or empty type gets
    // the genre badge.
    if (type == "crowd")
        badges.push_back ({ "CROWD", 52, colourOf (Role::aiBadgeCrowdFace).withAlpha (0.45f), colourOf (Role::aiBadgeCrowdText) });
    else if (type == "harmonic")
        badges.push_back ({ LanguageManager::choose ("ARMONÍA", "HARMONY"), 62, colourOf (Role::aiBadgeKeyFace).withAlpha (0.4f), colourOf (Role::aiBadgeKeyText) });
    else
        badges.push_back ({ LanguageManager::choose ("GÉNERO", "GENRE"), 56, colourOf (Role::aiBadgeGenreFace).withAlpha (0.35f), colourOf (Role::aiAccent) });

    float x = textX;
    const float badgeY = titleRow.getBottom() + 2.0f;
    g.setFont (juce::Font (9.5f, juce::Font::bold));
    // Each badge is placed 6 px after the previous one.
    for (const auto& b : badges)
    {
        const juce::Rectangle<float> r (x, badgeY, (float) b.width, 15.0f);
        g.setColour (b.fill);
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (b.textColour);
        g.drawText (b.text, r, juce::Justification::centred, true);
        x = r.getRight() + 6.0f;
    }

    if (recommendation.reason.isNotEmpty())
    {
        // The reason starts right under the 15 px badge row and takes the rest of the card's
        // height, drawn on one line with an ellipsis.
        const float top = badgeY + 15.0f;
        g.setColour (colourOf (Role::textSecondary));
        g.setFont (juce::Font (10.5f, juce::Font::italic));
        g.drawText (recommendation.reason, juce::Rectangle<float> (textX, top, textWidth, juce::jmax (0.0f, card.getBottom() - top)),
                    juce::Justification::centredLeft, true);
    }
}
