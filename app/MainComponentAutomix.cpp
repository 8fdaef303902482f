// Automix and smart automix: MainComponent plays the library's queue through
// the two decks, starting each next track on the idle deck 15 s before the
// playing one ends and moving the crossfader over to it, one 30 Hz tick at a
// time. Everything here runs on the message thread.
#include "app/MainComponent.h"
#include "engine/formats/AudioFileOpener.h"
#include "online/AIService.h"

namespace
{
    constexpr float crossfadeStepPerTick = 0.025f;
    constexpr double advanceBeforeEndSeconds = 15.0;
    constexpr double stoppedAtEndSeconds = 0.1;
    constexpr double shortestAutomixTrackSeconds = 60.0;
    constexpr int localTopCount = 10;
    constexpr int aiCandidateCount = 30;
    constexpr int clearAfterEndMs = 1000;
}

bool MainComponent::deckActive (int deck) const
{
    const auto& view = deck == 0 ? deckA : deckB;
    return view.isPlaying() || view.isVideoPlaying();
}

bool MainComponent::deckBusy (int deck) const
{
    return deckActive (deck) || (deck == 0 ? engine.deck1 : engine.deck2).playing.load();
}

//==============================================================================
void MainComponent::startAutomix (const std::vector<TrackItem>& queue)
{
    if (queue.empty())
        return;

    // A queue that ended a moment ago must not have its successor cleared.
    automixClearCall.stopTimer();

    automixQueue = queue;
    crossfadeActive = false;
    automixActive = true;
    frameDriver->wake();   // automix runs on the frames (also when a smart request answers later)
    for (auto& slot : automixSlots)
        slot = {};
    engine.setTempoBlendEnabled (true);

    const bool busyA = deckBusy (0), busyB = deckBusy (1);
    const bool startedHere = ! busyA && ! busyB;

    if (busyA && busyB)
    {
        // Both play: the new track goes to the deck the mix leans away from.
        const bool intoA = engine.mixer.crossfader.load() > 0.0f;
        automixLoad (intoA ? 0 : 1, 0, false);
        engine.setCrossfader (intoA ? 1.0f : -1.0f);
        automixIncomingIsA = intoA;
        automixIndex = -1;
    }
    else if (busyA || busyB)
    {
        const int idle = busyA ? 1 : 0;
        automixLoad (idle, 0, false);
        engine.setCrossfader (busyA ? -1.0f : 1.0f);
        automixIncomingIsA = (idle == 0);
        automixIndex = -1;
    }
    else
    {
        // Nothing plays: deck A starts the queue as soon as its track is in.
        automixIncomingIsA = false;
        automixIndex = 0;
        automixLoad (0, 0, true);
        engine.setCrossfader (-1.0f);
        if (automixQueue.size() > 1)
            automixLoad (1, 1, false);
    }

    library.setAutomixCurrentIndex (startedHere ? 0 : -1);
    library.setAutomixRunning (true);
    frameDriver->wake();   // the tick runs for as long as automix does
}

void MainComponent::stopAutomix()
{
    automixActive = false;
    crossfadeActive = false;
    automixIndex = -1;
    automixQueue.clear();
    for (auto& slot : automixSlots)
        slot = {};
    automixClearCall.stopTimer();

    library.setAutomixRunning (false);
    library.setAutomixCurrentIndex (-1);
    library.clearAutomixQueue();
}

void MainComponent::automixLoad (int deck, int entry, bool startWhenLoaded)
{
    auto& slot = automixSlots[deck];
    slot = {};
    slot.entry = entry;
    slot.startWhenLoaded = startWhenLoaded;
    if (! juce::isPositiveAndBelow (entry, (int) automixQueue.size()))
        return;

    slot.file = automixQueue[(size_t) entry].file;
    slot.failed = ! deckView (deck).loadFile (slot.file);
}

