#pragma once

#include "engine/playback/ReadAheadSource.h"
#include "engine/playback/TimeStretcher.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>
#include <array>
#include <functional>
#include <atomic>
#include <memory>
#include <vector>

// One deck's player: loads and analyses a file, reads it ahead on the
// engine's streaming thread and renders it at the device rate through a
// varispeed resampler or, with key lock, through the time-stretcher; with a
// loop, four hot cues, an end-of-track stop and scratching.
//
// Positions, loop points and hot cues are seconds of the file. sourceLock
// guards the source chain and the metadata strings; every other shared value
// is atomic. The waveform curves and loadedFile belong to the message thread.
class DeckPlayer : public juce::AudioSource
{
public:
    DeckPlayer (juce::AudioFormatManager& formats, juce::TimeSliceThread& streamingThread);
    ~DeckPlayer() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Message thread. Analyses the file before taking the lock and holds the
    // lock only to install it; false (and nothing changed) when it cannot be
    // read, with the reason in getLoadError().
    bool loadFile (const juce::File& file);

    // Message thread. The same load done on the deck's loader thread: the
    // deck takes the new track (fading a playing one out) once its analysis
    // is done, then onDone (ok) is called on the message thread; loading is
    // true meanwhile. A later load (either kind) supersedes one still running,
    // whose onDone is then never called; a failed load changes nothing.
    void loadFileInBackground (const juce::File& file, std::function<void (bool)> onDone);

    // Message thread: a background load still running ends at its next
    // decoded block and is dropped with what it was to do (its onDone is
    // never called); the deck keeps what it has. For the end of the program,
    // which does not wait for a long track's analysis.
    void cancelLoad();

    // Message thread: why the last load (either kind) failed (empty after a success).
    juce::String getLoadError() const { return loadError; }

    // Any thread but the audio thread: a press of PLAY/PAUSE (the button,
    // its key, a controller). A playing deck pauses. While a background load
    // runs, the press is kept for the track being loaded: the deck starts
    // once that load is in; a second press takes it back, and a failed load,
    // a newer load, CUE and stop drop it. Otherwise the deck plays.
    void pressPlay();
    // Message thread: the track of the load now running starts once it is
    // in, as if PLAY had been pressed during the load (autoplay).
    void playWhenLoaded();
    // A press of PLAY waits for the load now running.
    bool isPlayPending() const;

    // Not on the audio thread (it wakes the streaming thread).
    void play();
    void pause();
    void stop();
    void returnToCue();

    double getCurrentPosition();
    // The engine names each block it renders before rendering the deck in
    // it (blocks count up from 1).
    void setBlockInRender (juce::uint32 block) noexcept { blockInRender.store (block, std::memory_order_relaxed); }
    // The deck's position as it stood after the engine's block `block`: the
    // position now, or the one before the deck's block block + 1 when the
    // audio thread has rendered the deck in that block already. False when
    // the deck has rendered blocks beyond that (read again with a newer
    // block).
    bool getPositionAfterBlock (juce::uint32 block, double& seconds);
    void seekRelative (double seconds);
    void setPosition (double seconds);
    // seekRelative that always starts playback again from the new place: a
    // key-locked deck then drops what its stretcher holds (taken in at the
    // speed before a change of pitch, it would be heard at that speed) and
    // is heard at the new place and the current speed from the next block.
    void jumpRelative (double seconds);

    void setPitchPercent (float percent);
    void setPitchBend (float offset);
    void updatePlaybackRatio();

    // The pitch a deck plays at for a tempo-fader value: the playback speed
    // stays within 0.2 to 2.0, so a tempo blend that asks +113 % plays +100 %.
    static float appliedPitchPercent (float percent) noexcept;

    // The track's beat in seconds of its file: its grid's period, or a beat
    // of its whole BPM for a deck loaded before it had a grid; 0 while
    // nothing is loaded. The same whatever the pitch (positions, loops and
    // cues are seconds of the file).
    double gridBeatSeconds() const noexcept;

    // The tempo the deck plays at, as the deck view shows it: its grid's
    // tempo (60 / gridBeatSeconds) times the pitch it plays at, without the
    // bend; 0 while nothing is loaded. Two decks the tempo blend or a sync
    // matched read the same. currentBpm stays the whole BPM times the pitch
    // (what the effects, the library and smart automix work with).
    double playedBpm() const noexcept;

    void startScratch();
    void endScratch();

    void setLoop (double startSeconds, double lengthSeconds, bool enabled);
    void exitLoop();

    void setHotCue (int index, double seconds);
    void clearHotCue (int index);
    bool isHotCueSet (int index) const;
    double getHotCuePosition (int index) const;
    void jumpToHotCue (int index);

    juce::String getTitle();
    juce::String getArtist();
    juce::String getKeyText();
    juce::Colour getKeyColour();

