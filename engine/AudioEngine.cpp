#include "engine/AudioEngine.h"
#include "engine/formats/EngineAudioFormats.h"
#include "common/SettingsFile.h"
#include "platform/BrokenPipes.h"

#include <thread>

namespace
{
    constexpr int maxOutputs = 4;
    constexpr int reopenRetryMs = 1000;
    const juce::Identifier recordingDirectoryKey ("recordingDirectory");

    // A deck's beat in seconds of its file: its grid's period, the track's
    // real beat. Only a deck loaded before it had a grid falls back to its
    // whole BPM.
    double gridBeatOf (const DeckPlayer& deck)
    {
        const double beat = deck.gridBeatSeconds();
        if (beat > 0.0)
            return beat;
        const double bpm = deck.currentBpm.load();
        return 60.0 / (bpm > 0.0 ? bpm : 120.0);
    }

    // How long the message thread keeps trying to read two positions between
    // the same two blocks (a render takes a share of a block's time).
    constexpr juce::uint32 snapshotPatienceMs = 50;
}

AudioEngine::AudioEngine()
{
    // The JACK client library writes to its server's socket with plain
    // write(): a server that goes away between two requests must be a
    // device that stopped, not a program ended by SIGPIPE.
    BrokenPipes::ignoreForThisProcess();
    registerEngineAudioFormats (formatManager);
}

AudioEngine::~AudioEngine()
{
    shutDown();
}

//==============================================================================
bool AudioEngine::hasOpenDevice() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen();
}

void AudioEngine::enableOutputs()
{
    auto setup = deviceManager.getAudioDeviceSetup();
    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        const int available = device->getOutputChannelNames().size();
        numOutputChannels = available;
        setup.outputChannels.clear();
        setup.outputChannels.setRange (0, juce::jmin (available, maxOutputs), true);
        setup.useDefaultOutputChannels = false;
        deviceManager.setAudioDeviceSetup (setup, true);
    }
}

bool AudioEngine::start()
{
    shuttingDown = false;
    streamingThread.startThread (juce::Thread::Priority::normal);

    const auto error = deviceManager.initialiseWithDefaultDevices (0, maxOutputs);
    if (error.isNotEmpty() || deviceManager.getCurrentAudioDevice() == nullptr)
        return false;

    enableOutputs();
    deviceManager.addAudioCallback (this);
    deviceManager.addChangeListener (this);
    return hasOpenDevice();
}

bool AudioEngine::initialiseAudio()
{
    if (shuttingDown)
        return false;
    if (hasOpenDevice())
        return true;

    bool expected = false;
    if (! initialising.compare_exchange_strong (expected, true))
        return false;

    deviceManager.closeAudioDevice();
    deviceManager.restartLastAudioDevice();

    bool ok = true;
    if (! hasOpenDevice())
    {
        const auto error = deviceManager.initialiseWithDefaultDevices (0, maxOutputs);
        if (error.isNotEmpty())
            ok = false;
        else
            enableOutputs();
    }

    if (ok)
        deviceManager.addAudioCallback (this);

    // A manager that found no device at all reports no error; only an open
    // device counts as success.
    ok = ok && hasOpenDevice();
    lastFailedOpenMs = ok ? 0 : juce::Time::getMillisecondCounter();
    initialising = false;
    return ok;
}

void AudioEngine::stop()
{
    shutDown();
}

void AudioEngine::shutDown()
{
    shuttingDown.exchange (true);
    reopenTimer.stopTimer();
    cancelPendingUpdate();
    recorder.stop();
    deviceManager.removeChangeListener (this);
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
    // Never killed: a thread cancelled inside a file read takes the process
    // down; it leaves between two reads, however long a starved machine takes.
    streamingThread.signalThreadShouldExit();
    streamingThread.notify();
    if (! streamingThread.waitForThreadToExit (2000))
        streamingThread.waitForThreadToExit (-1);
}

//==============================================================================
void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;

    const int block = juce::jmax (1, device->getCurrentBufferSizeSamples());
    sampleRate = device->getCurrentSampleRate();
    blockSize = block;
    numOutputChannels = device->getActiveOutputChannels().countNumberOfSetBits();

    for (auto* buffer : { &deck1Buffer, &deck2Buffer, &masterBuffer, &cueBuffer })
        buffer->setSize (2, block, false, true, false);

    deck1.prepareToPlay (block, sampleRate);
    deck2.prepareToPlay (block, sampleRate);
    mixer.prepare (sampleRate, block);
    masterLimiter.prepare (sampleRate);
    resting = false;
    deviceWasLost = false;
}

