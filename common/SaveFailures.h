#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Where a save that failed is told, whichever thread it ran on: a line in
// the log at once, and the text (already in the current language, naming
// what, where and why: KeptFileWriter::failureText) handed to the one
// listener the main window sets, on the message thread. The same text
// again within five minutes is logged but not handed to the listener again;
// the last failure from before a listener was set is handed to it when it is.
class SaveFailures
{
public:
    static void report (const juce::String& text);

    // The main window's listener; nullptr to stop listening. Message thread.
    static void setListener (std::function<void (const juce::String&)> listener);

    // How many reports so far, and the last one's text (tests, the Apply of
    // the preferences).
    static int count();
    static juce::String last();
};
