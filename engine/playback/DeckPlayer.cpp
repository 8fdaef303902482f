#include "engine/playback/DeckPlayer.h"

#include "engine/analysis/KeyAnalysis.h"
#include "engine/analysis/TrackAnalysis.h"
#include "engine/formats/AudioFileOpener.h"
#include "engine/formats/SafeSampleReader.h"

#include <cmath>

namespace
{
    constexpr float minSpeed = 0.2f, maxSpeed = 2.0f;
    constexpr double maxScratchSpeed = 4.0;
}

DeckPlayer::DeckPlayer (juce::AudioFormatManager& formats, juce::TimeSliceThread& streamingThread)
    : formatManager (formats), thread (streamingThread), stretcher (std::make_unique<TimeStretcher>())
{
    for (int i = 0; i < 4; ++i)
    {
        hotCuePositions[(size_t) i] = 0.0;
        hotCueSet[(size_t) i] = false;
    }
    scratchHistory.clear();
    scratchTail.clear();
}

DeckPlayer::~DeckPlayer()
{
    // A load still running in the background is dropped and waited for.
    ++loadGeneration;
    loader.removeAllJobs (true, runningLoadWaitMs);
    // The pool's thread waits for work in steps of 500 ms and its destructor
    // only sets the thread's exit flag before waiting for it: told from
    // inside, by a last job, the thread ends at once rather than at the end
    // of its current step. A load stuck past the wait above keeps that job
    // queued, so it may run after this body returned: the event it signals
    // is its own.
    auto told = std::make_shared<juce::WaitableEvent>();
    loader.addJob ([told, point = testPoint]
    {
        if (point)
            point (TestPoint::exitJobRuns);
        if (auto* thread = juce::Thread::getCurrentThread())
            thread->signalThreadShouldExit();
        told->signal();
    });
    told->wait (loaderExitWaitMs);
    if (testPoint)
        testPoint (TestPoint::destructorWaited);
    aliveToken.reset();

    const juce::ScopedLock sl (sourceLock);
    if (chain.resampler != nullptr)
        chain.resampler->releaseResources();
    chain.clear();
}

//==============================================================================
void DeckPlayer::prepareChain (SourceChain& c, int block, double rate)
{
    if (c.resampler == nullptr || rate <= 0.0)
        return;

    // The resampler sizes its buffer from the ratio it has when prepared: prepare
    // it at the fastest ratio it will ever run (a forward scratch at 4x) and for
    // the largest pull the stretcher makes, so that rendering never grows it.
    const int largestPull = juce::jmax (block, TimeStretcher::maxChunkFrames * 4);
    c.resampler->setResamplingRatio (maxScratchSpeed * c.fileRate / rate);
    c.resampler->prepareToPlay (largestPull, rate);
    c.preparedBlock = block;
    c.preparedRate = rate;
}

double DeckPlayer::fileRateLocked() const
{
    return chain.readAhead != nullptr ? chain.fileRate : 0.0;
}

void DeckPlayer::prepareToPlay (int samplesPerBlockExpected, double rate)
{
    sampleRate = rate;
    blockSize = samplesPerBlockExpected;

    const juce::ScopedLock sl (sourceLock);
    if (chain.resampler != nullptr)
    {
        const double heard = heardSecondsLocked();
        prepareChain (chain, samplesPerBlockExpected, rate);
        stretcher->prepare (rate);
        preparedStretchRate = rate;
        restartLocked (heard, keyLock.load());
        applyPlaybackRatioLocked();
    }
}

void DeckPlayer::releaseResources()
{
    const juce::ScopedLock sl (sourceLock);
    if (chain.resampler != nullptr)
        chain.resampler->releaseResources();
    chain.preparedRate = 0.0;
}

//==============================================================================
bool DeckPlayer::loadFile (const juce::File& file)
{
    {
        // Supersedes a load still running in the background, and a press of
        // PLAY that waited for it.
        const juce::ScopedLock sl (playWishLock);
        ++loadGeneration;
        loading = false;
        playWishGeneration = -1;
    }
    juce::String error;
    auto pending = analyseForLoad (file, error);
    loadError = error;
    if (pending == nullptr)
        return false;
    fadeOutBeforeLoad();
    installLoad (*pending);
    return true;
}

