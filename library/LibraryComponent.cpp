#include "library/LibraryComponent.h"

#include "ui/DjPalette.h"

using Role = DjPalette::Role;

LibraryComponent::LibraryComponent (juce::AudioFormatManager& formats) : formatManager (formats) {}
LibraryComponent::~LibraryComponent() = default;

std::vector<TrackItem> LibraryComponent::getAllLocalTracks() const   { return {}; }
void LibraryComponent::reloadDownloadsFolder()                        {}
void LibraryComponent::setTrackBpm (const juce::File&, double)        {}
void LibraryComponent::setTrackKey (const juce::File&, const juce::String&) {}
void LibraryComponent::browserRotate (int)                            {}
void LibraryComponent::browserPush()                                  {}
void LibraryComponent::loadSelectedToDeck (int)                       {}
void LibraryComponent::setAIMatchContext (const CurrentTrackContext&) {}
void LibraryComponent::setAutomixQueue (const std::vector<TrackItem>&) {}
void LibraryComponent::setAutomixCurrentIndex (int)                   {}
void LibraryComponent::setAutomixRunning (bool)                       {}
void LibraryComponent::setAutomixStatus (const juce::String&)         {}
void LibraryComponent::setSmartAutomixBusy (bool)                     {}
void LibraryComponent::clearAutomixQueue()                            {}

void LibraryComponent::paint (juce::Graphics& g)
{
    g.fillAll (DjPalette::get (Role::barBackground));
    g.setColour (DjPalette::get (Role::barEdge));
    g.fillRect (0, 0, getWidth(), 1);
}