//==============================================================================
void MainComponent::automixTick()
{
    serviceAutomixLoads();
    if (! automixActive)
        return;

    if (crossfadeActive)
    {
        // Read back every tick: a hand on the crossfader moves where the fade goes on from.
        float v = engine.mixer.crossfader.load() + crossfadeStep;
        // 80 steps of 0.025 add up to a hair under 2 in floats: the last one counts as arrived.
        constexpr float arrivedWithin = 1.0e-4f;
        const bool reached = crossfadeStep < 0.0f ? v <= crossfadeTarget + arrivedWithin
                                                  : v >= crossfadeTarget - arrivedWithin;
        if (reached)
        {
            crossfadeActive = false;
            v = crossfadeTarget;
            const int incoming = automixIncomingIsA ? 0 : 1;
            if (automixIndex + 1 < (int) automixQueue.size())
                automixLoad (incoming, automixIndex + 1, false);
        }
        engine.setCrossfader (v);
        return;
    }

    const int outgoing = automixIncomingIsA ? 1 : 0;
    if (automixSlots[outgoing].startWhenLoaded)
        return;   // its track is still coming in

    auto& player = deckPlayer (outgoing);
    if (! player.loaded)
        return;

    const double duration = player.durationSeconds.load();
    const double position = player.getCurrentPosition();
    const double remaining = duration - position;
    if (player.playing ? (remaining > 0.0 && remaining <= advanceBeforeEndSeconds)
                       : position >= duration - stoppedAtEndSeconds)
        automixAdvance();
}

void MainComponent::serviceAutomixLoads()
{
    for (int deck = 0; deck < 2 && automixActive; ++deck)
    {
        auto& slot = automixSlots[deck];
        if (slot.entry < 0 || slot.entry >= (int) automixQueue.size() || slot.arrived)
            continue;

        auto& player = deckPlayer (deck);
        if (! slot.failed)
        {
            if (player.loading)
                continue;
            if (player.loaded && player.loadedFile == slot.file)
                slot.arrived = true;
            else
                // A load of its own that the user started over automix's
                // counts as arrived: the user's track plays in its place.
                slot.failed = player.getLoadError().isNotEmpty();
            if (! slot.failed)
                slot.arrived = true;
        }

        if (slot.failed)
        {
            if (slot.startWhenLoaded)
                automixStartFailed (deck);
            else
                automixLoad (deck, slot.entry + 1, false);   // skip the entry that cannot be loaded
            continue;
        }

        if (slot.startWhenLoaded)
        {
            slot.startWhenLoaded = false;
            player.play();
        }
    }
}

void MainComponent::automixStartFailed (int deck)
{
    // The track that was to start cannot be loaded: the next entry starts in
    // its place, from the other deck when that deck already holds it.
    const int failedEntry = automixSlots[deck].entry;
    const int next = failedEntry + 1;
    const int other = 1 - deck;

    if (next >= (int) automixQueue.size())
    {
        automixSlots[deck] = {};
        automixFinished();
        return;
    }

    automixIndex = next;
    library.setAutomixCurrentIndex (next);

    if (automixSlots[other].entry == next)
    {
        automixSlots[other].startWhenLoaded = true;
        if (automixSlots[other].arrived)
        {
            automixSlots[other].startWhenLoaded = false;
            deckPlayer (other).play();
        }
        engine.setCrossfader (other == 0 ? -1.0f : 1.0f);
        automixIncomingIsA = (deck == 0);
        automixLoad (deck, next + 1, false);
    }
    else
    {
        automixLoad (deck, next, true);
    }
}

void MainComponent::automixAdvance()
{
    if (! automixActive)
        return;

    const int incoming = automixIncomingIsA ? 0 : 1;
    const auto& slot = automixSlots[incoming];
    // Entries that could not be loaded were skipped: the incoming deck's
    // entry is the next one to play.
    int n = automixIndex + 1;
    if (slot.entry > automixIndex && ! slot.failed)
        n = slot.entry;

    if (n >= (int) automixQueue.size())
    {
        automixFinished();
        return;
    }
    if (slot.entry == n && ! slot.arrived)
        return;   // the next track is still being loaded: the next tick tries again

    deckPlayer (incoming).play();
    crossfadeTarget = incoming == 0 ? -1.0f : 1.0f;
    crossfadeStep = incoming == 0 ? -crossfadeStepPerTick : crossfadeStepPerTick;
    crossfadeActive = true;
    automixIncomingIsA = ! automixIncomingIsA;
    automixIndex = n;
    library.setAutomixCurrentIndex (n);
}

void MainComponent::automixFinished()
{
    // The queue is used up: the decks play on, the library's view of the
    // queue is cleared a second later. The tempo blend stays on.
    automixActive = false;
    crossfadeActive = false;
    automixClearCall.start (clearAfterEndMs, [this]
    {
        // Nothing may be moving by now: the window shows the cleared queue at once.
        frameDriver->wake();
        library.setAutomixRunning (false);
        library.setAutomixCurrentIndex (-1);
        library.clearAutomixQueue();
    });
}

