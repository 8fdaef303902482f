#pragma once

#include "midi/MidiCallback.h"
#include "midi/MidiMappingStore.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>
#include <array>
#include <atomic>
#include <memory>

class AudioEngine;
class DeckPlayer;
class ChannelStrip;

// Connects DJ controllers: enables every MIDI input, opens one output for LED
// feedback and turns each incoming message into an action. A message goes, in
// order, to the live monitor, to MIDI learn, to the learned or default mapping
// and, when no mapping claims it, to the built-in controller layout.
//
// handleIncomingMidiMessage runs on the framework's MIDI input thread. There
// the manager writes only atomics of the engine, decks and mixer and calls the
// deck operations that are safe from any thread; everything that reaches the
// interface is posted to the message thread, where the posted call asks its
// callback again and does nothing once the manager is gone.
class MidiManager : public juce::MidiInputCallback,
                    private juce::Timer
{
public:
    explicit MidiManager (AudioEngine& engine);
    ~MidiManager() override;

    MidiCallback<const juce::String&> onMidiMonitor;
    MidiCallback<> onDevicesChanged;
    MidiCallback<int> onBrowserRotate;
    MidiCallback<> onBrowserPush;
    MidiCallback<int> onLoadToDeck;
    MidiCallback<int> onPlayPause;
    MidiCallback<int> onCue;
    // Called on the message thread after messages changed the engine, the
    // decks or the mixer, so that a resting window shows the change; a burst
    // of messages gives one call.
    MidiCallback<> onEngineChanged;

    MidiMappingStore mappings;

    void start();
    void refreshDevices();
    void closeDevices();
    juce::StringArray getConnectedDeviceNames() const;
    bool isAnyInputConnected() const noexcept { return anyInputConnected; }
    void sendToOutput (const juce::MidiMessage& message);

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    bool dispatchMappedAction (const MidiActionDefinition& definition, const juce::MidiMessage& message);

    // The monitor's text for one message.
    static juce::String describeForMonitor (const juce::MidiMessage& message);

    // Value laws shared by the mapped actions and the built-in layout.
    static float controllerValue (int v) noexcept       { return (float) v / 127.0f; }
    static float pitchWheelValue (int value14) noexcept;
    static double jogStepSeconds (int v) noexcept       { return (v - 64) * 0.00833; }
    static float touchBend (int v) noexcept;

    // Tests record the LED output here instead of a device; set it before any
    // message is handled.
    void setOutputSinkForTest (std::function<void (const juce::MidiMessage&)> sink) { outputSinkForTest = std::move (sink); }
    bool isTouchBendActiveForTest (int deck) const noexcept { return touchBendActive[(size_t) deck].load(); }
    bool isBendTimerRunningForTest() const noexcept { return isTimerRunning(); }

private:
    void timerCallback() override;

    // The built-in controller layout (MidiManagerBuiltInLayout.cpp).
    void handleBuiltInLayout (const juce::MidiMessage& message);
    void handleBuiltInController (int channel, int c, int v);
    void handleBuiltInNote (int channel, int n);
    bool handleDeckController (int deck, int c, int v);
    void applyFourteenBitTempo (int deck);
    void handleJogMessage (int deck, int c, int v);
    void browseRotate (int v);

    // Actions shared by both paths.
    void playPause (int deck);
    void cueDeck (int deck);
    void syncDeck (int deck);
    void cyclePitchRange (int deck);
    void hotCue (int deck, int index);
    void toggleHeadphoneCue (int deck, bool sendLed, int ledChannel, int ledNote);
    void beginTouchBend (int deck, int v);
    void post (std::function<void()> call);
    void noticeEngineChanged();

    DeckPlayer& deck (int index);
    ChannelStrip& strip (int index);

    AudioEngine& engine;
    bool anyInputConnected = false;
    juce::StringArray connectedInputNames;
    juce::StringArray registeredInputIds;   // exactly the callbacks we added
    std::unique_ptr<juce::MidiOutput> output;
    std::function<void (const juce::MidiMessage&)> outputSinkForTest;

    std::array<std::atomic<int>, 4> tempoMsb { { { 64 }, { 64 }, { 64 }, { 64 } } };
    std::array<std::atomic<int>, 4> tempoLsb { { { 0 }, { 0 }, { 0 }, { 0 } } };
    std::array<std::atomic<bool>, 2> touchBendActive { { { false }, { false } } };
    std::array<std::atomic<int>, 2> touchBendCountdown { { { 0 }, { 0 } } };
    std::atomic<bool> bendTimerWanted { false };
    // A change notice is on its way to the message thread.
    std::atomic<bool> changeNoticePending { false };

    // Posted calls hold a weak reference to this token; it dies with the manager.
    std::shared_ptr<int> aliveToken = std::make_shared<int> (0);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiManager)
};
