/*
 * Connects the audio engine to MIDI controllers. refreshDevices registers this object on each
 * available input and opens one output, and closeDevices undoes both. The input thread passes each
 * message to the monitor, then learn, then the mapped-action dispatcher, then the built-in layout.
 * Interface work goes through post, whose calls are skipped once aliveToken is reset. Jog touch
 * bends are released by a 40 Hz timer that runs only while a bend is active.
 */
#include "midi/MidiManager.h"

#include "engine/AudioEngine.h"

MidiManager::MidiManager (AudioEngine& e) : engine (e) {}

// Callbacks are removed first, so no input handler runs during teardown; resetting aliveToken then
// makes every call still queued by post skip its body.
MidiManager::~MidiManager()
{
    closeDevices();
    aliveToken.reset();
    output.reset();
}

DeckPlayer& MidiManager::deck (int index)     { return index == 0 ? engine.deck1 : engine.deck2; }
ChannelStrip& MidiManager::strip (int index)  { return index == 0 ? engine.mixer.channel1 : engine.mixer.channel2; }

//==============================================================================
void MidiManager::start()
{
    refreshDevices();
}

// Closes first, so each input's callback is added only once and the previous output is released
// before another one is opened.
void MidiManager::refreshDevices()
{
    closeDevices();

    connectedInputNames.clear();
    for (const auto& device : juce::MidiInput::getAvailableDevices())
    {
        engine.deviceManager.setMidiInputDeviceEnabled (device.identifier, true);
        engine.deviceManager.addMidiInputDeviceCallback (device.identifier, this);
        registeredInputIds.add (device.identifier);
        connectedInputNames.add (device.name);
    }

    const auto outputs = juce::MidiOutput::getAvailableDevices();
    for (const auto& device : outputs)
    {
        if (device.name.contains ("DDJ") || device.name.contains ("Pioneer"))
        {
            output = juce::MidiOutput::openDevice (device.identifier);
            break;
        }
    }

    // The fallback never takes a "Through" port: it would loop every LED note
    // straight back in as a controller message.
    if (output == nullptr)
    {
        for (const auto& device : outputs)
        {
            if (device.name.containsIgnoreCase ("Through"))
                continue;
            output = juce::MidiOutput::openDevice (device.identifier);
            break;
        }
    }

    anyInputConnected = ! connectedInputNames.isEmpty();
    if (onDevicesChanged)
        onDevicesChanged();

    // The touch-bend countdown needs the timer only while a bend is held; a
    // rescan in the middle of one must still release it.
    if (touchBendActive[0].load() || touchBendActive[1].load())
    {
        bendTimerWanted = true;
        startTimerHz (40);
    }
}

void MidiManager::closeDevices()
{
    stopTimer();
    bendTimerWanted = false;

    // Removing a callback waits for a running handler to return, so no
    // handler can still use the output deleted below.
    for (const auto& id : registeredInputIds)
        engine.deviceManager.removeMidiInputDeviceCallback (id, this);
    registeredInputIds.clear();
    output.reset();
}

juce::StringArray MidiManager::getConnectedDeviceNames() const
{
    return connectedInputNames;
}

void MidiManager::sendToOutput (const juce::MidiMessage& message)
{
    // When the test sink is set it replaces the device; with neither a sink nor an output, LED
    // messages are dropped.
    if (outputSinkForTest)
        outputSinkForTest (message);
    else if (output != nullptr)
        output->sendMessageNow (message);
}

void MidiManager::post (std::function<void()> call)
{
    // Only a weak reference goes into the queued call, so the call can tell whether the manager
    // still exists when the message thread runs it.
    std::weak_ptr<int> token = aliveToken;
    juce::MessageManager::callAsync ([token, call = std::move (call)]
    {
        if (token.lock() != nullptr)
            call();
    });
}

