#include "online/RecommendationCardComponent.h"
#include "common/LanguageManager.h"
#include "ui/LucideIcons.h"

#include <cstdio>

namespace
{
    juce::Colour rgb (int r, int g, int b) { return juce::Colour ((juce::uint8) r, (juce::uint8) g, (juce::uint8) b); }

    // Up to six significant digits, no trailing zeros: 126, 126.5.
    juce::String tempoText (double bpm)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%g", bpm);
        return text;
    }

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
        actionButton.setText (LanguageManager::choose ("Cargar Deck ", "Load Deck ") + juce::String (deckIndex + 1));
        actionButton.setIcon (LucideIcons::IconType::Music, 11.0f);
        actionButton.setColours (rgb (16, 185, 129), juce::Colours::white, juce::Colours::white, rgb (5, 150, 105));
    }
    else
    {
        actionButton.setText (LanguageManager::choose ("Buscar en YouTube", "Search YouTube"));
        actionButton.setIcon (LucideIcons::IconType::Monitor, 11.0f);
        actionButton.setColours (rgb (220, 38, 38), juce::Colours::white, juce::Colours::white, rgb (185, 28, 28));
    }
    actionButton.onClick = [this] { actionClicked(); };
    addAndMakeVisible (actionButton);
}

void RecommendationCardComponent::actionClicked()
{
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
    const int width = juce::jmin (140, getWidth() - 24);
    const int y = juce::jmax (0, (getHeight() - 28) / 2) - 1;
    actionButton.setBounds (getWidth() - 12 - width, y, width, 30);
}

void RecommendationCardComponent::paint (juce::Graphics& g)
{
    const bool local = recommendation.inLibrary;
    const auto card = getLocalBounds().toFloat().reduced (4.0f, 3.0f);
    g.setColour (rgb (18, 20, 26));
    g.fillRoundedRectangle (card, 6.0f);
    g.setColour (local ? rgb (16, 185, 129).withAlpha (0.35f) : rgb (38, 43, 56));
    g.drawRoundedRectangle (card, 6.0f, 1.0f);

    const juce::Rectangle<float> tile (card.getX() + 10.0f, card.getY() + 8.0f, 36.0f, 36.0f);
    g.setColour (rgb (28, 32, 44));
    g.fillRoundedRectangle (tile, 4.0f);
    LucideIcons::drawIcon (g, local ? LucideIcons::IconType::Disc : LucideIcons::IconType::Sparkles,
                           tile.reduced (8.0f).withHeight (20.0f), local ? rgb (16, 185, 129) : rgb (147, 51, 234),
                           1.8f, false);

    const float textX = tile.getRight() + 12.0f;
    const float textWidth = juce::jmax (0.0f, card.getRight() - 150.0f - textX);
    auto title = recommendation.title;
    if (recommendation.artist.isNotEmpty())
        title << juce::String::fromUTF8 (" \xe2\x80\x94 ") << recommendation.artist;
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    const juce::Rectangle<float> titleRow (textX, card.getY() + 8.0f, textWidth, 18.0f);
    g.drawText (title, titleRow, juce::Justification::centredLeft, true);

    std::vector<Badge> badges;
    if (recommendation.bpm > 0.0)
        badges.push_back ({ tempoText (recommendation.bpm) + " BPM", 58, rgb (30, 41, 59), rgb (148, 163, 184) });
    if (recommendation.key.isNotEmpty())
        badges.push_back ({ recommendation.key, 38, rgb (30, 58, 138).withAlpha (0.4f), rgb (96, 165, 250) });
    if (recommendation.genre.isNotEmpty())
        badges.push_back ({ recommendation.genre, 75, rgb (55, 48, 163).withAlpha (0.35f), rgb (192, 132, 252) });
    if (local)
        badges.push_back ({ "LOCAL", 48, rgb (6, 78, 59).withAlpha (0.4f), rgb (52, 211, 153) });
    const auto type = recommendation.matchType.toLowerCase().trim();
    if (type == "crowd")
        badges.push_back ({ "CROWD", 52, rgb (120, 53, 15).withAlpha (0.45f), rgb (251, 191, 36) });
    else if (type == "harmonic")
        badges.push_back ({ LanguageManager::choose ("ARMONÍA", "HARMONY"), 62, rgb (30, 58, 138).withAlpha (0.4f), rgb (96, 165, 250) });
    else
        badges.push_back ({ LanguageManager::choose ("GÉNERO", "GENRE"), 56, rgb (55, 48, 163).withAlpha (0.35f), rgb (192, 132, 252) });

    float x = textX;
    const float badgeY = titleRow.getBottom() + 2.0f;
    g.setFont (juce::Font (9.5f, juce::Font::bold));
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
        const float top = badgeY + 15.0f;
        g.setColour (rgb (142, 149, 165));
        g.setFont (juce::Font (10.5f, juce::Font::italic));
        g.drawText (recommendation.reason, juce::Rectangle<float> (textX, top, textWidth, juce::jmax (0.0f, card.getBottom() - top)),
                    juce::Justification::centredLeft, true);
    }
}
