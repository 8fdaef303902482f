#pragma once

#include "common/AIRecommendation.h"
#include "ui/DjButton.h"

#include <functional>

// One card of the AI match view: the recommended track, its badges and one
// button that loads the local file on the given deck or searches YouTube.
class RecommendationCardComponent : public juce::Component
{
public:
    RecommendationCardComponent (const AIRecommendation& recommendation, int deck,
                                 std::function<void (const juce::File&, int deck)> onLoadTrack,
                                 std::function<void (const juce::String& query, int deck)> onSearchYouTube);

    void paint (juce::Graphics&) override;
    void resized() override;

    struct TestAccess;

private:
    void actionClicked();

    AIRecommendation recommendation;
    int deckIndex = 0;
    std::function<void (const juce::File&, int deck)> onLoadTrack;
    std::function<void (const juce::String& query, int deck)> onSearchYouTube;
    DjButton actionButton { "aiCardAction" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecommendationCardComponent)
};
