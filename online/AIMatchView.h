#pragma once

#include "common/AIRecommendation.h"
#include "common/CurrentTrackContext.h"
#include "common/LanguageManager.h"
#include "online/RecommendationCardComponent.h"
#include "ui/DjButton.h"

#include <functional>
#include <memory>
#include <vector>

// The library panel's "AI Match" tab: the track that dominates the mix, a
// button that asks the AI service for tracks audiences play with it, and
// the answers as cards (load a local match on the other deck, or search
// YouTube for it). Texts in Spanish and English only. Message thread.
class AIMatchView : public juce::Component,
                    private LanguageManager::Listener
{
public:
    AIMatchView();
    ~AIMatchView() override;

    std::function<void (const juce::File&, int deck)> onLoadTrack;
    std::function<void (const juce::String& query, int deck)> onSearchYouTube;
    std::function<void()> onConfigureAI;

    // The now-playing record (every 0.5 s from the main component). A new
    // YouTube video warms the YouTube service's audience cache once, so that
    // a later request finds it ready. Never touches the shown cards.
    void setCurrentTrack (const CurrentTrackContext& context);
    // The local library's files, used when the next answer arrives.
    void setLibraryFiles (const juce::Array<juce::File>& files);
    // The Generate button's action.
    void refreshRecommendations();

    void paint (juce::Graphics&) override;
    void resized() override;

    // The stack of cards inside the viewport.
    class CardListContainer : public juce::Component
    {
    public:
        void resized() override;
        std::vector<std::unique_ptr<RecommendationCardComponent>> cards;
    };

    struct TestAccess;

private:
    void languageChanged() override;
    void updateTexts();
    void rebuildCards();
    void deleteCards();
    void applyResult (const std::vector<AIRecommendation>& list, const juce::String& error);
    juce::String headerText() const;

    CurrentTrackContext currentContext;
    juce::Array<juce::File> libraryFiles;
    std::vector<AIRecommendation> recommendations;
    bool lessKnownTrack = false;
    juce::String lastPrefetchedVideoId;
    bool isLoading = false;
    juce::String statusText;
    juce::String errorText;
    DjButton generateButton { "aiGenerate" };
    DjButton configureButton { "aiConfigure" };
    std::unique_ptr<CardListContainer> cardList;
    juce::Viewport viewport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AIMatchView)
};