//==============================================================================
float MidiManager::pitchWheelValue (int value14) noexcept
{
    // The centre is 8192, with a dead zone of 32 on either side: 8224 gives 0, 8225 about 0.004, 0
    // gives -1, and 16383 just under +1.
    const int d = value14 - 8192;
    if (std::abs (d) <= 32)
        return 0.0f;
    return juce::jlimit (-1.0f, 1.0f, (float) d / 8192.0f);
}

float MidiManager::touchBend (int v) noexcept
{
    // Each step away from the centre value 64 bends by 0.025, capped at ±0.15: 65 gives 0.025, 60
    // gives -0.1, and 70 and above give 0.15.
    return juce::jlimit (-0.15f, 0.15f, (float) (v - 64) * 0.025f);
}

juce::String MidiManager::describeForMonitor (const juce::MidiMessage& m)
{
    const int status = m.getRawDataSize() > 0 ? m.getRawData()[0] : 0;
    if (m.isController())
        return juce::String::formatted ("Status: 0x%02X (CC) | Control: %d | Valor: %d",
                                        status, m.getControllerNumber(), m.getControllerValue());
    if (m.isNoteOn())
        return juce::String::formatted ("Status: 0x%02X (NoteOn) | Nota: %d | Velocidad: %d",
                                        status, m.getNoteNumber(), (int) m.getVelocity());
    // A note-on with velocity 0 is not a note-on here, so it falls to this line, because isNoteOff
    // is asked to count it.
    if (m.isNoteOff (true))
        return juce::String::formatted ("Status: 0x%02X (NoteOff) | Nota: %d | Velocidad: %d",
                                        status, m.getNoteNumber(), (int) m.getVelocity());
    if (m.isPitchWheel())
        return juce::String::formatted ("Status: PitchBend | Valor: %d", m.getPitchWheelValue());
    return m.getDescription();
}

//==============================================================================
void MidiManager::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m)
{
    if (onMidiMonitor)
    {
        // The text is built on the input thread and copied into the posted call, so the monitor
        // never touches the message itself.
        auto text = describeForMonitor (m);
        post ([this, text] { if (onMidiMonitor) onMidiMonitor (text); });
    }

    // Only note-ons, controllers and the pitch wheel are learned; anything else, such as a
    // note-off, goes on to the mapping lookup even while learning.
    if (mappings.isLearning() && (m.isNoteOn() || m.isController() || m.isPitchWheel()))
    {
        post ([this, copy = m] { mappings.handleLearnMessage (copy); });
        return;
    }

    // If a mapping's action refuses this kind of message, for example a note bound to a fader, the
    // built-in layout still gets to try it.
    if (const auto* definition = mappings.findDefinitionFor (m))
    {
        if (dispatchMappedAction (*definition, m))
        {
            noticeEngineChanged();
            return;
        }
    }

    handleBuiltInLayout (m);
    noticeEngineChanged();
}

void MidiManager::noticeEngineChanged()
{
    // One notice in flight at a time: a jog wheel sends hundreds of messages
    // a second, and the views read the engine's state, not the messages.
    // The notice is posted after the message's writes, so what it wakes
    // sees them.
    if (! onEngineChanged || changeNoticePending.exchange (true))
        return;
    // The flag is cleared before the callback runs, so a message that arrives during the callback
    // posts the next notice instead of being lost.
    post ([this]
    {
        changeNoticePending = false;
        if (onEngineChanged)
            onEngineChanged();
    });
}

