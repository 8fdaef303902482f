#include "common/SaveFailures.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

// A save that keeps failing the same way (the library cache's periodic save
// on a full disk) reaches the window's notice once, not at every attempt;
// another failure is shown at once; every report is counted and logged.
TEST (SaveFailures, TheSameFailureAgainIsNotShownAgainButAnotherIs)
{
    // What other tests' saves left for a listener goes to one that ignores it.
    SaveFailures::setListener ([] (const juce::String&) {});
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());

    juce::StringArray shown;
    SaveFailures::setListener ([&shown] (const juce::String& text) { shown.add (text); });
    const int before = SaveFailures::count();

    for (int i = 0; i < 4; ++i)
        SaveFailures::report ("Could not save the library cache to /x: the disk is full.");
    SaveFailures::report ("Could not save the settings to /y: permission denied.");
    SaveFailures::report ("Could not save the library cache to /x: the disk is full.");
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());

    EXPECT_EQ (SaveFailures::count() - before, 6);
    EXPECT_EQ (shown, juce::StringArray ({ "Could not save the library cache to /x: the disk is full.",
                                           "Could not save the settings to /y: permission denied.",
                                           "Could not save the library cache to /x: the disk is full." }))
        << "the same text in a row is shown once; after another it is shown again";

    // A new listener (a new main window) is told the next failure.
    juce::StringArray shownToSecond;
    SaveFailures::setListener ([&shownToSecond] (const juce::String& text) { shownToSecond.add (text); });
    SaveFailures::report ("Could not save the library cache to /x: the disk is full.");
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_EQ (shownToSecond.size(), 1);
    SaveFailures::setListener (nullptr);
}

// A save that failed before the window listened (the start's own saves) is
// shown once the window listens.
TEST (SaveFailures, AFailureBeforeTheWindowListensIsShownWhenItDoes)
{
    SaveFailures::setListener (nullptr);
    SaveFailures::report ("Could not save the settings to /ro/settings.json: permission denied.");
    juce::StringArray shown;
    SaveFailures::setListener ([&shown] (const juce::String& text) { shown.add (text); });
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_EQ (shown, juce::StringArray ({ "Could not save the settings to /ro/settings.json: permission denied." }));
    SaveFailures::setListener (nullptr);
}
