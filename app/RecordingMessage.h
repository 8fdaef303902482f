#pragma once

#include "app/RecordingNotice.h"
#include "engine/recording/AudioRecorder.h"

// The message that tells the user how a take ended: saved, stopped by a full
// disk (how much was kept and where) or never started. Message thread.
class RecordingMessage
{
public:
    // The title and text for an outcome, in the current language; empty for
    // an outcome with nothing to report.
    static juce::String titleFor (const AudioRecorder::Take& take);
    static juce::String textFor (const AudioRecorder::Take& take);

    // Shows the outcome in the window's notice (nothing for Status::none).
    static void show (const AudioRecorder::Take& take, RecordingNotice& notice);

    // "7.3 s" under a minute, then "12:05" or "1:02:03".
    static juce::String formatDuration (double seconds);
};