bool MidiManager::dispatchMappedAction (const MidiActionDefinition& definition, const juce::MidiMessage& m)
{
    const auto& id = definition.id;
    const bool noteOn = m.isNoteOn();
    const bool controller = m.isController();
    const int v = controller ? m.getControllerValue() : 0;
    const float x = controllerValue (v);
    // The deck comes from the id: one that contains deck1 or ends in _d1 means deck 0, and
    // anything else deck 1, so global ids get 1 and ignore it.
    const int d = (id.contains ("deck1") || id.endsWith ("_d1")) ? 0 : 1;

    auto needNote = [&] { return noteOn; };
    auto needCc = [&] { return controller; };

    if (id == "deck1_play" || id == "deck2_play")
    {
        if (! needNote()) return false;
        playPause (d);
        return true;
    }
    if (id == "deck1_cue" || id == "deck2_cue")
    {
        if (! needNote()) return false;
        cueDeck (d);
        return true;
    }
    if (id == "deck1_sync" || id == "deck2_sync")
    {
        if (! needNote()) return false;
        syncDeck (d);
        return true;
    }
    if (id == "deck1_range" || id == "deck2_range")
    {
        if (! needNote()) return false;
        cyclePitchRange (d);
        return true;
    }
    if (id == "deck1_tempo" || id == "deck2_tempo")
    {
        float value;
        if (m.isPitchWheel())
            value = pitchWheelValue (m.getPitchWheelValue());
        else if (controller)
            value = 2.0f * x - 1.0f;
        else
            return false;
        // The value is scaled by the deck's range: CC 127 gives +1, so a 16 percent range sets +16
        // percent, and CC 0 sets -16.
        deck (d).setPitchPercent (value * deck (d).pitchRangePercent.load());
        return true;
    }
    if (id == "deck1_jog_ring" || id == "deck2_jog_ring")
    {
        if (! needCc()) return false;
        auto& player = deck (d);
        // Value 64 means no movement; otherwise a playing deck bends briefly and a stopped deck
        // seeks, with 65 moving about 8.3 ms forward.
        if (player.loaded.load() && v != 64)
        {
            if (player.playing.load())
                beginTouchBend (d, v);
            else
                player.seekRelative (jogStepSeconds (v));
        }
        return true;
    }
    if (id == "deck1_jog_platter" || id == "deck2_jog_platter")
    {
        if (! needCc()) return false;
        auto& player = deck (d);
        if (player.loaded.load() && v != 64)
            player.seekRelative (jogStepSeconds (v));
        return true;
    }
    if (id == "mixer_fader_d1" || id == "mixer_fader_d2")
    {
        if (! needCc()) return false;
        strip (d).volume = x;
        return true;
    }
    if (id == "mixer_crossfader")
    {
        if (! needCc()) return false;
        engine.setCrossfader (2.0f * x - 1.0f);
        return true;
    }
    if (id == "mixer_master_vol" || id == "mixer_phones_vol")
    {
        if (! needCc()) return false;
        auto& target = id == "mixer_master_vol" ? engine.mixer.masterVolume : engine.mixer.phonesVolume;
        target = juce::jlimit (0.0f, 2.0f, 1.5f * x);
        return true;
    }
    if (id == "mixer_cue_d1" || id == "mixer_cue_d2")
    {
        if (! needNote()) return false;
        // The LED answer goes back on the same channel and note that pressed the button.
        toggleHeadphoneCue (d, true, m.getChannel(), m.getNoteNumber());
        return true;
    }
    if (id.startsWith ("eq_"))
    {
        if (! needCc()) return false;
        auto& s = strip (d);
        // Gain spans 0..2, the filter -1..1 and the three bands 0..1; an eq_ id with any other
        // suffix is refused.
        if (id.startsWith ("eq_gain"))        s.gain = 2.0f * x;
        else if (id.startsWith ("eq_high"))   s.eqHigh = x;
        else if (id.startsWith ("eq_mid"))    s.eqMid = x;
        else if (id.startsWith ("eq_low"))    s.eqLow = x;
        else if (id.startsWith ("eq_filter")) s.filter = 2.0f * x - 1.0f;
        else return false;
        return true;
    }
    if (id.startsWith ("pad_hotcue"))
    {
        if (! needNote()) return false;
        // The index is the first of hotcue1..hotcue4 found in the id, or 0 if none is found. The
        // deck here comes only from the _d1 suffix, so pad_hotcue3_d2 acts on index 2 of deck 1.
        int index = 0;
        for (int i = 0; i < 4; ++i)
        {
            if (id.contains ("hotcue" + juce::String (i + 1)))
            {
                index = i;
                break;
            }
        }
        hotCue (id.endsWith ("_d1") ? 0 : 1, index);
        return true;
    }
    if (id == "browser_rotate")
    {
        if (! needCc()) return false;
        browseRotate (v);
        return true;
    }
    if (id == "browser_push")
    {
        if (! needNote()) return false;
        if (onBrowserPush)
            post ([this] { if (onBrowserPush) onBrowserPush(); });
        return true;
    }
    if (id == "browser_load_d1" || id == "browser_load_d2")
    {
        if (! needNote()) return false;
        const int target = id == "browser_load_d1" ? 0 : 1;
        if (onLoadToDeck)
            post ([this, target] { if (onLoadToDeck) onLoadToDeck (target); });
        return true;
    }
    return false;
}