void DeckPlayer::loadFileInBackground (const juce::File& file, std::function<void (bool)> onDone)
{
    int generation = 0;
    {
        const juce::ScopedLock sl (playWishLock);
        generation = ++loadGeneration;
        loading = true;
    }
    std::weak_ptr<int> alive = aliveToken;
    loader.addJob ([this, file, generation, alive, onDone]
    {
        if (testPoint)
            testPoint (TestPoint::loadJobStarts);
        juce::String error;
        // A later load, a cancel or the deck's end supersedes this one: its
        // analysis ends at the next block instead of decoding the rest of a
        // long track for nothing.
        const auto superseded = [this, generation] { return generation != loadGeneration.load(); };
        std::shared_ptr<PendingLoad> pending (analyseForLoad (file, error, superseded).release());
        if (superseded())
            return;
        if (pending != nullptr)
            fadeOutBeforeLoad();
        const bool ok = pending != nullptr;
        {
            const juce::ScopedLock sl (landedLock);
            landedLoad = std::move (pending);
            landedGeneration = generation;
        }

        juce::MessageManager::callAsync ([this, ok, error, generation, alive, onDone]
        {
            if (alive.expired() || generation != loadGeneration.load())
                return;
            std::shared_ptr<PendingLoad> pending;
            {
                const juce::ScopedLock sl (landedLock);
                if (landedGeneration == generation)
                    pending = std::move (landedLoad);
            }
            if (ok && pending == nullptr)
                return;
            loadError = error;
            if (pending != nullptr)
                installLoad (*pending);
            {
                // A press of PLAY during the load (or one that comes while
                // the track goes in) starts the new track; a failed load
                // drops it and leaves the deck as it was.
                const juce::ScopedLock sl (playWishLock);
                loading = false;
                const bool start = pending != nullptr && playWishGeneration == generation;
                playWishGeneration = -1;
                if (start)
                    play();
            }
            if (onDone)
                onDone (pending != nullptr);
        });
    });
}

void DeckPlayer::cancelLoad()
{
    const juce::ScopedLock sl (playWishLock);
    ++loadGeneration;
    loading = false;
    playWishGeneration = -1;
}

std::unique_ptr<DeckPlayer::PendingLoad> DeckPlayer::analyseForLoad (const juce::File& file, juce::String& error,
                                                                     const std::function<bool()>& shouldStop)
{
    // Only regular files, and no reader whose rate or channel count would
    // size the resampler and read-ahead from a broken header.
    auto reader = AudioFileOpener::open (formatManager, file, error);
    if (reader == nullptr)
        return nullptr;

    // Everything slow happens here, without the lock: the old track keeps playing.
    auto p = std::make_unique<PendingLoad>();
    p->file = file;
    p->title = reader->metadataValues.getValue ("title", file.getFileNameWithoutExtension());
    p->artist = reader->metadataValues.getValue ("artist", "Artista Local");
    p->duration = (double) reader->lengthInSamples / reader->sampleRate;
    p->channels = (int) reader->numChannels;

    auto analysis = TrackAnalysis::analyse (*reader, 60.0, TrackAnalysis::all, shouldStop);
    if (analysis.stopped)
        return nullptr;

    // The analysis read the whole file: samples no recording holds mean
    // the file is not what its header says, and it is refused.
    if (SafeSampleReader::hasImplausibleSamples (*reader))
    {
        error = AudioFileOpener::implausibleSamplesMessage();
        return nullptr;
    }
    const auto& key = analysis.keyResult;
    p->keyText = (key.display.isEmpty() || key.display == "--") ? key.camelot : key.display;
    p->keyCamelot = key.camelot;
    p->bpm = analysis.beat.bpm;
    p->gridPeriod = analysis.beat.gridPeriod;
    p->gridPhase = analysis.beat.gridPhase;
    p->peak = std::move (analysis.waveform.peak);
    p->body = std::move (analysis.waveform.body);
    p->transient = std::move (analysis.waveform.transient);

    p->chain.fileRate = reader->sampleRate;
    p->chain.readAhead = std::make_unique<ReadAheadSource> (std::move (reader), thread, readAheadSamples, historySamples);
    p->chain.resampler = std::make_unique<juce::ResamplingAudioSource> (p->chain.readAhead.get(), false, 2);

    const int block = blockSize.load() < 1 ? 512 : blockSize.load();
    if (sampleRate.load() > 0.0)
        prepareChain (p->chain, block, sampleRate.load());
    return p;
}

