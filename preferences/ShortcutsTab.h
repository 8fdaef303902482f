#pragma once

#include "preferences/SettingsPage.h"

// Tab 4: a painted reference card of the keyboard shortcuts; no controls.
// The card stays put in the window's area (it does not scroll).
class ShortcutsTab : public SettingsPage
{
public:
    ShortcutsTab() = default;

    void layoutFor (int) override {}
    void updateTexts() override { repaint(); }
    bool fillsViewport() const override { return true; }
    void paint (juce::Graphics&) override;

    // What the card lists, group by group (deck 1, deck 2, mixer and
    // global), in the current language: exactly the keys the main window
    // answers to.
    struct Entry { juce::String key, description; };
    static std::vector<Entry> entriesOfGroup (int group);

private:
    static void paintShortcutGroup (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title,
                                    juce::Colour accent, const std::vector<Entry>& entries);
};
