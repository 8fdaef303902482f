#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// How a take ended, shown inside the main window rather than in a dialog:
// the decks, keys and mouse stay in the DJ's hands while it shows (a
// recording is often stopped mid-set). It stays until its OK is clicked or
// the next take ends, or until Return, Space or Escape reach the window
// (which hands its keys here first). It never takes the keyboard focus
// itself; when it shows, keys that sat on a control of the window go to the
// window (the shortcuts), so that nothing under it is pressed, and Tab and
// Shift+Tab lead only to its OK. Message thread.
class RecordingNotice : public juce::Component
{
public:
    RecordingNotice();

    // Shows the title and text (a warning in the attention colour).
    void show (const juce::String& title, const juce::String& text, bool warning);
    void dismiss();
    // A key the window hands it while it shows: Return, Space or Escape
    // dismiss it, Tab and Shift+Tab give its OK the keys; true when used.
    bool dismissOnKey (const juce::KeyPress& key);
    bool keyPressed (const juce::KeyPress& key) override;

    juce::Button& getOkButton() noexcept { return okButton; }

    // Where it stands in its parent: centred near the top of the area.
    void placeIn (juce::Rectangle<int> area);

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getText() const noexcept  { return text; }
    // Title and text as one line, as a screen reader reads them.
    juce::String getDescription() const           { return title + ". " + text; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::String title, text;
    bool isWarning = false;
    juce::TextButton okButton { "OK" };
    juce::Rectangle<int> lastArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordingNotice)
};