void DeckPlayer::fadeOutBeforeLoad()
{
    // A playing deck is faded out by the audio thread over a few milliseconds
    // before the new track goes in, instead of being cut dead. Only when the
    // audio thread is rendering it (a stopped device leaves nothing to fade).
    if (! loaded || ! playing)
        return;
    const auto sinceRender = juce::Time::getMillisecondCounter() - lastRenderMs.load();
    if (sinceRender > 100)
        return;

    fadeRequest = 1;
    const auto deadline = juce::Time::getMillisecondCounter() + 100;
    while (fadeRequest.load() == 1 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);
    fadeRequest = 0;
}

void DeckPlayer::installLoad (PendingLoad& p)
{
    SourceChain old;
    {
        const juce::ScopedLock sl (sourceLock);

        const double rate = sampleRate.load();
        const int currentBlock = blockSize.load() < 1 ? 512 : blockSize.load();
        if (rate > 0.0 && (rate != p.chain.preparedRate || currentBlock != p.chain.preparedBlock))
            prepareChain (p.chain, currentBlock, rate);

        playing = false;
        loaded = false;
        std::swap (old, chain);
        chain = std::move (p.chain);

        loadedFile = p.file;
        title = p.title;
        artist = p.artist;
        keyText = p.keyText;
        keyCamelot = p.keyCamelot;
        waveformPeak = std::move (p.peak);
        waveformBody = std::move (p.body);
        waveformTransient = std::move (p.transient);

        durationSeconds = p.duration;
        baseBpm = p.bpm;
        gridPeriodSeconds = p.gridPeriod;
        gridPhaseSeconds = p.gridPhase;
        currentBpm = p.bpm * (1.0 + appliedPitchPercent (pitchPercent.load()) / 100.0);
        for (int i = 0; i < 4; ++i)
        {
            hotCuePositions[(size_t) i] = 0.0;
            hotCueSet[(size_t) i] = false;
        }
        loopEnabled = false;
        numChannels = p.channels;

        if (rate > 0.0 && (! stretcher->isPrepared() || rate != preparedStretchRate))
        {
            stretcher->prepare (rate);
            preparedStretchRate = rate;
        }
        restartLocked (0.0, keyLock.load());
        applyPlaybackRatioLocked();
        lastMode = RenderMode::silent;
        loaded = true;
    }

    // The track start and the loop start are held from the load on (the
    // hot cues were cleared above).
    holdCueAudio (trackStartPlace, 0.0);
    if (loopLengthSeconds.load() > 0.0)
        holdCueAudio (loopStartPlace, loopStartSeconds.load());

    // The old chain (and its reader) goes outside the lock.
    if (old.resampler != nullptr)
        old.resampler->releaseResources();
}

//==============================================================================
void DeckPlayer::pressPlay()
{
    const juce::ScopedLock sl (playWishLock);
    if (playing)
    {
        pause();
        playWishGeneration = -1;
        return;
    }
    if (loading)
    {
        // Pressed for the track being loaded: a second press takes it back.
        const int generation = loadGeneration.load();
        playWishGeneration = playWishGeneration == generation ? -1 : generation;
        return;
    }
    play();
}

void DeckPlayer::playWhenLoaded()
{
    const juce::ScopedLock sl (playWishLock);
    if (loading)
        playWishGeneration = loadGeneration.load();
}

bool DeckPlayer::isPlayPending() const
{
    const juce::ScopedLock sl (playWishLock);
    return loading && playWishGeneration == loadGeneration.load();
}

void DeckPlayer::play()
{
    if (! loaded)
        return;
    playing = true;
    wakeReadAhead();
}

void DeckPlayer::wakeReadAhead()
{
    // The streaming thread looks at a stopped deck's ring only now and then:
    // a deck that starts may soon ask it for a jump (a loop, a scratch).
    const juce::ScopedLock sl (sourceLock);
    if (chain.readAhead != nullptr)
        chain.readAhead->wake();
}

