// The automix queue column: what the main component is told when the user
// builds and edits the queue, and what it reports back (the queue it plays,
// the entry on air, whether automix runs, its status, a pending AI request).
#include "library/LibraryComponent.h"

#include "common/DragDescription.h"
#include "common/TrackSources.h"
#include "engine/analysis/BeatAnalysis.h"
#include "engine/analysis/KeyAnalysis.h"
#include "engine/formats/AudioFileOpener.h"
#include "library/AutomixQueueView.h"
#include "library/LibraryCacheEntry.h"
#include "platform/RegularFileHandle.h"
#include "ui/DjPalette.h"

using Role = DjPalette::Role;

namespace
{
    // Gives the value of the first key, in the order given, whose value is not empty, or an empty
    // string when none has one; e.g. keys { "bpm", "TBPM", "tempo" } on a file tagged only with
    // TBPM return the TBPM value.
    juce::String firstTag (const juce::StringPairArray& values, std::initializer_list<const char*> keys)
    {
        for (auto* key : keys)
        {
            const auto value = values.getValue (key, {});
            if (value.isNotEmpty())
                return value;
        }
        return {};
    }

    // An unknown duration (0 or below) passes, so a track is never refused for lacking one;
    // otherwise it needs at least minQueueSeconds, e.g. a 45 s jingle is refused and a 60 s track
    // is queued.
    bool longEnoughToQueue (const TrackItem& track)
    {
        return track.durationSeconds <= 0.0 || track.durationSeconds >= LibraryComponent::minQueueSeconds;
    }
}

//==============================================================================
// Calls from the main component.
void LibraryComponent::setAutomixQueue (const std::vector<TrackItem>& queue)
{
    // Replaces the whole queue with the main component's one. addToQueue then decides the clear
    // button and texts again, and calls no onQueueChanged, so the main component's queue is not
    // sent back to it.
    automixQueue.clear();
    onAirEntryRemoved = false;
    clearQueueButton.setVisible (false);
    addToQueue (queue);
}

// Keeps onAirEntryRemoved only while the main component repeats the index this side already
// derived; any other index means a new entry is on air.
void LibraryComponent::setAutomixCurrentIndex (int index)
{
    // The main component re-derives the index after every edit; when it
    // confirms the one derived here after the entry on air was removed, that
    // entry is still gone and nothing is on air.
    if (index != automixCurrentIndex)
        onAirEntryRemoved = false;
    automixCurrentIndex = index;
    refreshQueueView();
    repaint();
}

// While automix runs the queue cannot be cleared; once stopped, the clear button shows only in the
// local view and only for a non-empty queue. The header is reset only for an empty queue, so a
// status text from setAutomixStatus stays on a non-empty one.
void LibraryComponent::setAutomixRunning (bool running)
{
    automixRunning = running;
    styleStartButton();
    if (running)
    {
        clearQueueButton.setVisible (false);
    }
    else
    {
        clearQueueButton.setVisible (currentViewMode == localLibrary && ! automixQueue.empty());
        if (automixQueue.empty())
            updateQueueHeaderText();
    }
    layoutLocalView();
    refreshQueueView();
    repaint();
}

// The status text takes the header's place until the next edit of the queue calls
// updateQueueHeaderText; the tooltip shows it whole when the label is too narrow.
void LibraryComponent::setAutomixStatus (const juce::String& text)
{
    queueHeaderLabel.setText (text, juce::dontSendNotification);
    queueHeaderLabel.setTooltip (text);
}

// Both buttons are disabled while a smart request is pending; smartButtonClicked also checks the
// flag, so a click that still gets through is ignored.
void LibraryComponent::setSmartAutomixBusy (bool busy)
{
    smartAutomixBusy = busy;
    startAutomixButton.setEnabled (! busy);
    smartAutomixButton.setEnabled (! busy);
    updateTexts();
    repaint();
}