    // Waits (up to timeoutMs, without holding the lock) until the read-ahead
    // holds the next numFrames frames of the file; for offline renders that
    // must not hear a gap.
    bool waitForReadAhead (int numFrames, int timeoutMs);

    juce::CriticalSection sourceLock;
    // Blocks rendered as silence because the read-ahead did not hold their
    // frames yet (the deck stays where it is meanwhile).
    std::atomic<int> starvedBlocks { 0 };
    juce::File loadedFile;
    std::atomic<int> blockSize { 512 };
    std::atomic<bool> loaded { false };
    std::atomic<bool> loading { false };
    std::atomic<bool> playing { false };
    std::atomic<double> durationSeconds { 0.0 };
    std::atomic<double> baseBpm { 0.0 };
    std::atomic<double> currentBpm { 0.0 };
    // The track's beat grid (BeatAnalysis::gridPeriod and gridPhase): beats
    // at gridPhaseSeconds + k * gridPeriodSeconds of the file. The period is
    // the track's real beat, measured to a fraction of a BPM; baseBpm stays
    // the whole number that is shown and stored. 0 before the first load.
    std::atomic<double> gridPeriodSeconds { 0.0 };
    std::atomic<double> gridPhaseSeconds { 0.0 };
    std::atomic<float> pitchPercent { 0.0f };
    std::atomic<float> pitchBend { 0.0f };
    std::atomic<float> pitchRangePercent { 8.0f };
    std::atomic<int> jogMode { 0 };
    std::atomic<bool> keyLock { true };
    std::atomic<bool> scratching { false };
    std::atomic<float> jogVelocity { 0.0f };
    std::atomic<bool> loopEnabled { false };
    std::atomic<double> loopStartSeconds { 0.0 };
    std::atomic<double> loopLengthSeconds { 0.0 };
    std::array<std::atomic<double>, 4> hotCuePositions {};
    std::array<std::atomic<bool>, 4> hotCueSet {};
    std::vector<float> waveformPeak, waveformBody, waveformTransient;
    std::atomic<double> sampleRate { 44100.0 };

    static constexpr int historyLength = 768000;   // output history, device-rate frames
    static constexpr int tailLength = 64;          // crossfade at a change of scratch direction
    static constexpr int readAheadSamples = 131072;
    static constexpr int historySamples = 32768;   // kept behind the read position

    // What tests and the engine bench check inside, reached only through
    // this (defined in tests/support/EngineTestAccess.h).
    struct TestAccess;

private:
    juce::String loadError;

    // True once the audio after the track start, the loop start and every set
    // hot cue is held in memory (a jump there then never waits for the disk).
    bool cuesHeld();

    struct SourceChain
    {
        std::unique_ptr<ReadAheadSource> readAhead;
        std::unique_ptr<juce::ResamplingAudioSource> resampler;
        double fileRate = 44100.0;
        int preparedBlock = 0;

        // Each source is deleted before the one it reads from.
        void clear()
        {
            resampler.reset();
            readAhead.reset();
        }
        double preparedRate = 0.0;
    };

    enum class RenderMode { silent, varispeed, stretched, scratch };

    // A decoded and analysed track waiting to be installed.
    struct PendingLoad
    {
        juce::File file;
        SourceChain chain;
        juce::String title, artist, keyText, keyCamelot;
        std::vector<float> peak, body, transient;
        double duration = 0.0, bpm = 0.0, gridPeriod = 0.0, gridPhase = 0.0;
        int channels = 2;
    };
    // Null with an empty error when shouldStop ended the analysis.
    std::unique_ptr<PendingLoad> analyseForLoad (const juce::File& file, juce::String& error,
                                                 const std::function<bool()>& shouldStop = {});
    void fadeOutBeforeLoad();
    void dropPlayWish();
    void installLoad (PendingLoad& pending);
    void renderBlock (const juce::AudioSourceChannelInfo& info);

    void prepareChain (SourceChain& chain, int block, double rate);
    // Where each cue's audio is held in the read-ahead.
    enum HeldPlace { trackStartPlace = 0, loopStartPlace = 1, firstHotCuePlace = 2 };
    // Keeps the audio after a cue in memory (a negative time lets it go), then
    // has the streaming thread read it at once. Not on the audio thread.
    void holdCueAudio (int place, double seconds);
    void applyPlaybackRatioLocked();
    double fileRateLocked() const;
    bool setPositionLocked (double seconds);
    // Where a relative move from the place heard lands, within the track.
    double relativeTargetLocked (double delta) const;
    void restartLocked (double seconds, bool stretched);
    double heardSecondsLocked() const;
    void forgetPassedShiftsLocked();
    // Has the streaming thread look at the ring now (not on the audio thread).
    void wakeReadAhead();
    void followRenderModeLocked();
    int framesNeededLocked (int numSamples) const;
    double playbackSpeed() const;
    bool renderStarvedIfNotReady (const juce::AudioSourceChannelInfo& info);
    void renderNormal (const juce::AudioSourceChannelInfo& info);
    void renderStretched (const juce::AudioSourceChannelInfo& info);
    void renderResampled (const juce::AudioSourceChannelInfo& info);
    void writeScratchHistory (const juce::AudioSourceChannelInfo& info);
    void rememberLastOutput (const juce::AudioSourceChannelInfo& info);