void DeckPlayer::pause()
{
    playing = false;
}

void DeckPlayer::stop()
{
    dropPlayWish();
    playing = false;
    setPosition (0.0);
}

void DeckPlayer::dropPlayWish()
{
    const juce::ScopedLock sl (playWishLock);
    playWishGeneration = -1;
}

void DeckPlayer::returnToCue()
{
    dropPlayWish();
    if (! loaded)
        return;
    playing = false;
    setPosition (0.0);
}

double DeckPlayer::getCurrentPosition()
{
    const juce::ScopedLock sl (sourceLock);
    if (chain.readAhead == nullptr || sampleRate.load() <= 0.0)
        return 0.0;

    return juce::jmax (0.0, heardSecondsLocked());
}

bool DeckPlayer::getPositionAfterBlock (juce::uint32 block, double& seconds)
{
    const juce::ScopedLock sl (sourceLock);
    const double now = (chain.readAhead == nullptr || sampleRate.load() <= 0.0) ? 0.0
                                                                                : juce::jmax (0.0, heardSecondsLocked());
    const auto ahead = (juce::int32) (lastMovedBlock - block);
    if (lastMovedBlock == 0 || ahead <= 0)
        seconds = now;
    else if (ahead == 1)
        seconds = heardBeforeLastBlock;
    else
        return false;
    return true;
}

double DeckPlayer::heardSecondsLocked() const
{
    if (! stretchActive)
        return resamplerWarmPending ? warmTargetSeconds : readSecondsLocked();

    // The stretcher knows which of the frames it pulled is being heard; the
    // moves made behind its back (loop wraps, nudges) say where in the file
    // those frames were read.
    const double heard = stretcher->getHeardSourceFrame();
    int i = numShifts - 1;
    while (i > 0 && shifts[(size_t) i].sourceFrame > heard)
        --i;
    return shifts[(size_t) i].seconds + (heard - shifts[(size_t) i].sourceFrame) / sampleRate.load();
}

void DeckPlayer::forgetPassedShiftsLocked()
{
    const double heard = stretcher->getHeardSourceFrame();
    int passed = 0;
    while (passed + 1 < numShifts && shifts[(size_t) (passed + 1)].sourceFrame <= heard)
        ++passed;
    if (passed > 0)
    {
        for (int i = passed; i < numShifts; ++i)
            shifts[(size_t) (i - passed)] = shifts[(size_t) i];
        numShifts -= passed;
    }
}

void DeckPlayer::restartLocked (double seconds, bool stretched)
{
    const double rate = sampleRate.load();
    if (stretched && stretcher->isPrepared() && rate > 0.0)
    {
        // The stretcher starts again with the audio just before the target as
        // its lead-in (silence for the part before the file's start), so that
        // the target frame is heard at once, attack intact.
        const int pad = stretcher->getStartPad();
        double from = seconds - pad / rate;
        int silent = 0;
        if (from < 0.0)
        {
            silent = juce::jmin (pad, (int) std::lround (-from * rate));
            from = 0.0;
        }
        chain.readAhead->setNextReadPosition ((juce::int64) std::llround (from * chain.fileRate));
        stretcher->restart (silent);
        shifts[0] = { 0.0, seconds };
        numShifts = 1;
        stretchActive = true;
    }
    else
    {
        // The resampler starts again a few frames before the target and
        // throws those away, so that its filter is settled on the music (not
        // rising from nothing) when the target frame comes out.
        const double ratio = chain.resampler != nullptr ? chain.resampler->getResamplingRatio() : 1.0;
        const auto back = (juce::int64) std::ceil (resamplerWarmFrames * ratio);
        const auto frame = (juce::int64) std::llround (seconds * chain.fileRate);
        chain.readAhead->setNextReadPosition (juce::jmax ((juce::int64) 0, frame - back));
        resamplerWarmPending = frame - back >= 0;
        warmTargetSeconds = seconds;
        stretchActive = false;
    }
    if (chain.resampler != nullptr)
        chain.resampler->flushBuffers();
    jumped = true;
}

void DeckPlayer::setPosition (double seconds)
{
    const juce::ScopedLock sl (sourceLock);
    lastMovedBlock = 0;
    if (setPositionLocked (seconds))
        chain.readAhead->wake();   // not from the audio thread: it may not wait on the thread's event
}