// Empties the queue and forgets the entry on air without calling onQueueChanged or onStopAutomix:
// the caller (the main component, or the clear button) is expected to own that side.
void LibraryComponent::clearAutomixQueue()
{
    automixQueue.clear();
    automixCurrentIndex = -1;
    onAirEntryRemoved = false;
    clearQueueButton.setVisible (false);
    styleStartButton();
    updateQueueHeaderText();
    queueHeaderLabel.setTooltip ({});
    layoutLocalView();
    refreshQueueView();
    repaint();
}

// Clearing is refused while automix runs, even if the button was still visible.
void LibraryComponent::clearQueueButtonClicked()
{
    if (automixRunning)
        return;
    clearAutomixQueue();
}

//==============================================================================
// Edits of the queue.
void LibraryComponent::addToQueue (const std::vector<TrackItem>& tracks)
{
    // Appends in the given order with no check for tracks already queued, so the same file can be
    // queued twice.
    automixQueue.insert (automixQueue.end(), tracks.begin(), tracks.end());
    clearQueueButton.setVisible (currentViewMode == localLibrary && ! automixRunning);
    styleStartButton();
    updateQueueHeaderText();
    layoutLocalView();
    refreshQueueView();
    repaint();
}

// An out-of-range index is ignored. Example: five entries with index 2 on air; removing 0 makes
// the on-air index 1, removing 4 leaves it 2, and removing 2 sets it to 1 with onAirEntryRemoved,
// so the entry now at 2 (formerly 3) is still the one to come.
void LibraryComponent::removeFromQueue (int index)
{
    if (index < 0 || index >= (int) automixQueue.size())
        return;

    automixQueue.erase (automixQueue.begin() + index);

    // The entry on air keeps its place in the order: an entry removed above it
    // moves it up one. When the entry on air itself goes, the one that
    // followed it is still the one to come next.
    if (automixCurrentIndex >= 0)
    {
        if (index < automixCurrentIndex)
            --automixCurrentIndex;
        else if (index == automixCurrentIndex)
        {
            --automixCurrentIndex;
            onAirEntryRemoved = true;
        }
    }

    if (onQueueChanged)
        onQueueChanged (automixQueue);

    clearQueueButton.setVisible (currentViewMode == localLibrary && ! automixQueue.empty() && ! automixRunning);
    // An emptied queue stops automix: the running state is dropped here first, then the main
    // component is told through onStopAutomix.
    if (automixQueue.empty())
    {
        automixCurrentIndex = -1;
        onAirEntryRemoved = false;
        updateQueueHeaderText();
        setAutomixRunning (false);
        if (onStopAutomix)
            onStopAutomix();
    }
    else
    {
        updateQueueHeaderText();
    }
    styleStartButton();
    layoutLocalView();
    refreshQueueView();
    repaint();
}

// Out-of-range or equal positions are ignored. n is the size before and after the move, as a move
// never changes it.
void LibraryComponent::moveQueueItem (int from, int to)
{
    const int n = (int) automixQueue.size();
    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return;

    auto moved = std::move (automixQueue[(size_t) from]);
    automixQueue.erase (automixQueue.begin() + from);
    automixQueue.insert (automixQueue.begin() + to, std::move (moved));

    // The index follows the entry on air; once that entry was removed, it
    // follows the entry to come next (and stays just before it).
    int followed = onAirEntryRemoved ? automixCurrentIndex + 1 : automixCurrentIndex;
    // Example without a removal: on air at 3, moving 1 to 4 turns [a,b,c,D,e] into [a,c,D,e,b], so
    // the index becomes 2. With onAirEntryRemoved and index 1, the followed entry is 2; moving 0
    // to 4 puts it at 1, and the index becomes 0. When the removed on-air entry was the last,
    // followed equals n and the index stays as it is.
    if (followed >= 0 && followed < n)
    {
        if (from == followed)
            followed = to;
        else if (from < followed && to >= followed)
            --followed;
        else if (from > followed && to <= followed)
            ++followed;
        automixCurrentIndex = onAirEntryRemoved ? followed - 1 : followed;
    }

    if (onQueueChanged)
        onQueueChanged (automixQueue);
    refreshQueueView();
    repaint();
}

