// The controller layout built into the MIDI manager: what a message does when
// neither MIDI learn nor a mapping claims it. Channels 1 and 3 address deck 1,
// channels 2 and 4 deck 2, channel 7 the shared mixer controls and the
// browser, channels 8 and 9 the hot-cue pads; some rules apply on every
// channel. Runs on the MIDI input thread.
#include "midi/MidiManager.h"

#include "engine/AudioEngine.h"

void MidiManager::handleBuiltInLayout (const juce::MidiMessage& m)
{
    if (m.isPitchWheel())
    {
        const int d = m.getChannel() == 2 ? 1 : 0;
        auto& player = deck (d);
        player.setPitchPercent (pitchWheelValue (m.getPitchWheelValue()) * player.pitchRangePercent.load());
    }
    else if (m.isController())
    {
        handleBuiltInController (m.getChannel(), m.getControllerNumber(), m.getControllerValue());
    }
    else if (m.isNoteOn())   // velocity above 0; note-offs do nothing
    {
        handleBuiltInNote (m.getChannel(), m.getNoteNumber());
    }
}

void MidiManager::handleBuiltInController (int channel, int c, int v)
{
    const float x = controllerValue (v);

    if (c == 8 || c == 31)
    {
        engine.setCrossfader (2.0f * x - 1.0f);
        return;
    }

    if ((channel == 1 || channel == 3) && handleDeckController (0, c, v))
        return;
    if ((channel == 2 || channel == 4) && handleDeckController (1, c, v))
        return;

    if (channel == 7)
    {
        switch (c)
        {
            case 5:  engine.mixer.phonesVolume = juce::jlimit (0.0f, 2.0f, 1.5f * x); return;
            case 23: engine.mixer.channel1.filter = 2.0f * x - 1.0f; return;
            case 24: engine.mixer.channel2.filter = 2.0f * x - 1.0f; return;
            case 64: browseRotate (v); return;
            default: break;
        }
    }

    auto& s1 = engine.mixer.channel1;
    auto& s2 = engine.mixer.channel2;
    switch (c)
    {
        case 5:
        case 12: engine.mixer.phonesVolume = juce::jlimit (0.0f, 2.0f, 1.5f * x); break;
        case 9:  deck (0).setPitchPercent ((2.0f * x - 1.0f) * deck (0).pitchRangePercent.load()); break;
        case 14: engine.mixer.masterVolume = juce::jlimit (0.0f, 2.0f, 1.5f * x); break;
        case 19: s1.volume = x; break;
        case 20: s1.eqHigh = x; break;
        case 21: s1.eqMid = x; break;
        case 22: s1.eqLow = x; break;
        case 23: s1.filter = 2.0f * x - 1.0f; break;
        case 24: s2.volume = x; break;
        case 25: s2.eqHigh = x; break;
        case 26: s2.eqMid = x; break;
        case 27: s2.eqLow = x; break;
        case 28: s2.filter = 2.0f * x - 1.0f; break;
        case 29: deck (1).setPitchPercent ((2.0f * x - 1.0f) * deck (1).pitchRangePercent.load()); break;
        case 33:
        case 34: handleJogMessage (0, c, v); break;
        case 35: handleJogMessage (1, c, v); break;
        case 64: browseRotate (v); break;
        default: break;
    }
}

// The deck table of channels 1/3 (deck 1) and 2/4 (deck 2); false when the
// controller is not in it and the next rule should look.
bool MidiManager::handleDeckController (int d, int c, int v)
{
    if (c > 51)
        return false;

    const float x = controllerValue (v);
    auto& s = strip (d);
    switch (c)
    {
        case 0:
        case 5:  tempoMsb[(size_t) d] = v; applyFourteenBitTempo (d); return true;
        case 32:
        case 37: tempoLsb[(size_t) d] = v; applyFourteenBitTempo (d); return true;
        case 4:  s.gain = 2.0f * x; return true;
        case 7:  s.eqHigh = x; return true;
        case 11: s.eqMid = x; return true;
        case 15: s.eqLow = x; return true;
        case 19: s.volume = x; return true;
        case 33:
        case 34:
        case 38: handleJogMessage (d, c, v); return true;
        case 36:
        case 39:
        case 43:
        case 47:
        case 51: return true;   // the controller's other jog and touch strips: ignored
        default: return false;
    }
}

// A slider at the MSB-0 end gives a positive tempo change: the opposite sense
// of the pitch wheel, as the controllers this layout serves send it.
void MidiManager::applyFourteenBitTempo (int d)
{
    const int combined = tempoMsb[(size_t) d].load() * 128 + (tempoLsb[(size_t) d].load() % 128);
    const int diff = 8192 - combined;
    const float value = std::abs (diff) <= 48 ? 0.0f : juce::jlimit (-1.0f, 1.0f, (float) diff / 8192.0f);
    auto& player = deck (d);
    player.setPitchPercent (value * player.pitchRangePercent.load());
}

void MidiManager::handleJogMessage (int d, int c, int v)
{
    auto& player = deck (d);
    if (! player.loaded.load() || v == 64)
        return;

    if (c == 38)
        player.seekRelative (5.0 * jogStepSeconds (v));
    else if (player.playing.load() && c == 33)
        beginTouchBend (d, v);
    else
        player.seekRelative (jogStepSeconds (v));
}

void MidiManager::browseRotate (int v)
{
    const int delta = v >= 64 ? v - 128 : v;
    if (onBrowserRotate)
        post ([this, delta] { if (onBrowserRotate) onBrowserRotate (delta); });
}

void MidiManager::handleBuiltInNote (int channel, int n)
{
    // Rules 1 and 2: the deck's own channel.
    if (channel == 1 || channel == 2)
    {
        const int d = channel - 1;
        switch (n)
        {
            case 11: playPause (d); return;
            case 12: cueDeck (d); return;
            case 84: toggleHeadphoneCue (d, true, channel, 84); return;
            case 88: syncDeck (d); return;
            case 96: cyclePitchRange (d); return;
            default: break;
        }
    }

    // Rule 3: the browser, on any channel.
    if (n == 65)
    {
        if (onBrowserPush)
            post ([this] { if (onBrowserPush) onBrowserPush(); });
        return;
    }
    if (n == 70 || n == 71)
    {
        const int target = n == 70 ? 0 : 1;
        if (onLoadToDeck)
            post ([this, target] { if (onLoadToDeck) onLoadToDeck (target); });
        return;
    }

    // Rule 4: transport on any channel.
    switch (n)
    {
        case 11: playPause (0); return;
        case 12: cueDeck (0); return;
        case 84: toggleHeadphoneCue (0, false, 0, 0); return;
        case 15: playPause (1); return;
        case 16: cueDeck (1); return;
        default: break;
    }

    // Rule 5: hot-cue pads.
    if (channel == 8 && n >= 0 && n <= 3)
        hotCue (0, n);
    else if (channel == 9 && n >= 0 && n <= 3)
        hotCue (1, n);
    else if (n >= 1 && n <= 4 && channel != 8)
        hotCue (0, n - 1);
    else if (n >= 5 && n <= 8 && channel != 9)
        hotCue (1, n - 5);
}