bool DeckPlayer::setPositionLocked (double seconds)
{
    if (chain.readAhead == nullptr || sampleRate.load() <= 0.0)
        return false;

    restartLocked (juce::jmax (0.0, seconds), keyLock.load());
    return true;
}

void DeckPlayer::jumpRelative (double delta)
{
    const juce::ScopedLock sl (sourceLock);
    lastMovedBlock = 0;
    if (chain.readAhead == nullptr || sampleRate.load() <= 0.0)
        return;
    if (setPositionLocked (relativeTargetLocked (delta)))
        chain.readAhead->wake();
}

double DeckPlayer::relativeTargetLocked (double delta) const
{
    const double target = heardSecondsLocked() + delta;
    const double duration = durationSeconds.load();
    return duration > 0.0 ? juce::jlimit (0.0, duration, target) : juce::jmax (0.0, target);
}

void DeckPlayer::seekRelative (double delta)
{
    const juce::ScopedLock sl (sourceLock);
    if (chain.readAhead == nullptr || sampleRate.load() <= 0.0)
        return;

    lastMovedBlock = 0;
    const double heard = heardSecondsLocked();
    const double target = relativeTargetLocked (delta);

    // A relative move of a playing key-locked deck (a nudge, a jog step, a
    // phase alignment) shifts what is read by exactly the move and keeps the
    // stretcher running: restarting it would leave a gap of its whole delay
    // and move the music back by that delay on every step. A stopped deck
    // simply starts again from the new place.
    if (playing && keyLock && stretchActive && ! stretcher->isPrimePending())
        shiftReadPositionLocked (readSecondsLocked() + (target - heard));
    else if (setPositionLocked (target))
        chain.readAhead->wake();
}

double DeckPlayer::readSecondsLocked() const
{
    return (double) chain.readAhead->getNextReadPosition() / chain.fileRate;
}

void DeckPlayer::shiftReadPositionLocked (double seconds)
{
    seconds = juce::jmax (0.0, seconds);
    if (stretchActive)
    {
        // The next frame the stretcher pulls is read from here on.
        if (numShifts == maxShifts)
        {
            for (int i = 1; i < numShifts; ++i)
                shifts[(size_t) (i - 1)] = shifts[(size_t) i];
            --numShifts;
        }
        shifts[(size_t) numShifts++] = { (double) stretcher->getSourceFramesPulled(), seconds };
    }
    chain.readAhead->setNextReadPosition ((juce::int64) std::llround (seconds * chain.fileRate));
}

//==============================================================================
void DeckPlayer::setPitchPercent (float percent)
{
    pitchPercent = percent;
    // The tempo played, also where the speed limit holds the deck back.
    currentBpm = baseBpm.load() * (appliedPitchPercent (percent) / 100.0 + 1.0);
    updatePlaybackRatio();
}

float DeckPlayer::appliedPitchPercent (float percent) noexcept
{
    // Within the limits the value itself, so that no rounding touches it.
    return juce::jlimit ((minSpeed - 1.0f) * 100.0f, (maxSpeed - 1.0f) * 100.0f, percent);
}

double DeckPlayer::gridBeatSeconds() const noexcept
{
    if (! loaded.load())
        return 0.0;
    const double period = gridPeriodSeconds.load();
    if (period > 0.0)
        return period;
    const double bpm = baseBpm.load();
    return bpm > 0.0 ? 60.0 / bpm : 0.0;
}

double DeckPlayer::playedBpm() const noexcept
{
    const double beat = gridBeatSeconds();
    if (! (beat > 0.0))
        return 0.0;
    return 60.0 / beat * (1.0 + appliedPitchPercent (pitchPercent.load()) / 100.0);
}

void DeckPlayer::setPitchBend (float offset)
{
    pitchBend = offset;
    updatePlaybackRatio();
}

void DeckPlayer::updatePlaybackRatio()
{
    const juce::ScopedLock sl (sourceLock);
    applyPlaybackRatioLocked();
}