void AudioEngine::deviceBlockSizeChanged()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || ! device->isOpen() || shuttingDown)
        return;
    // The audio thread renders under this lock: it waits for the new buffers.
    const juce::ScopedLock lock (deviceManager.getAudioCallbackLock());
    deck1.releaseResources();
    deck2.releaseResources();
    mixer.reset();
    audioDeviceAboutToStart (device);
}

void AudioEngine::audioDeviceStopped()
{
    recorder.stop();
    deck1.releaseResources();
    deck2.releaseResources();
    mixer.reset();
    masterLimiter.reset();

    if (! shuttingDown)
    {
        deviceWasLost = true;
        triggerAsyncUpdate();
    }
}

void AudioEngine::handleAsyncUpdate()
{
    if (! shuttingDown)
        reopenOrRetryLater();
}

void AudioEngine::reopenOrRetryLater()
{
    if (! initialiseAudio() && deviceWasLost && ! shuttingDown)
        reopenTimer.startTimer (reopenRetryMs);
}

void AudioEngine::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &deviceManager || shuttingDown || hasOpenDevice())
        return;

    // Every failed attempt to open a device makes the manager broadcast a
    // change of its own; answering each of those at once would spin the
    // message thread. Right after a failure the retry timer takes over.
    const auto sinceFailure = juce::Time::getMillisecondCounter() - lastFailedOpenMs.load();
    if (lastFailedOpenMs.load() == 0 || sinceFailure >= (juce::uint32) reopenRetryMs)
    {
        reopenOrRetryLater();
    }
    else if (deviceWasLost && ! reopenTimer.isTimerRunning())
    {
        reopenTimer.startTimer (reopenRetryMs);
    }
}

void AudioEngine::ReopenTimer::timerCallback()
{
    if (engine.shuttingDown || engine.hasOpenDevice())
    {
        stopTimer();
        return;
    }
    if (engine.initialiseAudio())
        stopTimer();
}

//==============================================================================
void AudioEngine::audioDeviceIOCallbackWithContext (const float* const*, int,
                                                    float* const* outputs, int numOutputs, int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    if (outputs == nullptr || numOutputs <= 0 || numSamples <= 0)
        return;

    // The work buffers were sized when the device started; a device that
    // hands over a longer block is served in pieces of at most that size.
    const int prepared = masterBuffer.getNumSamples();
    if (prepared <= 0)
    {
        for (int i = 0; i < numOutputs; ++i)
            if (outputs[i] != nullptr)
                juce::FloatVectorOperations::clear (outputs[i], numSamples);
        return;
    }

    for (int offset = 0; offset < numSamples; offset += prepared)
        renderBlock (outputs, numOutputs, offset, juce::jmin (prepared, numSamples - offset));
}

bool AudioEngine::sourcesAreSilent() const noexcept
{
    return ! deck1.playing.load() && ! deck2.playing.load() && ! sampler.isSounding() && ! recorder.recording.load()
           && ! mixer.fxChain1.anyEnabled() && ! mixer.fxChain2.anyEnabled();
}

void AudioEngine::renderBlock (float* const* outputs, int numOutputs, int offset, int n)
{
    deck1Buffer.clear (0, n);
    deck2Buffer.clear (0, n);
    cueBuffer.clear (0, n);

    // A stopped deck only answers a pending fade request here.
    const bool silentBefore = sourcesAreSilent();
    const auto block = (renderSequence.fetch_add (1, std::memory_order_acq_rel) + 2u) / 2u;
    deck1.setBlockInRender (block);
    deck2.setBlockInRender (block);
    deck1.getNextAudioBlock (juce::AudioSourceChannelInfo (&deck1Buffer, 0, n));
    deck2.getNextAudioBlock (juce::AudioSourceChannelInfo (&deck2Buffer, 0, n));
    renderSequence.fetch_add (1, std::memory_order_release);

    // At rest (nothing plays, sounds or records, no effect is on, and the
    // last blocks and meters have died away) the mixer would only run its
    // filters over silence: the outputs get silence straight away.
    if (resting && silentBefore && sourcesAreSilent())
    {
        for (int i = 0; i < numOutputs; ++i)
            if (outputs[i] != nullptr)
                juce::FloatVectorOperations::clear (outputs[i] + offset, n);
        return;
    }
    resting = false;

    mixer.deckBpm1 = (float) deck1.currentBpm.load();
    mixer.deckBpm2 = (float) deck2.currentBpm.load();

    mixer.process (deck1Buffer, deck2Buffer, masterBuffer, cueBuffer, n);
    sampler.process (masterBuffer, n);
    masterLimiter.process (masterBuffer, n);
    recorder.pushBlock (masterBuffer, n);

    routeOutputs (masterBuffer, cueBuffer, outputs, numOutputs, offset, n,
                  masterOutputPair.load(), cueOutputPair.load());

    // Rest once this block was silent below hearing and every meter has
    // decayed below its first segment; the meters then read 0.
    if (silentBefore && sourcesAreSilent())
    {
        float loudest = mixer.loudestMeter();
        for (auto* buffer : { &masterBuffer, &cueBuffer })
            for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
                loudest = juce::jmax (loudest, buffer->getMagnitude (ch, 0, n));
        if (loudest < restLevel)
        {
            mixer.silenceMeters();
            resting = true;
        }
    }
}

