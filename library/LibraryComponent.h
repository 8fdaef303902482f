#pragma once

#include "common/TrackItem.h"
#include "common/CurrentTrackContext.h"
#include "common/YouTubeSearchResult.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

// The library panel under the decks. The track list, import, automix queue
// and online tabs are not here yet: the panel draws its background and
// accepts the calls the main component makes.
class LibraryComponent : public juce::Component
{
public:
    explicit LibraryComponent (juce::AudioFormatManager& formats);
    ~LibraryComponent() override;

    std::function<void (int deck, const juce::File&)> onLoadTrack;
    std::function<void (int deck, const YouTubeSearchResult&)> onLoadYouTube;
    std::function<void (const std::vector<TrackItem>&)> onStartAutomix;
    std::function<void()> onStopAutomix;
    std::function<void()> onSmartAutomix;
    std::function<void (const std::vector<TrackItem>&)> onQueueChanged;
    std::function<void (int tab)> onOpenSettings;

    std::vector<TrackItem> getAllLocalTracks() const;
    void reloadDownloadsFolder();
    void setTrackBpm (const juce::File& file, double bpm);
    void setTrackKey (const juce::File& file, const juce::String& key);

    void browserRotate (int delta);
    void browserPush();
    void loadSelectedToDeck (int deck);

    void setAIMatchContext (const CurrentTrackContext& context);

    void setAutomixQueue (const std::vector<TrackItem>& queue);
    void setAutomixCurrentIndex (int index);
    void setAutomixRunning (bool running);
    void setAutomixStatus (const juce::String& text);
    void setSmartAutomixBusy (bool busy);
    void clearAutomixQueue();

    void paint (juce::Graphics&) override;

private:
    juce::AudioFormatManager& formatManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryComponent)
};
