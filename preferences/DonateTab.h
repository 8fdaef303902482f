#pragma once

#include "common/LanguageManager.h"
#include "ui/DjButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The Donate tab of the preferences: says that contributions are voluntary
// and opens the project's donation page in the browser. It keeps no state.
//
// Its own coordinates are the content area's; it paints the card behind the
// list of what contributions pay for itself.
class DonateTab : public juce::Component,
                  private LanguageManager::Listener
{
public:
    // Opens the donation page (the application hands in the release
    // service's opener); empty: the button does nothing.
    explicit DonateTab (std::function<void()> openDonationPage);
    ~DonateTab() override;

    void updateTexts();
    int getContentHeight() const;
    // Where the card behind the list is painted.
    juce::Rectangle<int> getInfoBoxBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The children that tests check, reached only through this (defined in
    // tests/support/ViewTestAccess.h).
    struct TestAccess;

private:
    void languageChanged() override { updateTexts(); }

    std::function<void()> openDonationPage;

    juce::Label title, invitation;
    DjButton donateButton { "donate" };
    juce::Label note, contributionList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DonateTab)
};