void DeckPlayer::applyPlaybackRatioLocked()
{
    const float speed = juce::jlimit (minSpeed, maxSpeed, 1.0f + pitchPercent.load() / 100.0f + pitchBend.load());
    const double rate = sampleRate.load();
    const double r = (chain.readAhead != nullptr && rate > 0.0) ? chain.fileRate / rate : 1.0;

    if (keyLock)
    {
        stretcher->speed = juce::jmax (0.02, (double) speed);
        if (chain.resampler != nullptr)
            chain.resampler->setResamplingRatio (r);
    }
    else if (chain.resampler != nullptr)
    {
        chain.resampler->setResamplingRatio ((double) speed * r);
    }
}

//==============================================================================
void DeckPlayer::setLoop (double startSeconds, double lengthSeconds, bool enabled)
{
    loopStartSeconds = startSeconds;
    loopLengthSeconds = lengthSeconds;
    loopEnabled = enabled;
    holdCueAudio (loopStartPlace, startSeconds);
}

void DeckPlayer::holdCueAudio (int place, double seconds)
{
    const juce::ScopedLock sl (sourceLock);
    if (chain.readAhead == nullptr)
        return;
    chain.readAhead->holdCue (place, seconds < 0.0 ? -1 : (juce::int64) std::llround (seconds * chain.fileRate));
    chain.readAhead->wake();
}

bool DeckPlayer::cuesHeld()
{
    const juce::ScopedLock sl (sourceLock);
    return chain.readAhead != nullptr && chain.readAhead->allCuesHeld();
}

void DeckPlayer::exitLoop()
{
    loopEnabled = false;
}

static bool isCueIndex (int index) { return index >= 0 && index < 4; }

void DeckPlayer::setHotCue (int index, double seconds)
{
    if (! isCueIndex (index))
        return;
    hotCuePositions[(size_t) index] = seconds;
    hotCueSet[(size_t) index] = true;
    holdCueAudio (firstHotCuePlace + index, seconds);
}

void DeckPlayer::clearHotCue (int index)
{
    if (! isCueIndex (index))
        return;
    hotCueSet[(size_t) index] = false;
    holdCueAudio (firstHotCuePlace + index, -1.0);
}

bool DeckPlayer::isHotCueSet (int index) const
{
    return isCueIndex (index) && hotCueSet[(size_t) index].load();
}

double DeckPlayer::getHotCuePosition (int index) const
{
    return isCueIndex (index) ? hotCuePositions[(size_t) index].load() : 0.0;
}

void DeckPlayer::jumpToHotCue (int index)
{
    if (! isHotCueSet (index))
        return;
    setPosition (hotCuePositions[(size_t) index].load());
    play();
}

//==============================================================================
juce::String DeckPlayer::getTitle()
{
    const juce::ScopedLock sl (sourceLock);
    return title;
}

juce::String DeckPlayer::getArtist()
{
    const juce::ScopedLock sl (sourceLock);
    return artist;
}

juce::String DeckPlayer::getKeyText()
{
    const juce::ScopedLock sl (sourceLock);
    return keyText;
}

juce::Colour DeckPlayer::getKeyColour()
{
    const juce::ScopedLock sl (sourceLock);
    return keyToColour (keyText);
}

bool DeckPlayer::waitForReadAhead (int numFrames, int timeoutMs)
{
    // Polls, so that the lock is never held while waiting.
    const int frames = juce::jlimit (1, readAheadSamples / 2, numFrames);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    for (;;)
    {
        {
            const juce::ScopedLock sl (sourceLock);
            if (chain.readAhead == nullptr)
                return false;
            const int block = juce::jmax (1, blockSize.load());
            if (chain.readAhead->isReady (chain.readAhead->getNextReadPosition(), juce::jmax (frames, framesNeededLocked (block))))
                return true;
        }
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::Thread::sleep (1);
    }
}

int DeckPlayer::framesNeededLocked (int numSamples) const
{
    // File frames the next block of numSamples output frames reads, with room
    // for the resampler's few frames of look-ahead.
    const double rate = sampleRate.load() > 0.0 ? sampleRate.load() : 44100.0;
    const double deviceFrames = stretchActive ? (double) stretcher->framesToPull (numSamples)
                                              : numSamples * (scratching ? maxScratchSpeed : playbackSpeed());
    return (int) std::ceil (deviceFrames * chain.fileRate / rate) + 16 + 4 * resamplerWarmFrames;
}

