#pragma once

#include "ui/DjButton.h"
#include "ui/DjPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

// One tab of the preferences window. Every tab follows the same contract, so
// the window treats them alike: it shows one page at a time in its scrolling
// area, lays it out for the area's width, relabels it on a language change,
// refreshes it each time it is shown and collects Apply from every page.
// A page whose content is missing is an EmptyPage; giving a tab its page is
// one line in SettingsModalComponent's constructor. Message thread only.
class SettingsPage : public juce::Component
{
public:
    SettingsPage();

    // Places the controls for a content width (controls start at x 20 and use
    // width - 40, at least 0).
    virtual void layoutFor (int width) = 0;
    // Every text in the current language.
    virtual void updateTexts() {}
    // Each time the tab is shown (and after a language change): status lines
    // and fields that follow their owners.
    virtual void refresh() {}
    // The settings that wait for Apply; an empty text when they took, else a
    // one-line reason the window shows instead of closing.
    virtual juce::String apply() { return {}; }
    // True after apply() when part of it finishes later (a device that is
    // opened again in steps); the page then reports the outcome through
    // onApplyFinished, in the same form apply() would have returned it.
    virtual bool applyIsPending() const { return false; }
    std::function<void (const juce::String& reason)> onApplyFinished;
    // The height the page needs; by default the lowest bottom edge of its
    // visible controls and painted cards plus 12, at least 20.
    virtual int neededHeight() const;
    // The page fills the window's area instead of scrolling (a painted card).
    virtual bool fillsViewport() const { return false; }

protected:
    static constexpr int margin = 20;
    static int usableWidth (int width) { return juce::jmax (0, width - 2 * margin); }

    // Adds the control to the page and keeps it visible with the page.
    template <typename... C>
    void addControls (C&... controls) { (addAndMakeVisible (controls), ...); }

    static void styleLabel (juce::Label& label, float size, bool bold, DjPalette::Role colour);
    static void styleToggle (juce::ToggleButton& toggle);
    static void styleCombo (juce::ComboBox& combo);
    // A single-line key editor that shows "*" for every character.
    static void styleKeyEditor (juce::TextEditor& editor);
    static void setPlaceholder (juce::TextEditor& editor, const juce::String& text);
    // The red Clear Key button with its bin icon.
    static void styleClearKeyButton (DjButton& button);
    // Replaces the items keeping the selected id, without notification.
    static void setItems (juce::ComboBox& combo, const juce::StringArray& items);

    // A card behind a text, in page coordinates.
    void paintCard (juce::Graphics& g, juce::Rectangle<int> box) const;
    // Painted rectangles that count for neededHeight.
    juce::Array<juce::Rectangle<int>> paintedBoxes;
};

// A tab whose page has not been built yet: no controls.
class EmptyPage : public SettingsPage
{
public:
    void layoutFor (int) override {}
};