    // Scratch branch of the renderer (DeckPlayerScratch.cpp).
    void renderScratch (const juce::AudioSourceChannelInfo& info);
    void renderBackwards (const juce::AudioSourceChannelInfo& info, float c, double rate);
    void beginTailFade();
    void applyTailFade (const juce::AudioSourceChannelInfo& info);
    void moveSourceTo (double seconds);
    double readSecondsLocked() const;
    void shiftReadPositionLocked (double seconds);

    juce::AudioFormatManager& formatManager;
    juce::TimeSliceThread& thread;

    SourceChain chain;
    std::unique_ptr<TimeStretcher> stretcher;
    double preparedStretchRate = 0.0;
    int numChannels = 2;
    juce::String title, artist, keyText { "--" }, keyCamelot { "--" };

    // Scratch state: the flags the message thread resets are atomic; the rest
    // belongs to the audio thread.
    std::atomic<double> scratchPosition { 0.0 };
    std::atomic<int> scratchDirection { 0 };
    std::atomic<bool> scratchStarted { false };
    juce::AudioBuffer<float> scratchHistory { 2, historyLength };
    int historyWriteIndex = 0;
    int historyFilled = 0;
    double reverseReadPosition = 0.0;
    juce::AudioBuffer<float> scratchTail { 2, 2 * tailLength };
    int tailFadePosition = tailLength;   // tailLength: no fade running
    float lastOutput[2] = { 0.0f, 0.0f };
    RenderMode lastMode = RenderMode::silent;
    float tailOffset[2] = { 0.0f, 0.0f };

    // Under key lock the position heard is the stretcher's; where the frames
    // it pulled were read in the file changes at every move made behind its
    // back (a loop wrap, a nudge): shifts lists those moves, oldest first
    // (source frame counted from the last restart, and the file second read
    // from that frame on). Audio thread or lock holder only.
    struct Shift { double sourceFrame, seconds; };
    static constexpr int maxShifts = 16;
    std::array<Shift, maxShifts> shifts {};
    int numShifts = 1;
    bool stretchActive = false;   // the stretcher plays the source as it now stands
    bool jumped = false;          // a seek since the last block: smooth the step
    static constexpr int resamplerWarmFrames = 32;
    bool resamplerWarmPending = false;
    double warmTargetSeconds = 0.0;
    juce::AudioBuffer<float> warmBuffer { 2, resamplerWarmFrames };

    std::atomic<int> loadGeneration { 0 };
    // The load a press of PLAY waits for (-1: none). A press can come from
    // the MIDI thread while the message thread installs the load: taking
    // this lock around the press and around the install's end makes every
    // press act either on the load still running or on the track installed.
    juce::CriticalSection playWishLock;
    int playWishGeneration = -1;

    // Test seams, set only through TestAccess before the deck is used: a
    // call at named points (on the loader thread as a background load's job
    // starts and as the destructor's last job runs, on the destroying
    // thread once the destructor stopped waiting), and the destructor's
    // waits for a running load and for the loader thread's exit.
    enum class TestPoint { loadJobStarts, destructorWaited, exitJobRuns };
    std::function<void (TestPoint)> testPoint;
    int runningLoadWaitMs = 30000, loaderExitWaitMs = 2000;
    // A finished background load waits here, not inside the message that
    // announces it: a message still queued when the deck goes would
    // otherwise free the track's read-ahead after the streaming thread.
    juce::CriticalSection landedLock;
    std::shared_ptr<PendingLoad> landedLoad;
    int landedGeneration = -1;
    std::atomic<int> fadeRequest { 0 };   // 1: asked by a load, 2: faded
    std::atomic<juce::uint32> lastRenderMs { 0 };
    // Under sourceLock: the engine's block this deck last moved in (0 once a
    // seek from outside the audio thread has placed it anew) and where it
    // was heard before that block.
    std::atomic<juce::uint32> blockInRender { 0 };
    juce::uint32 lastMovedBlock = 0;
    double heardBeforeLastBlock = 0.0;
    std::shared_ptr<int> aliveToken = std::make_shared<int> (0);
    juce::ThreadPool loader { 1 };   // last: its job is gone before anything it uses

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckPlayer)
};