double DeckPlayer::playbackSpeed() const
{
    return (double) juce::jlimit (minSpeed, maxSpeed, 1.0f + pitchPercent.load() / 100.0f + pitchBend.load());
}

bool DeckPlayer::renderStarvedIfNotReady (const juce::AudioSourceChannelInfo& info)
{
    if (chain.readAhead->isReady (chain.readAhead->getNextReadPosition(), framesNeededLocked (info.numSamples)))
        return false;

    // The frames are not read yet (a jump far away, a slow disk): this block
    // is silence, faded from what was last heard, and the deck stays where it
    // is rather than waiting for the streaming thread.
    starvedBlocks.fetch_add (1, std::memory_order_relaxed);
    if (lastMode != RenderMode::silent)
        beginTailFade();
    info.clearActiveBufferRegion();
    applyTailFade (info);
    lastOutput[0] = lastOutput[1] = 0.0f;
    lastMode = RenderMode::silent;
    return true;
}

//==============================================================================
void DeckPlayer::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    lastRenderMs = juce::Time::getMillisecondCounter();
    renderBlock (info);

    // A load asked for the old track to fade out: this block ends in silence
    // and the deck stops.
    if (fadeRequest.load() == 1)
    {
        if (playing && info.buffer != nullptr && info.numSamples > 0)
        {
            const int fade = juce::jmin (info.numSamples, juce::jmax (16, (int) (sampleRate.load() * 0.005)));
            for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
            {
                info.buffer->applyGainRamp (ch, info.startSample, fade, 1.0f, 0.0f);
                if (info.numSamples > fade)
                    info.buffer->clear (ch, info.startSample + fade, info.numSamples - fade);
            }
            playing = false;
        }
        fadeRequest = 2;
    }
}

void DeckPlayer::renderBlock (const juce::AudioSourceChannelInfo& info)
{
    if (! loaded || ! playing)
    {
        info.clearActiveBufferRegion();
        lastOutput[0] = lastOutput[1] = 0.0f;
        lastMode = RenderMode::silent;
        return;
    }

    const juce::ScopedLock sl (sourceLock);
    if (chain.resampler == nullptr || chain.readAhead == nullptr || chain.preparedRate <= 0.0
        || info.buffer == nullptr || info.numSamples <= 0)
    {
        info.clearActiveBufferRegion();
        lastOutput[0] = lastOutput[1] = 0.0f;
        lastMode = RenderMode::silent;
        return;
    }

    lastMovedBlock = blockInRender.load (std::memory_order_relaxed);
    heardBeforeLastBlock = sampleRate.load() > 0.0 ? juce::jmax (0.0, heardSecondsLocked()) : 0.0;

    if (scratching)
    {
        renderScratch (info);
        return;
    }

    followRenderModeLocked();
    if (renderStarvedIfNotReady (info))
        return;

    renderNormal (info);
    writeScratchHistory (info);

    // The loop wraps on what is read, carrying the overshoot past its end,
    // and keeps a key-locked stretcher running: what is heard is the loop at
    // its exact length, every time round, with no gap.
    if (loopEnabled && loopLengthSeconds.load() > 0.0)
    {
        const double start = loopStartSeconds.load(), length = loopLengthSeconds.load();
        const double read = readSecondsLocked();
        if (read >= start + length)
            shiftReadPositionLocked (start + std::fmod (read - (start + length), length));
    }

    const double duration = durationSeconds.load();
    if (duration > 0.0 && heardSecondsLocked() >= duration)
    {
        playing = false;
        setPositionLocked (duration);
    }
}

void DeckPlayer::followRenderModeLocked()
{
    // Key lock switched while playing: the other path takes over from the
    // frame being heard, so that neither the position nor the beat moves.
    // After a scratch the normal path starts again from the frame heard: the
    // stretcher may hold a lot of input taken at the hand's speed.
    const bool stretched = keyLock.load();
    if (stretched != stretchActive || lastMode == RenderMode::scratch)
    {
        restartLocked (heardSecondsLocked(), stretched);
        applyPlaybackRatioLocked();
    }
}

