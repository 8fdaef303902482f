#pragma once

#include "engine/recording/AudioRecorder.h"
#include "engine/playback/DeckPlayer.h"
#include "engine/mixing/DjMixer.h"
#include "engine/mixing/SamplerBank.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>
#include <atomic>

// The single owner of everything audible: the output device, the disk
// streaming thread, the format manager, both decks, the mixer, the sampler
// and the recorder. Opens a stereo or four-output device, renders and routes
// every block, keeps the device open and owns the crossfader and recording.
class AudioEngine : public juce::AudioIODeviceCallback,
                    public juce::ChangeListener,
                    public juce::AsyncUpdater
{
public:
    AudioEngine();
    ~AudioEngine() override;

    bool start();
    void stop();
    bool initialiseAudio();

    void setCrossfader (float position);
    void setTempoBlendEnabled (bool on);
    void applyTempoBlend (float position);
    void phaseAlign (DeckPlayer& leader, DeckPlayer& follower);
    // SYNC of a controller: the follower takes the leader's tempo as heard,
    // matched on both tracks' beat grids, and, when both play, goes onto the
    // leader's beat the way the crossfader's alignment does. Message or MIDI
    // thread.
    void syncDeck (DeckPlayer& leader, DeckPlayer& follower);

    // true: a recording has just started (out = its file); false: one has just
    // stopped (out = the finished file) or starting failed (out unchanged).
    bool toggleRecording (juce::File& out);

    juce::File getRecordingDirectory();
    void setRecordingDirectory (const juce::File& folder);
    static juce::File getDefaultRecordingDirectory();

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    // The open device now delivers blocks of another size without having
    // been opened again (a JACK server's new period): the decks, the mixer
    // and the work buffers are prepared for it, as at a start, under the
    // device manager's callback lock. Message thread.
    void deviceBlockSizeChanged();
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;

    // Copies master and cue to the device outputs for one stretch of n samples
    // starting at offset: fewer than four outputs play the master on the first
    // pair only; four or more put master and cue on their pairs, the master
    // winning when both name the same pair.
    static void routeOutputs (const juce::AudioBuffer<float>& master, const juce::AudioBuffer<float>& cue,
                              float* const* outputs, int numOutputs, int offset, int n,
                              int masterPair, int cuePair);

    juce::AudioDeviceManager deviceManager;
    juce::TimeSliceThread streamingThread { "DJ Disk Streaming Thread" };
    juce::AudioFormatManager formatManager;
    DeckPlayer deck1 { formatManager, streamingThread };
    DeckPlayer deck2 { formatManager, streamingThread };
    DjMixer mixer;
    SamplerBank sampler;
    AudioRecorder recorder;
    // Audio thread: the master's last stage, after the pads: what is
    // recorded and played never goes beyond full scale.
    SafetyLimiter masterLimiter;

    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> blockSize { 512 };
    std::atomic<int> numOutputChannels { 2 };
    std::atomic<int> masterOutputPair { 0 };
    std::atomic<int> cueOutputPair { 1 };
    std::atomic<bool> tempoBlendEnabled { false };
    std::atomic<float> crossfader { 0.0f };
    std::atomic<int> crossfaderZone { 1 };

private:
    // Retries opening a device once a second after the device went away and
    // the immediate re-open failed (a JACK server restarting, a USB interface
    // plugged back in), until a device is open again or shutdown begins.
    class ReopenTimer : public juce::Timer
    {
    public:
        explicit ReopenTimer (AudioEngine& e) : engine (e) {}
        void timerCallback() override;
    private:
        AudioEngine& engine;
    };

    // Both decks' positions as they stood between the same two blocks: the
    // audio thread renders deck 1, then deck 2, so two plain reads may fall
    // on either side of one deck's block and be a block apart.
    void positionsBetweenBlocks (DeckPlayer& a, DeckPlayer& b, double& atA, double& atB);
    // phaseAlign; with restart the follower starts again from its new place
    // (DeckPlayer::jumpRelative) instead of moving what it reads.
    void alignPhases (DeckPlayer& leader, DeckPlayer& follower, bool restart);

    bool hasOpenDevice() const;
    void reopenOrRetryLater();
    void enableOutputs();
    void renderBlock (float* const* outputs, int numOutputs, int offset, int n);
    // Nothing that makes sound is active: no deck plays, no pad sounds, no
    // take records and no effect is on.
    bool sourcesAreSilent() const noexcept;

    // Below -60 dB: far under the meters' first segment and the last trace of
    // a filter's or a stopped deck's tail.
    static constexpr float restLevel = 0.001f;
    void shutDown();

    juce::AudioBuffer<float> deck1Buffer, deck2Buffer, masterBuffer, cueBuffer;
    juce::File recordingDirectory;
    std::atomic<bool> shuttingDown { false };
    std::atomic<bool> initialising { false };
    std::atomic<bool> deviceWasLost { false };
    // Odd while the audio thread renders the decks of a block, even between
    // blocks; counts up by two every block.
    std::atomic<juce::uint32> renderSequence { 0 };
    bool resting = false;   // audio thread: the last block found nothing sounding
    std::atomic<juce::uint32> lastFailedOpenMs { 0 };
    ReopenTimer reopenTimer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioEngine)
};