void MainComponent::automixQueueEdited (const std::vector<TrackItem>& queue)
{
    if (! automixActive)
        return;

    automixQueue = queue;
    if (automixQueue.empty())
    {
        stopAutomix();
        return;
    }

    // Rows removed or moved: the entry on air is found again by its track.
    const int onAir = automixIncomingIsA ? 1 : 0;
    if (automixIndex >= 0)
    {
        const auto playingFile = deckPlayer (onAir).loadedFile;
        int found = -1;
        for (int i = 0; i < (int) automixQueue.size(); ++i)
        {
            if (automixQueue[(size_t) i].file == playingFile
                && (found < 0 || std::abs (i - automixIndex) < std::abs (found - automixIndex)))
                found = i;
        }
        // The playing entry itself was removed: the entry that took its place comes next.
        automixIndex = found >= 0 ? found : juce::jmin (automixIndex, (int) automixQueue.size()) - 1;
        library.setAutomixCurrentIndex (automixIndex);
    }
    automixSlots[onAir].entry = automixIndex;

    // The next transition plays the edited next entry; never load into the
    // deck that a running crossfade is taking out (its end preloads).
    const int incoming = 1 - onAir;
    if (crossfadeActive)
        automixSlots[incoming] = {};
    else if (automixIndex + 1 < (int) automixQueue.size())
    {
        // The deck may already hold the edited next entry: no second load.
        auto& slot = automixSlots[incoming];
        const auto& next = automixQueue[(size_t) automixIndex + 1].file;
        if (slot.arrived && slot.file == next && deckPlayer (incoming).loadedFile == next)
            slot.entry = automixIndex + 1;
        else
            automixLoad (incoming, automixIndex + 1, slot.startWhenLoaded);
    }
    else
        automixSlots[incoming] = {};
}

//==============================================================================
void MainComponent::setAutomixStatus (const char* es, const char* en, const char* pt, int count)
{
    auto text = LanguageManager::choose (es, en, pt);
    if (count >= 0)
        text = text.replace ("{n}", juce::String (count));
    library.setAutomixStatus (text);
}