void DeckPlayer::renderNormal (const juce::AudioSourceChannelInfo& info)
{
    const auto mode = stretchActive ? RenderMode::stretched : RenderMode::varispeed;
    if ((mode != lastMode || jumped) && lastMode != RenderMode::silent)
        beginTailFade();
    jumped = false;

    if (mode == RenderMode::stretched)
    {
        renderStretched (info);
        forgetPassedShiftsLocked();
    }
    else
    {
        renderResampled (info);
    }

    applyTailFade (info);
    rememberLastOutput (info);
    lastMode = mode;
}

void DeckPlayer::renderResampled (const juce::AudioSourceChannelInfo& info)
{
    if (resamplerWarmPending)
    {
        resamplerWarmPending = false;
        chain.resampler->getNextAudioBlock (juce::AudioSourceChannelInfo (&warmBuffer, 0, resamplerWarmFrames));
    }

    // In steps the resampler was prepared for, so that it never grows its buffer.
    for (int done = 0; done < info.numSamples;)
    {
        const int n = juce::jmin (TimeStretcher::maxChunkFrames, info.numSamples - done);
        chain.resampler->getNextAudioBlock (juce::AudioSourceChannelInfo (info.buffer, info.startSample + done, n));
        done += n;
    }
}

void DeckPlayer::renderStretched (const juce::AudioSourceChannelInfo& info)
{
    auto* buffer = info.buffer;
    const int outChannels = juce::jmin (2, buffer->getNumChannels());
    float* outs[2] = { buffer->getWritePointer (0, info.startSample),
                       outChannels > 1 ? buffer->getWritePointer (1, info.startSample) : nullptr };
    stretcher->process (chain.resampler.get(), numChannels, outs, outChannels, info.numSamples);
}

void DeckPlayer::writeScratchHistory (const juce::AudioSourceChannelInfo& info)
{
    const int n = info.numSamples;
    if (n < 1 || n > historyLength || info.buffer == nullptr || info.buffer->getNumChannels() < 1)
        return;

    const int srcChannels = info.buffer->getNumChannels();
    const int first = juce::jmin (n, historyLength - historyWriteIndex);
    for (int ch = 0; ch < 2; ++ch)
    {
        const int src = juce::jmin (ch, srcChannels - 1);
        scratchHistory.copyFrom (ch, historyWriteIndex, *info.buffer, src, info.startSample, first);
        if (n > first)
            scratchHistory.copyFrom (ch, 0, *info.buffer, src, info.startSample + first, n - first);
    }
    historyWriteIndex = (historyWriteIndex + n) % historyLength;
    historyFilled = juce::jmin (historyFilled + n, historyLength);
}

void DeckPlayer::rememberLastOutput (const juce::AudioSourceChannelInfo& info)
{
    const int channels = info.buffer->getNumChannels();
    const int last = info.startSample + info.numSamples - 1;
    lastOutput[0] = info.buffer->getSample (0, last);
    lastOutput[1] = info.buffer->getSample (juce::jmin (1, channels - 1), last);
}

void DeckPlayer::beginTailFade()
{
    // The fade starts from the last sample heard, held: the first faded sample
    // continues the previous one exactly, whatever comes next.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (scratchTail.getWritePointer (ch), lastOutput[ch], tailLength);
    tailFadePosition = 0;
}

void DeckPlayer::applyTailFade (const juce::AudioSourceChannelInfo& info)
{
    if (tailFadePosition >= tailLength)
        return;

    // The step between the last frame heard and the new audio is spread over
    // the fade; the new audio itself passes whole, so an attack right at a
    // cue keeps its shape.
    const int channels = juce::jmin (2, info.buffer->getNumChannels());
    const int start = tailFadePosition;
    const int count = juce::jmin (info.numSamples, tailLength - start);
    for (int ch = 0; ch < channels; ++ch)
    {
        float* out = info.buffer->getWritePointer (ch, info.startSample);
        if (start == 0)
            tailOffset[ch] = scratchTail.getSample (ch, 0) - out[0];
        for (int j = 0; j < count; ++j)
        {
            const float t = (float) (start + j) / (float) tailLength;
            const float s = t * t * (3.0f - 2.0f * t);
            out[j] += (1.0f - s) * tailOffset[ch];
        }
    }
    tailFadePosition = start + count;
}
