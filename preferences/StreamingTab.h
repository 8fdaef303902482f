#pragma once

#include "common/OnlineKeyActions.h"
#include "preferences/SettingsPage.h"
#include "preferences/WrappedText.h"

// Tab 5: the optional YouTube Data API key, a status line and a card that
// explains the video mode. The key is stored by Apply; Clear Key removes the
// stored key at once. The status line follows what the editor holds, but only
// when the tab is shown, the language changes or the key is cleared.
class StreamingTab : public SettingsPage
{
public:
    explicit StreamingTab (OnlineKeyActions keys);

    void layoutFor (int width) override;
    void updateTexts() override;
    void refresh() override;
    juce::String apply() override;
    void paint (juce::Graphics&) override;

    struct TestAccess;

private:
    void clearKey();

    OnlineKeyActions keys;

    juce::Label sectionTitle;
    WrappedText description { 10.5f, DjPalette::Role::prefsCaption };
    juce::Label keyCaption;
    juce::TextEditor youtubeKeyEditor;
    juce::Label youtubeStatusLabel;
    WrappedText videoModeText { 10.0f, DjPalette::Role::prefsMuted };
    DjButton clearKeyButton { "clearYouTubeKey" };
    juce::Rectangle<int> videoInfoBox;
};