// Returns true for a file already in the library or a regular file (whether or not it was long
// enough to be collected), false for anything else. A library track is copied with its stored
// values; a new file starts from placeholder values that tags and detection may replace.
bool LibraryComponent::addDroppedFileToCollection (const juce::File& file, std::vector<TrackItem>& collected)
{
    const int known = trackList.indexOf (file);
    if (known >= 0)
    {
        const auto& track = trackList[known];
        if (longEnoughToQueue (track))
            collected.push_back (track);
        return true;
    }

    // Only a regular file is opened: a FIFO dropped here would block the
    // message thread for ever.
    if (! RegularFileHandle::isRegularFile (file))
        return false;

    TrackItem track;
    track.id = juce::String (juce::Random::getSystemRandom().nextInt64());
    track.file = file;
    track.title = file.getFileNameWithoutExtension().replaceCharacter ('_', ' ');
    track.artist = "Artista Local";
    track.album = "Local Audio";
    track.bpm = 124.0;
    track.key = "8A / Am";
    track.durationSeconds = 180.0;
    track.source = TrackSources::allTracks;

    juce::String whyNot;
    if (auto reader = AudioFileOpener::open (formatManager, file, whyNot))
    {
        // A reader with a sample rate of 0 gives a duration of 0, which longEnoughToQueue treats
        // as unknown. Example: 2,646,000 samples at 44,100 Hz give exactly 60 s and are queued.
        track.durationSeconds = reader->sampleRate > 0.0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;

        const auto& tags = reader->metadataValues;
        // Only non-empty tags replace the file-name title and the placeholder artist and album.
        for (auto [key, field] : { std::pair<const char*, juce::String*> { "title", &track.title },
                                   std::pair<const char*, juce::String*> { "artist", &track.artist },
                                   std::pair<const char*, juce::String*> { "album", &track.album } })
        {
            const auto value = tags.getValue (key, {});
            if (value.isNotEmpty())
                *field = value;
        }

        // A tempo tag wins over detection, which reads the audio only when no tag exists. A tag
        // that checkedBpm does not accept as above 0 (e.g. text that getDoubleValue turns into 0)
        // leaves the placeholder 124.
        double tempo = 0.0;
        const auto tempoTag = firstTag (tags, { "bpm", "TBPM", "tempo" });
        if (tempoTag.isNotEmpty())
            tempo = tempoTag.getDoubleValue();
        else if (const auto beats = detectBpm (reader.get()); beats.measured && beats.bpm > 0.0)
            tempo = beats.bpm;
        if (LibraryCacheEntry::checkedBpm (tempo) > 0.0)
            track.bpm = tempo;

        // A key tag that names no key leaves the key unknown.
        const auto keyTag = firstTag (tags, { "initialkey", "TKEY", "key" });
        if (keyTag.isNotEmpty())
            track.key = LibraryCacheEntry::checkedKey (formatKeyDisplay (keyTag));
    }

    if (longEnoughToQueue (track))
        collected.push_back (track);
    return true;
}

// Reads the one-path-a-line text that describeSelectedRows builds; lines are trimmed, collected in
// order, and queued with one addToQueue call, so the column is refreshed once per drop.
void LibraryComponent::addToQueueFromDescription (const juce::String& description)
{
    std::vector<TrackItem> collected;
    for (auto line : juce::StringArray::fromTokens (description, "\n", {}))
    {
        line = line.trim();
        // Only absolute paths name files; other lines (and "yt:" texts) are not queued.
        if (line.isEmpty() || ! juce::File::isAbsolutePath (line))
            continue;
        addDroppedFileToCollection (juce::File (line), collected);
    }

    if (! collected.empty())
        addToQueue (collected);
}