//==============================================================================
void MidiManager::playPause (int d)
{
    // When a callback is set, it takes over play and is posted to the message thread; without one,
    // the deck is pressed directly from the input thread.
    if (onPlayPause)
    {
        post ([this, d] { if (onPlayPause) onPlayPause (d); });
        return;
    }
    // The deck's own press: during a load it waits for the new track.
    deck (d).pressPlay();
}

void MidiManager::cueDeck (int d)
{
    if (onCue)
        post ([this, d] { if (onCue) onCue (d); });
    else
        deck (d).returnToCue();
}

void MidiManager::syncDeck (int d)
{
    // Through the engine: the tempo is matched on both tracks' beat grids
    // and a playing deck lands on the other's beat, as with the crossfader.
    engine.syncDeck (deck (1 - d), deck (d));
}

void MidiManager::cyclePitchRange (int d)
{
    auto& range = deck (d).pitchRangePercent;
    const float r = range.load();
    // Ranges cycle 8 to 16 to 50 and back to 8: a value under 12 goes to 16, under 30 to 50, and
    // anything else to 8.
    const float next = r < 12.0f ? 16.0f : (r < 30.0f ? 50.0f : 8.0f);
    range = juce::jmax (1.0f, next);
}

void MidiManager::hotCue (int d, int index)
{
    auto& player = deck (d);
    if (player.isHotCueSet (index))
        player.jumpToHotCue (index);
    else
        player.setHotCue (index, player.getCurrentPosition());
}

void MidiManager::toggleHeadphoneCue (int d, bool sendLed, int ledChannel, int ledNote)
{
    auto& cue = strip (d).cue;
    // Flips the headphone cue; the LED note carries velocity 127 when the cue turns on and 0 when
    // it turns off.
    const bool nowOn = ! cue.load();
    cue = nowOn;
    if (sendLed)
        sendToOutput (juce::MidiMessage::noteOn (ledChannel, ledNote, (juce::uint8) (nowOn ? 127 : 0)));
}

void MidiManager::beginTouchBend (int d, int v)
{
    deck (d).setPitchBend (touchBend (v));
    // Each jog message refills the countdown to 4 timer ticks, so at 40 Hz the bend is released
    // about 100 ms after the last message.
    touchBendCountdown[(size_t) d] = 4;
    touchBendActive[(size_t) d] = true;

    // The exchange lets only the first bend since the timer went idle post a start, and
    // startTimerHz is then called on the message thread through post.
    if (! bendTimerWanted.exchange (true))
        post ([this] { startTimerHz (40); });
}

void MidiManager::timerCallback()
{
    for (int d = 0; d < 2; ++d)
    {
        if (! touchBendActive[(size_t) d].load())
            continue;
        // The countdown is decremented first: 4 becomes 3, 2, 1, then 0 on the fourth tick, which
        // sets the bend back to 0 and ends it.
        if (--touchBendCountdown[(size_t) d] < 1)
        {
            deck (d).setPitchBend (0.0f);
            touchBendActive[(size_t) d] = false;
        }
    }

    // Nothing held: the timer stops until the next bend (a bend that began
    // meanwhile keeps it running).
    bendTimerWanted = false;
    if (touchBendActive[0].load() || touchBendActive[1].load())
        bendTimerWanted = true;
    else
        stopTimer();
}
