// Tempo and key results (the background analysis and the decks' own) merged
// into the library's lists, with the table and the queue refreshed at most
// every 500 ms.
#include "library/LibraryComponent.h"

#include "library/LibraryCache.h"

void LibraryComponent::updateTrackAnalysis (const juce::File& file, double bpm, const juce::String& key)
{
    const bool hasKey = key.isNotEmpty() && key != "--";
    if (bpm <= 0.0 && ! hasKey)
        return;

    cache.updateAnalysis (file, bpm, key);

    bool held = trackList.updateAnalysis (file, bpm, key);

    for (auto& queued : automixQueue)
    {
        if (queued.file == file)
        {
            if (bpm > 0.0)
                queued.bpm = bpm;
            if (hasKey)
                queued.key = key;
            held = true;
            break;
        }
    }

    if (! held)
        return;

    analysisDirty = true;
    if (! isTimerRunning())
        startTimer (500);
}

void LibraryComponent::setTrackBpm (const juce::File& file, double bpm)
{
    if (bpm > 0.0)
        updateTrackAnalysis (file, bpm, {});
}

void LibraryComponent::setTrackKey (const juce::File& file, const juce::String& key)
{
    if (key.isNotEmpty() && key != "--")
        updateTrackAnalysis (file, 0.0, key);
}

void LibraryComponent::timerCallback()
{
    if (! analysisDirty)
    {
        stopTimer();
        return;
    }
    analysisDirty = false;
    frameDriver->wake();
    refreshTable();
    // The queue's rows show the tempo too (their badge).
    refreshQueueView();
}