//==============================================================================
// The column's look.
void LibraryComponent::styleStartButton()
{
    // Three looks: a stop button while automix runs, a highlighted start button for a non-empty
    // queue, and a dim one for an empty queue.
    startAutomixButton.setFontSize (11.0f);
    startAutomixButton.setCornerRadius (5.0f);
    if (automixRunning)
    {
        startAutomixButton.setText (LanguageManager::choose ("Detener Automix", "Stop Automix", "Parar Automix"));
        startAutomixButton.setIcon (LucideIcons::IconType::Pause, 12.0f);
        startAutomixButton.setColours (DjPalette::get (Role::libraryYouTubeTab).withAlpha (0.2f), DjPalette::get (Role::queueStopText),
                                       DjPalette::get (Role::queueStopText), DjPalette::get (Role::libraryYouTubeTab).withAlpha (0.4f));
        return;
    }

    startAutomixButton.setText (LanguageManager::choose ("Comenzar Automix", "Start Automix", "Iniciar Automix"));
    startAutomixButton.setIcon (LucideIcons::IconType::Sparkles, 12.0f);
    if (! automixQueue.empty())
        startAutomixButton.setColours (DjPalette::get (Role::queueStartFace).withAlpha (0.25f), DjPalette::get (Role::queueStartText),
                                       DjPalette::get (Role::queueStartText), DjPalette::get (Role::queueStartEdge).withAlpha (0.4f));
    else
        startAutomixButton.setColours (DjPalette::get (Role::queueIdleFace), DjPalette::get (Role::textSecondary),
                                       DjPalette::get (Role::textSecondary), DjPalette::get (Role::buttonBorder));
}

// An empty queue shows the plain title; otherwise the count sits between the two localized parts,
// e.g. 12 entries give the English prefix, 12 and " tracks".
void LibraryComponent::updateQueueHeaderText()
{
    if (automixQueue.empty())
    {
        queueHeaderLabel.setText (LanguageManager::choose ("COLA DE REPRODUCCI\xc3\x93N", "PLAYBACK QUEUE", "FILA DE REPRODU\xc3\x87\xc3\x83O"),
                                  juce::dontSendNotification);
        return;
    }

    const auto n = juce::String ((int) automixQueue.size());
    queueHeaderLabel.setText (LanguageManager::choose ("COLA \xc2\xb7 ", "QUEUE \xc2\xb7 ", "FILA \xc2\xb7 ") + n
                                  + LanguageManager::choose (" pistas", " tracks", " faixas"),
                              juce::dontSendNotification);
}

void LibraryComponent::refreshQueueView()
{
    if (queueView != nullptr)
        queueView->refresh();
}

// Only asks the main component to start or stop; the button's look changes when it answers through
// setAutomixRunning. An empty queue starts nothing.
void LibraryComponent::startButtonClicked()
{
    if (automixRunning)
    {
        if (onStopAutomix)
            onStopAutomix();
    }
    else if (! automixQueue.empty() && onStartAutomix)
    {
        onStartAutomix (automixQueue);
    }
}

void LibraryComponent::smartButtonClicked()
{
    if (! smartAutomixBusy && onSmartAutomix)
        onSmartAutomix();
}

//==============================================================================
// The panel as a drop target (the column's header, buttons and margins).
void LibraryComponent::setQueueDropHighlight (bool highlight)
{
    // Drag moves call this on every mouse move; repainting only on a change keeps that cheap.
    if (queueDropHighlight != highlight)
    {
        queueDropHighlight = highlight;
        repaint();
        if (queueView != nullptr)
            queueView->repaint();
    }
}

// Any drag with a non-empty description is accepted; whether its lines name files is decided only
// when it is dropped.
bool LibraryComponent::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().isNotEmpty();
}

void LibraryComponent::itemDragEnter (const SourceDetails& details) { setQueueDropHighlight (queueArea.contains (details.localPosition)); }
void LibraryComponent::itemDragMove (const SourceDetails& details)  { setQueueDropHighlight (queueArea.contains (details.localPosition)); }
void LibraryComponent::itemDragExit (const SourceDetails&)          { setQueueDropHighlight (false); }

void LibraryComponent::itemDropped (const SourceDetails& details)
{
    setQueueDropHighlight (false);
    // A drop counts for the queue inside queueArea or anywhere in the panel's right 250 px (e.g. x
    // from 950 in a 1200 px wide panel); elsewhere it is ignored.
    if (queueArea.contains (details.localPosition) || details.localPosition.x >= getWidth() - 250)
        addToQueueFromDescription (details.description.toString());
    repaint();
}