void AudioEngine::routeOutputs (const juce::AudioBuffer<float>& master, const juce::AudioBuffer<float>& cue,
                                float* const* outputs, int numOutputs, int offset, int n,
                                int masterPair, int cuePair)
{
    for (int i = 0; i < numOutputs; ++i)
    {
        float* out = outputs[i];
        if (out == nullptr)
            continue;
        out += offset;

        const float* source = nullptr;
        if (numOutputs < 4)
        {
            if (i < 2)
                source = master.getReadPointer (i);
        }
        else if (i == 2 * masterPair)      source = master.getReadPointer (0);
        else if (i == 2 * masterPair + 1)  source = master.getReadPointer (1);
        else if (i == 2 * cuePair)         source = cue.getReadPointer (0);
        else if (i == 2 * cuePair + 1)     source = cue.getReadPointer (1);

        if (source != nullptr)
            juce::FloatVectorOperations::copy (out, source, n);
        else
            juce::FloatVectorOperations::clear (out, n);
    }
}

//==============================================================================
void AudioEngine::setCrossfader (float position)
{
    const float a = juce::jlimit (-1.0f, 1.0f, position);
    crossfader = a;
    mixer.crossfader = a;

    if (! tempoBlendEnabled || ! deck1.loaded || ! deck2.loaded)
        return;

    const int zone = a <= -0.75f ? 0 : (a >= 0.75f ? 2 : 1);
    const int previous = crossfaderZone.load();
    const bool bothPlaying = deck1.playing && deck2.playing;

    if (previous == 0 && zone == 1 && bothPlaying)
        phaseAlign (deck1, deck2);
    else if (previous == 2 && zone == 1 && bothPlaying)
        phaseAlign (deck2, deck1);

    crossfaderZone = zone;
    applyTempoBlend (a);
}

void AudioEngine::setTempoBlendEnabled (bool on)
{
    tempoBlendEnabled = on;
    if (on)
        applyTempoBlend (crossfader.load());
}

void AudioEngine::applyTempoBlend (float position)
{
    if (! tempoBlendEnabled || ! deck1.loaded || ! deck2.loaded)
        return;

    // The decks meet at a tempo blended from their real tempi (their grids'
    // beats), not from the whole BPMs that are shown: matched as 130 and 133,
    // tracks at 130 and 133.33 BPM drift 2.5 ms apart every second. Where a
    // track's real tempo is its whole BPM this is the same blend.
    if (deck1.baseBpm.load() <= 0.0 || deck2.baseBpm.load() <= 0.0)
        return;
    const double a = 60.0 / gridBeatOf (deck1);
    const double b = 60.0 / gridBeatOf (deck2);

    const double t = juce::jlimit (0.0, 1.0, ((double) position + 1.0) * 0.5);
    const double target = (1.0 - t) * a + t * b;
    deck1.setPitchPercent ((float) ((target / a - 1.0) * 100.0));
    deck2.setPitchPercent ((float) ((target / b - 1.0) * 100.0));
}

void AudioEngine::phaseAlign (DeckPlayer& leader, DeckPlayer& follower)
{
    alignPhases (leader, follower, false);
}

void AudioEngine::alignPhases (DeckPlayer& leader, DeckPlayer& follower, bool restart)
{
    if (! leader.loaded || ! follower.loaded || leader.scratching || follower.scratching)
        return;

    // Each deck's beat phase is its position within its own beat grid: the
    // grid's beats begin at the track's grid phase (a track with a lead-in,
    // an intro or a pick-up has its beats off the whole seconds) and step by
    // the grid's period, the track's real beat (a whole BPM would slip off
    // the beats of a track at 123.5 by a quarter beat a minute). Positions
    // are seconds of each file, so a beat is the grid's period whatever the
    // pitch; the follower moves by the difference of the two phases, as a
    // share of its own beat.
    auto phaseOf = [] (double position, double beat)
    {
        const double p = std::fmod (position, beat) / beat;
        return p < 0.0 ? p + 1.0 : p;
    };

    const double leaderBeat = gridBeatOf (leader), followerBeat = gridBeatOf (follower);
    double leaderAt = 0.0, followerAt = 0.0;
    positionsBetweenBlocks (leader, follower, leaderAt, followerAt);
    double d = phaseOf (leaderAt - leader.gridPhaseSeconds.load(), leaderBeat)
             - phaseOf (followerAt - follower.gridPhaseSeconds.load(), followerBeat);
    if (d > 0.5)  d -= 1.0;
    if (d < -0.5) d += 1.0;
    // A follower that has just started (automix starts the incoming track
    // from its beginning) may be too near its start to go back: it goes on
    // to the next beat instead of stopping at the start, off the beat.
    if (followerAt + d * followerBeat < 0.0)
        d += 1.0;
    // The move is relative: blocks rendered since the reads moved both decks
    // on together and leave the difference as it was.
    if (restart)
        follower.jumpRelative (d * followerBeat);
    else
        follower.seekRelative (d * followerBeat);
}