void MainComponent::startSmartAutomix()
{
    if (smartAutomixPending)
        return;

    // The reference is the deck the mix leans to among those that play.
    const bool activeA = deckActive (0), activeB = deckActive (1);
    const float x = engine.mixer.crossfader.load();
    int reference;
    if (activeB)
        reference = (! activeA || x > 0.0f) ? 1 : 0;
    else
        reference = activeA ? 0 : (x > 0.0f ? 1 : 0);

    auto& refPlayer = deckPlayer (reference);
    auto& refView = deckView (reference);
    if (! refPlayer.loaded && ! refView.isVideoMode())
    {
        setAutomixStatus ("Pon un tema a sonar y pulsa AutoMix IA", "Play a track, then press Smart AutoMix",
                          "Coloque uma faixa tocando e aperte AutoMix IA");
        return;
    }

    const auto tracks = library.getAllLocalTracks();
    if (tracks.empty())
    {
        setAutomixStatus ("Tu biblioteca local está vacía (PC o USB)", "Your local library is empty (PC or USB)",
                          "Sua biblioteca local está vazia (PC ou USB)");
        return;
    }

    // A video deck offers no file and only a tapped tempo: the audio file
    // left under the video is not what plays.
    const auto refFile = refView.getContextFile();
    auto title = refView.getTitleText(), artist = refView.getArtistText(), key = refView.getKeyText();
    const double bpm = refView.getContextBpm();
    juce::String folder;
    if (refFile != juce::File())
    {
        for (const auto& t : tracks)
        {
            if (t.file.getFullPathName().equalsIgnoreCase (refFile.getFullPathName()))
            {
                folder = t.source;
                if (artist.isEmpty() || artist == "Artista Local")
                    artist = t.artist;
                if (title.isEmpty())
                    title = t.title;
                break;
            }
        }
        if (folder.isEmpty() && refFile.existsAsFile())
            folder = refFile.getParentDirectory().getFileName();
    }

    // Candidates in library order: not the playing track, no jingles or
    // samples (known or measured length under a minute), and only files a
    // deck can load: a file that is gone (a dangling link), empty, or that
    // no reader opens would be put in the queue only to fail there.
    std::vector<TrackItem> candidates;
    for (auto t : tracks)
    {
        if (refFile != juce::File() && t.file.getFullPathName().equalsIgnoreCase (refFile.getFullPathName()))
            continue;
        if (! t.file.existsAsFile() || t.file.getSize() <= 0)
            continue;
        if (t.durationSeconds <= 0.0)
        {
            // No length known yet: the reader that measures it also proves
            // the file opens (as before, on this thread; an MP3's frames are
            // scanned for its length, nothing is decoded).
            juce::String error;
            const auto reader = AudioFileOpener::open (engine.formatManager, t.file, error);
            if (reader == nullptr || reader->lengthInSamples <= 0)
                continue;
            t.durationSeconds = (double) reader->lengthInSamples / reader->sampleRate;
        }
        if (t.durationSeconds > 0.0 && t.durationSeconds < shortestAutomixTrackSeconds)
            continue;
        candidates.push_back (std::move (t));
    }

    if (candidates.empty())
    {
        setAutomixStatus ("No hay más pistas en tu biblioteca para continuar el AutoMix",
                          "No more tracks in your library to continue AutoMix",
                          "Não há mais faixas na sua biblioteca para continuar o AutoMix");
        return;
    }

    const auto ranking = rankCandidates (candidates, artist, bpm, key, folder);
    std::vector<TrackItem> localTop;
    for (size_t i = 0; i < ranking.size() && (int) i < localTopCount; ++i)
        localTop.push_back (ranking[i].track);
    smartCandidates = candidates;
    smartLocalTop = localTop;

    if (AIService::isEnabled() && AIService::hasApiKey())
    {
        // The best thirty go to the AI, numbered from 1, to choose and order
        // up to ten of them.
        CurrentTrackContext context;
        context.title = title;
        context.artist = artist;
        context.bpm = bpm;
        context.key = key;
        context.isYouTube = refView.isVideoMode();
        context.videoId = refView.getVideoId();
        context.deckIndex = reference;
        for (size_t i = 0; i < ranking.size() && (int) i < aiCandidateCount; ++i)
        {
            const auto& t = ranking[i].track;
            LibraryCandidate c;
            c.number = (int) i + 1;
            c.title = t.title;
            c.artist = t.artist;
            c.bpm = t.bpm;
            c.key = t.key;
            c.folder = t.source;
            context.libraryTracks.push_back (c);
        }

        smartAutomixPending = true;
        library.setSmartAutomixBusy (true);
        // The candidates and the local top travel with the request: a second
        // request cannot start before this one answers, but the answer must
        // be merged into the lists it was asked about.
        AIService::requestRecommendationsAsync (context,
            [safe = juce::Component::SafePointer<MainComponent> (this), candidates, localTop]
            (const std::vector<AIRecommendation>& recommendations, const juce::String& error)
            {
                if (safe == nullptr)
                    return;
                safe->smartCandidates = candidates;
                safe->smartLocalTop = localTop;
                safe->onSmartAutomixResult (recommendations, error);
            });
        return;
    }

    library.setAutomixQueue (localTop);
    setAutomixStatus ("AutoMix Local (IA no configurada): armada por afinidad y armonía",
                      "Local AutoMix (AI not configured): built by affinity & harmony",
                      "AutoMix Local (IA não configurada): montada por afinidade e harmonia");
    startAutomix (localTop);
}

void MainComponent::onSmartAutomixResult (const std::vector<AIRecommendation>& recommendations, const juce::String& error)
{
    smartAutomixPending = false;
    library.setSmartAutomixBusy (false);

    std::vector<TrackItem> picked;
    const auto isPicked = [&picked] (const TrackItem& t)
    {
        return std::any_of (picked.begin(), picked.end(), [&t] (const TrackItem& p) { return p.file == t.file; });
    };

    if (error.isEmpty())
    {
        for (const auto& rec : recommendations)
        {
            if ((int) picked.size() >= localTopCount)
                break;
            for (const auto& candidate : smartCandidates)
            {
                if (! isPicked (candidate) && matchesRecommendation (candidate, rec.title, rec.artist))
                {
                    picked.push_back (candidate);
                    break;
                }
            }
        }
    }

    if (! picked.empty())
    {
        for (const auto& t : smartLocalTop)
        {
            if ((int) picked.size() >= localTopCount)
                break;
            if (! isPicked (t))
                picked.push_back (t);
        }
        library.setAutomixQueue (picked);
        setAutomixStatus ("AutoMix IA: {n} pistas seleccionadas", "Smart AutoMix: {n} tracks selected",
                          "AutoMix IA: {n} faixas selecionadas", (int) picked.size());
    }
    else
    {
        picked = smartLocalTop;
        library.setAutomixQueue (picked);
        setAutomixStatus ("AutoMix Local: Selección por afinidad, tempo y tonalidad ({n} pistas)",
                          "Local AutoMix: Selected by affinity, tempo & key ({n} tracks)",
                          "AutoMix Local: seleção por afinidade, tempo e tonalidade ({n} faixas)", (int) picked.size());
    }
    startAutomix (picked);
}
