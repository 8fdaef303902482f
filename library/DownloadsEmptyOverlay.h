#pragma once

#include "library/LibraryComponent.h"

// Shown over the table when the downloads folder is selected and shows no
// track: it says why and offers the way to fill it (the YouTube view when
// downloads are kept, else the General settings).
class LibraryComponent::DownloadsEmptyOverlay : public juce::Component
{
public:
    DownloadsEmptyOverlay();

    std::function<void()> onOpenSettings;
    std::function<void()> onGoToYouTube;

    void updateState (bool saveEnabled);

    void paint (juce::Graphics&) override;
    void resized() override;

    struct TestAccess;

private:
    juce::Label titleLabel;
    juce::Label messageLabel;
    DjButton actionButton { "downloadsAction" };
    bool saveEnabled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadsEmptyOverlay)
};