void AudioEngine::positionsBetweenBlocks (DeckPlayer& a, DeckPlayer& b, double& atA, double& atB)
{
    // A sequence lock the audio thread writes around its deck renders: the
    // two reads count only when no render began or ran meanwhile. Each read
    // takes its deck's lock, so a render it waited for shows in the count.
    const auto giveUpAt = juce::Time::getMillisecondCounter() + snapshotPatienceMs;
    for (;;)
    {
        const auto before = renderSequence.load (std::memory_order_acquire);
        if ((before & 1u) == 0)
        {
            atA = a.getCurrentPosition();
            atB = b.getCurrentPosition();
            if (renderSequence.load (std::memory_order_acquire) == before)
                return;
        }
        if (juce::Time::getMillisecondCounter() >= giveUpAt)
            break;
        std::this_thread::yield();
    }

    // No gap between blocks came in time (a busy machine, or a thread of
    // ours held up between its reads): each deck says where it stood after
    // the last block both have finished, however far into the next block
    // the audio thread is.
    for (;;)
    {
        const auto finished = renderSequence.load (std::memory_order_acquire) / 2u;
        if (a.getPositionAfterBlock (finished, atA) && b.getPositionAfterBlock (finished, atB))
            return;
        std::this_thread::yield();
    }
}

void AudioEngine::syncDeck (DeckPlayer& leader, DeckPlayer& follower)
{
    if (! leader.loaded || leader.currentBpm.load() <= 0.0 || follower.baseBpm.load() <= 0.0)
        return;

    // The tempo the leader is heard at, in beats of its grid (a track at
    // 123.5 matched as 123 or 124 drifts 4 ms a second off its partner),
    // brought onto the follower's grid.
    const double leaderSpeed = 1.0 + DeckPlayer::appliedPitchPercent (leader.pitchPercent.load()) / 100.0;
    const double heardBeat = gridBeatOf (leader) / leaderSpeed;
    follower.setPitchPercent ((float) ((gridBeatOf (follower) / heardBeat - 1.0) * 100.0));

    // A key-locked follower would still play out what its stretcher took in
    // at the old speed (from 1.0 to 1.2 that leaves it a dozen milliseconds
    // off the place the new speed takes it to): it starts again from its
    // aligned place, heard at the new speed from the next block.
    if (leader.playing && follower.playing)
        alignPhases (leader, follower, true);
}

//==============================================================================
bool AudioEngine::toggleRecording (juce::File& out)
{
    if (recorder.recording)
    {
        out = recorder.currentFile;
        recorder.stop();
        return false;
    }

    const auto folder = getRecordingDirectory();
    if (! folder.isDirectory())
        folder.createDirectory();

    const auto name = "Dravik_Mix_" + juce::Time::getCurrentTime().formatted ("%Y-%m-%d_%H%M%S") + ".wav";
    const auto file = folder.getChildFile (name);

    if (! recorder.start (file, sampleRate.load(), 2))
        return false;

    // The recorder never overwrites an existing take: it may have chosen a
    // free sibling name.
    out = recorder.currentFile != juce::File() ? recorder.currentFile : file;
    return true;
}

juce::File AudioEngine::getDefaultRecordingDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Dravik_Recordings");
}

juce::File AudioEngine::getRecordingDirectory()
{
    if (recordingDirectory.isDirectory())
        return recordingDirectory;

    const auto stored = SettingsFile::read (recordingDirectoryKey);
    if (! stored.isVoid())
    {
        const auto path = stored.toString().trim();
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).exists())
        {
            recordingDirectory = juce::File (path);
            return recordingDirectory;
        }
    }
    return getDefaultRecordingDirectory();
}

void AudioEngine::setRecordingDirectory (const juce::File& folder)
{
    recordingDirectory = folder;

    auto settings = SettingsFile::load();
    if (folder == getDefaultRecordingDirectory() || ! folder.exists())
        settings->removeProperty (recordingDirectoryKey);
    else
        settings->setProperty (recordingDirectoryKey, folder.getFullPathName());
    SettingsFile::save (*settings);
}
