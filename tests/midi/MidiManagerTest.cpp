/*
 * Tests the MIDI manager against a real engine: messages are fed on a worker thread, the way MIDI
 * input delivers them, and the message loop then runs so that posted work lands before deck, mixer
 * and callback state is checked. MidiRig builds a fresh engine on a fake 48 kHz device with both
 * decks holding a generated click track, and collects outgoing LED messages in a vector instead of
 * sending them to a device. The mapping file is deleted before and after each rig test so the
 * default bindings apply. Tests that call unbindAll exercise the built-in layout instead. The
 * value laws and monitor texts are checked without a rig.
 */
#include "midi/MidiManager.h"

#include "engine/AudioEngine.h"
#include "support/FakeDevice.h"
#include "support/MessageLoop.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
using juce::MidiMessage;

MidiMessage cc (int channel, int number, int value)  { return MidiMessage::controllerEvent (channel, number, value); }
// A velocity of 0 is passed through as a note-on, which the tests below treat as a release.
MidiMessage note (int channel, int number, int velocity = 100) { return MidiMessage::noteOn (channel, number, (juce::uint8) velocity); }

// 20 s of stereo at 44.1 kHz with a 600-frame burst every 22050 frames, one every half second, so
// the track reads as 120 BPM.
juce::File clickTrack()
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("midi-clicks.wav");
    // A file left in the temp directory is reused as is, so a change to the generator only takes
    // effect once the old file is deleted.
    if (! file.existsAsFile())
        testaudio::writeWav (file, 44100.0, 2, 44100 * 20,
                             [] (int, int frame) { return (frame % 22050) < 600 ? 0.8f * std::sin ((float) frame * 0.3f) : 0.0f; });
    return file;
}

// An engine prepared for a 48 kHz device, both decks holding a 20 s track at
// 120 BPM, and a manager whose messages arrive from a worker thread, as the
// framework's MIDI input thread delivers them.
struct MidiRig : ::testing::Test
{
    void SetUp() override
    {
        // Starts from the default bindings rather than whatever a previous test learned and saved.
        MidiMappingStore::getMidiMappingFile().deleteFile();
        engine = std::make_unique<AudioEngine>();
        // The engine is prepared for the fake device before loading, so the decks know the 48 kHz
        // rate.
        engine->audioDeviceAboutToStart (&device);
        for (auto* d : { &engine->deck1, &engine->deck2 })
        {
            d->keyLock = false;   // positions here are the plain read positions
            ASSERT_TRUE (d->loadFile (clickTrack()));
            // Loading completes asynchronously, so the message loop runs until the loaded flag is
            // set, for at most 10 s.
            ASSERT_TRUE (runMessageLoopUntil ([d] { return d->loaded.load(); }, 10000));
        }
        manager = std::make_unique<MidiManager> (*engine);
        // Captures LED feedback instead of writing it to hardware, so tests can count and inspect
        // it.
        manager->setOutputSinkForTest ([this] (const MidiMessage& m) { leds.push_back (m); });
    }

    void TearDown() override
    {
        // The manager goes first, while the engine it was built on still exists.
        manager.reset();
        engine.reset();
        MidiMappingStore::getMidiMappingFile().deleteFile();
    }

    // Sends all messages in order on one new thread, joins it, then runs the message loop for 30
    // ms. Assertions placed right after a feed rely on the posted work finishing within that time.
    void feed (std::initializer_list<MidiMessage> messages)
    {
        std::vector<MidiMessage> list (messages);
        // The list is captured by copy so the thread owns its own messages.
        std::thread midiThread ([this, list]
        {
            for (const auto& m : list)
                manager->handleIncomingMidiMessage (nullptr, m);
        });
        midiThread.join();
        runMessageLoopFor (30);   // the posted calls
    }

    // For the built-in layout: no learned or default binding claims anything.
    void unbindAll()
    {
        for (const auto& d : manager->mappings.getDefinitions())
            manager->mappings.clearBinding (d.id);
    }

    // Two channels, 512-frame blocks, 48 kHz.
    FakeDevice device { 2, 512, 48000.0 };
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MidiManager> manager;
    std::vector<MidiMessage> leds;
};
} // namespace

TEST (MidiManagerLaws, ValueLawsAndMonitorTexts)
{
    // 8 above the centre 8192 reads as zero while 33 above reads as 33/8192, so small offsets near
    // the centre are dropped.
    EXPECT_FLOAT_EQ (MidiManager::pitchWheelValue (8200), 0.0f);
    EXPECT_FLOAT_EQ (MidiManager::pitchWheelValue (8192 + 33), 33.0f / 8192.0f);
    // 16383 is 8191 above the centre, giving 8191/8192, which times an 8% range is about 7.999.
    EXPECT_NEAR (MidiManager::pitchWheelValue (16383) * 8.0f, 7.999f, 0.001f);
    EXPECT_FLOAT_EQ (MidiManager::pitchWheelValue (0), -1.0f);
    // 65 is one step above the resting value 64 and bends by 0.025; the extremes 127 and 0 reach
    // plus and minus 0.15.
    EXPECT_FLOAT_EQ (MidiManager::touchBend (65), 0.025f);
    EXPECT_FLOAT_EQ (MidiManager::touchBend (127), 0.15f);
    EXPECT_FLOAT_EQ (MidiManager::touchBend (0), -0.15f);
    EXPECT_NEAR (MidiManager::jogStepSeconds (65), 0.00833, 1e-12);

    // Channel 3 gives status 0xB2 (0xB0 plus channel minus one); the monitor labels are in
    // Spanish.
    EXPECT_EQ (MidiManager::describeForMonitor (cc (3, 7, 100)), "Status: 0xB2 (CC) | Control: 7 | Valor: 100");
    EXPECT_EQ (MidiManager::describeForMonitor (note (1, 11, 90)), "Status: 0x90 (NoteOn) | Nota: 11 | Velocidad: 90");
    // A note-on with velocity 0 is labelled NoteOff but keeps its 0x90 status.
    EXPECT_EQ (MidiManager::describeForMonitor (note (1, 11, 0)), "Status: 0x90 (NoteOff) | Nota: 11 | Velocidad: 0");
    EXPECT_EQ (MidiManager::describeForMonitor (MidiMessage::noteOff (2, 60)), "Status: 0x81 (NoteOff) | Nota: 60 | Velocidad: 0");
    EXPECT_EQ (MidiManager::describeForMonitor (MidiMessage::pitchWheel (1, 12000)), "Status: PitchBend | Valor: 12000");
    // A message of none of these kinds falls back to JUCE's own description.
    EXPECT_EQ (MidiManager::describeForMonitor (MidiMessage::midiClock()), MidiMessage::midiClock().getDescription());
}

TEST_F (MidiRig, NoDevicesIsACleanEmptyState)
{
    int changed = 0;
    manager->onDevicesChanged = [&] { ++changed; };
    manager->start();
    EXPECT_TRUE (manager->getConnectedDeviceNames().isEmpty());
    EXPECT_FALSE (manager->isAnyInputConnected());
    // Starting with no devices still reports a change once, so listeners can show the empty state.
    EXPECT_EQ (changed, 1);
    EXPECT_FALSE (manager->isBendTimerRunningForTest()) << "nothing runs at rest";
    manager->refreshDevices();
    manager->closeDevices();
    // The refresh and the close together add one more notification.
    EXPECT_EQ (changed, 2);
}

TEST_F (MidiRig, MappedMixerActionsReachTheirTargets)
{
    auto& s1 = engine->mixer.channel1;
    auto& s2 = engine->mixer.channel2;
    // Value 127 drives a target to its top and 0 to its bottom. The expectations show the ranges:
    // volume and EQ 0 to 1, gain up to 2, master and phones up to 1.5, filter -1 to 1.
    feed ({ cc (1, 19, 127), cc (2, 19, 0), cc (7, 31, 127), cc (12, 14, 127), cc (7, 5, 0),
            cc (1, 4, 127), cc (1, 7, 0), cc (1, 11, 127), cc (1, 15, 0), cc (7, 23, 0), cc (7, 24, 127),
            cc (2, 4, 0), cc (2, 7, 127), cc (2, 11, 0), cc (2, 15, 127) });
    EXPECT_FLOAT_EQ (s1.volume, 1.0f);
    EXPECT_FLOAT_EQ (s2.volume, 0.0f);
    EXPECT_FLOAT_EQ (engine->crossfader, 1.0f);
    EXPECT_FLOAT_EQ (engine->mixer.crossfader, 1.0f);
    EXPECT_FLOAT_EQ (engine->mixer.masterVolume, 1.5f);
    EXPECT_FLOAT_EQ (engine->mixer.phonesVolume, 0.0f);
    EXPECT_FLOAT_EQ (s1.gain, 2.0f);
    EXPECT_FLOAT_EQ (s1.eqHigh, 0.0f);
    EXPECT_FLOAT_EQ (s1.eqMid, 1.0f);
    EXPECT_FLOAT_EQ (s1.eqLow, 0.0f);
    EXPECT_FLOAT_EQ (s1.filter, -1.0f);
    EXPECT_FLOAT_EQ (s2.filter, 1.0f);
    EXPECT_FLOAT_EQ (s2.gain, 0.0f);
    EXPECT_FLOAT_EQ (s2.eqHigh, 1.0f);
    EXPECT_FLOAT_EQ (s2.eqMid, 0.0f);
    EXPECT_FLOAT_EQ (s2.eqLow, 1.0f);
    // Mixer moves send no LED feedback.
    EXPECT_TRUE (leds.empty());
}

TEST_F (MidiRig, MappedTransportTempoRangeAndSync)
{
    auto& d1 = engine->deck1;
    auto& d2 = engine->deck2;
    ASSERT_GT (d1.baseBpm.load(), 0.0);

    feed ({ note (1, 11) });
    EXPECT_TRUE (d1.playing);
    // Both kinds of release are ignored, so only the next press stops the deck.
    feed ({ note (1, 11, 0), MidiMessage::noteOff (1, 11) });
    EXPECT_TRUE (d1.playing) << "releases do nothing";
    feed ({ note (1, 11) });
    EXPECT_FALSE (d1.playing);

    feed ({ MidiMessage::pitchWheel (1, 16383) });
    EXPECT_NEAR (d1.pitchPercent.load(), 7.999f, 0.001f);
    feed ({ MidiMessage::pitchWheel (1, 8200) });
    EXPECT_FLOAT_EQ (d1.pitchPercent.load(), 0.0f);

    // Each press of note 96 steps the range from 8 through 16 and 50 and back to 8.
    std::vector<float> ranges;
    for (int i = 0; i < 4; ++i)
    {
        feed ({ note (1, 96) });
        ranges.push_back (d1.pitchRangePercent.load());
    }
    EXPECT_EQ (ranges, (std::vector<float> { 16.0f, 50.0f, 8.0f, 16.0f }));

    // Deck 2 is pitched so that sync has to match its current BPM, not its base BPM.
    d2.setPitchPercent (5.0f);
    feed ({ note (1, 88) });
    EXPECT_NEAR (d1.currentBpm.load(), d2.currentBpm.load(), 1e-3);

    // The play and cue callbacks, when set, take over from the direct action.
    juce::Array<int> plays, cues;
    manager->onPlayPause = [&] (int deck) { plays.add (deck); };
    manager->onCue = [&] (int deck) { cues.add (deck); };
    // Deck numbers given to the callbacks are zero-based, so channel 2 reports 1.
    feed ({ note (2, 11), note (1, 12), note (2, 12) });
    EXPECT_EQ (plays, juce::Array<int> (1));
    EXPECT_EQ (cues, juce::Array<int> (0, 1));
    // With the play callback set, deck 2 is not started directly.
    EXPECT_FALSE (d2.playing);
}

TEST_F (MidiRig, HeadphoneCueTogglesAndLightsThePad)
{
    // The note-off in the middle is ignored, so the two presses toggle the cue on and off again,
    // sending one LED message each.
    feed ({ note (1, 84), MidiMessage::noteOff (1, 84), note (1, 84) });
    EXPECT_FALSE (engine->mixer.channel1.cue);
    ASSERT_EQ (leds.size(), 2u);
    EXPECT_TRUE (leds[0].isNoteOn());
    EXPECT_EQ (leds[0].getChannel(), 1);
    EXPECT_EQ (leds[0].getNoteNumber(), 84);
    EXPECT_EQ (leds[0].getVelocity(), 127);
    EXPECT_EQ (leds[1].getRawData()[2], 0) << "darkened on the second press";

    feed ({ note (2, 84) });
    EXPECT_TRUE (engine->mixer.channel2.cue);
    EXPECT_EQ (leds.back().getChannel(), 2);
}

TEST_F (MidiRig, MappedHotCuesSetThenJump)
{
    auto& d2 = engine->deck2;
    d2.setPosition (3.0);
    // The first press stores the current position because the slot is empty; the second press
    // jumps to it.
    feed ({ note (9, 2) });
    ASSERT_TRUE (d2.isHotCueSet (2));
    EXPECT_NEAR (d2.getHotCuePosition (2), 3.0, 0.05);
    d2.setPosition (10.0);
    feed ({ note (9, 2) });
    EXPECT_NEAR (d2.getCurrentPosition(), 3.0, 0.1);
    EXPECT_TRUE (d2.playing) << "a jump starts a loaded deck";
}

TEST_F (MidiRig, BrowserCallbacksArePostedToTheMessageThread)
{
    juce::Array<int> deltas, loads;
    int pushes = 0;
    const auto messageThread = std::this_thread::get_id();
    bool allOnMessageThread = true;
    manager->onBrowserRotate = [&] (int d) { deltas.add (d); allOnMessageThread &= std::this_thread::get_id() == messageThread; };
    manager->onBrowserPush = [&] { ++pushes; };
    manager->onLoadToDeck = [&] (int d) { loads.add (d); };
    // Encoder values of 64 and above count down as value minus 128 (127 gives -1, 64 gives -64);
    // values below 64 count up as given.
    feed ({ cc (7, 64, 127), cc (7, 64, 1), cc (7, 64, 64), note (7, 65), note (7, 70), note (7, 71) });
    EXPECT_EQ (deltas, juce::Array<int> (-1, 1, -64));
    EXPECT_EQ (pushes, 1);
    EXPECT_EQ (loads, juce::Array<int> (0, 1));
    // The callbacks run while this thread turns the message loop, so they must have been posted
    // rather than called on the MIDI thread.
    EXPECT_TRUE (allOnMessageThread);
}

TEST_F (MidiRig, MonitorSeesEveryMessageAndAReleaseDoesNothing)
{
    juce::StringArray seen;
    manager->onMidiMonitor = [&] (const juce::String& text) { seen.add (text); };
    // The monitor sees the clock and the velocity-0 release, while the release itself starts
    // nothing.
    feed ({ note (1, 11, 0), MidiMessage::midiClock() });
    EXPECT_EQ (seen[0], "Status: 0x90 (NoteOff) | Nota: 11 | Velocidad: 0");
    EXPECT_EQ (seen.size(), 2);
    EXPECT_FALSE (engine->deck1.playing);
}

TEST_F (MidiRig, LearnCompletesOnTheMessageThreadAndSwallowsTheMessage)
{
    juce::String finishedId;
    manager->mappings.onLearnFinished = [&] (const juce::String& id, const MidiBinding&) { finishedId = id; };
    manager->mappings.startLearn ("mixer_master_vol");
    // Learning takes the first message that arrives, so the fader bound to it does not move.
    feed ({ cc (1, 19, 0) });   // the channel 1 fader's message
    EXPECT_EQ (finishedId, "mixer_master_vol");
    EXPECT_FLOAT_EQ (engine->mixer.channel1.volume, 1.0f) << "the learned message does nothing else";
    feed ({ cc (1, 19, 127) });
    // After learning, the same CC matches two bindings, and the earlier one in the table is
    // applied alone.
    EXPECT_FLOAT_EQ (engine->mixer.channel1.volume, 1.0f) << "mixer_fader_d1 comes first in the table and still wins";
    EXPECT_FLOAT_EQ (engine->mixer.masterVolume, 1.0f);
}

TEST_F (MidiRig, AControllerLearnedForANoteActionFallsThroughToTheBuiltInLayout)
{
    manager->mappings.startLearn ("deck1_play");
    // Learning is completed directly here, without a feed, so no posting is involved.
    manager->mappings.handleLearnMessage (cc (5, 9, 1));
    feed ({ cc (5, 9, 127) });
    EXPECT_FALSE (engine->deck1.playing);
    // A CC bound to a note action does not play the deck; the message falls through to the
    // built-in layout, where value 127 on CC 9 sets deck 1 to its full 8% range.
    EXPECT_FLOAT_EQ (engine->deck1.pitchPercent.load(), 8.0f) << "rule 5: CC 9 is deck 1's tempo";
}

TEST_F (MidiRig, JogRingBendsAPlayingDeckUntilItStopsMoving)
{
    auto& d1 = engine->deck1;
    d1.play();
    // Timed from before the message: the bend's hold starts when it arrives,
    // and on a busy machine the feed itself can take a while.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    feed ({ cc (1, 33, 65) });
    // 65 is one step above rest, so a playing deck is bent by 0.025 rather than moved.
    EXPECT_FLOAT_EQ (d1.pitchBend.load(), 0.025f);
    EXPECT_TRUE (manager->isTouchBendActiveForTest (0));
    EXPECT_TRUE (manager->isBendTimerRunningForTest());

    ASSERT_TRUE (runMessageLoopUntil ([&] { return d1.pitchBend.load() == 0.0f; }, 20000));
    // Held four ticks of its 40 Hz timer (75 to 100 ms); a late timer on a
    // busy machine stretches that, a bend that forgets to end does not end.
    const auto held = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_GE (held, 60.0);
    EXPECT_LE (held, 1000.0);
    // Gives the timer time to notice the bend has ended and stop.
    runMessageLoopFor (60);
    EXPECT_FALSE (manager->isBendTimerRunningForTest()) << "the timer stops with the bend";

    d1.pause();
    d1.setPosition (5.0);
    const double before = d1.getCurrentPosition();
    feed ({ cc (1, 33, 65), cc (1, 33, 64) });
    // 65 moves a paused deck by one jog step of about 8.33 ms.
    EXPECT_NEAR (d1.getCurrentPosition() - before, 0.00833, 0.002) << "a stopped deck steps; 64 does nothing";
    EXPECT_FLOAT_EQ (d1.pitchBend.load(), 0.0f);
}

TEST_F (MidiRig, ABendHeldThroughARescanStillReleases)
{
    engine->deck2.play();
    feed ({ cc (2, 33, 70) });
    // The rescan must not drop the pending release, or the bend would stay applied for good.
    manager->refreshDevices();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return engine->deck2.pitchBend.load() == 0.0f; }, 20000));
}

TEST_F (MidiRig, BuiltInControllerRules)
{
    // Clears every binding so only the built-in rules respond.
    unbindAll();
    auto& d1 = engine->deck1;
    auto& d2 = engine->deck2;

    feed ({ cc (1, 31, 127) });
    EXPECT_FLOAT_EQ (engine->crossfader, 1.0f) << "CC 31 on channel 1 is the crossfader, not a jog";
    feed ({ cc (1, 14, 127) });
    EXPECT_FLOAT_EQ (engine->mixer.masterVolume, 1.5f);
    feed ({ cc (7, 5, 127) });
    EXPECT_FLOAT_EQ (engine->mixer.phonesVolume, 1.5f);
    feed ({ cc (10, 5, 0) });
    EXPECT_FLOAT_EQ (engine->mixer.phonesVolume, 0.0f);

    // 14-bit tempo on channel 1: MSB 64 / LSB 0 centre; LSB 40 still 0; MSB 0 / LSB 0 +range.
    feed ({ cc (1, 5, 64), cc (1, 37, 0) });
    EXPECT_FLOAT_EQ (d1.pitchPercent.load(), 0.0f);
    feed ({ cc (1, 32, 40) });
    EXPECT_FLOAT_EQ (d1.pitchPercent.load(), 0.0f);
    // MSB 0 with LSB 0 is the low end of the control and gives plus the full range, so the control
    // is inverted.
    feed ({ cc (1, 0, 0), cc (1, 32, 0) });
    EXPECT_FLOAT_EQ (d1.pitchPercent.load(), d1.pitchRangePercent.load());
    feed ({ cc (3, 5, 64), cc (3, 37, 0) });
    EXPECT_FLOAT_EQ (d1.pitchPercent.load(), 0.0f) << "channel 3 also addresses deck 1";

    // The pitch wheel on channel 5 also addresses deck 1; 0 gives minus the full range.
    feed ({ MidiMessage::pitchWheel (5, 0) });
    EXPECT_FLOAT_EQ (d1.pitchPercent.load(), -d1.pitchRangePercent.load());
    feed ({ MidiMessage::pitchWheel (2, 16383) });
    EXPECT_NEAR (d2.pitchPercent.load(), d2.pitchRangePercent.load(), 0.01f);

    // Channels 4 and 9 address deck 2's strip and tempo.
    feed ({ cc (4, 19, 0), cc (9, 25, 127), cc (9, 28, 0), cc (9, 29, 127) });
    EXPECT_FLOAT_EQ (engine->mixer.channel2.volume, 0.0f);
    EXPECT_FLOAT_EQ (engine->mixer.channel2.eqHigh, 1.0f);
    EXPECT_FLOAT_EQ (engine->mixer.channel2.filter, -1.0f);
    EXPECT_FLOAT_EQ (d2.pitchPercent.load(), d2.pitchRangePercent.load());

    juce::Array<int> deltas;
    manager->onBrowserRotate = [&] (int d) { deltas.add (d); };
    // 65 minus 128 gives -63.
    feed ({ cc (7, 64, 65) });
    EXPECT_EQ (deltas, juce::Array<int> (-63));
}

TEST_F (MidiRig, BuiltInJogRules)
{
    unbindAll();
    auto& d1 = engine->deck1;
    auto& d2 = engine->deck2;
    d2.play();
    d2.setPosition (4.0);
    const double before2 = d2.getCurrentPosition();
    // 66 is two above rest, so deck 2 moves by two jog steps even while playing.
    feed ({ cc (10, 35, 66) });
    EXPECT_FLOAT_EQ (d2.pitchBend.load(), 0.0f) << "deck 2 has no touch bend in the global rules";
    EXPECT_NEAR (d2.getCurrentPosition() - before2, 2 * 0.00833, 0.004);

    d1.play();
    feed ({ cc (10, 33, 63) });
    // 63 is one below rest, so a playing deck 1 bends by -0.025.
    EXPECT_FLOAT_EQ (d1.pitchBend.load(), -0.025f);

    d1.pause();
    d1.setPosition (6.0);
    const double before1 = d1.getCurrentPosition();
    feed ({ cc (1, 38, 66) });
    // This control moves a paused deck five times as far per step: 66 gives 2 times 5 jog steps.
    EXPECT_NEAR (d1.getCurrentPosition() - before1, 5 * 2 * 0.00833, 0.004);
}

TEST_F (MidiRig, BuiltInNoteRules)
{
    unbindAll();
    feed ({ note (1, 84) });
    EXPECT_TRUE (engine->mixer.channel1.cue);
    ASSERT_EQ (leds.size(), 1u);
    // Note 84 on channel 6 still toggles deck 1's cue off, but only channels 1 and 2 get an LED.
    feed ({ note (6, 84) });
    EXPECT_FALSE (engine->mixer.channel1.cue);
    EXPECT_EQ (leds.size(), 1u) << "no LED from other channels";

    feed ({ note (1, 15) });
    EXPECT_TRUE (engine->deck2.playing) << "note 15 plays deck 2 on any channel";
    engine->deck2.pause();

    struct Pad { int channel, note, deck, index; };
    // Each pad gives channel, note, the deck it should reach and the hot cue slot it should set.
    for (const auto& p : { Pad { 9, 2, 1, 2 }, Pad { 5, 2, 0, 1 }, Pad { 5, 6, 1, 1 } })
    {
        auto& d = p.deck == 0 ? engine->deck1 : engine->deck2;
        ASSERT_FALSE (d.isHotCueSet (p.index));
        feed ({ note (p.channel, p.note) });
        EXPECT_TRUE (d.isHotCueSet (p.index)) << p.channel << "/" << p.note;
    }
    // These two notes leave the hot cues as they were: deck 1 holds only slot 1, deck 2 only slots
    // 1 and 2.
    feed ({ note (8, 4), note (9, 6) });
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (engine->deck1.isHotCueSet (i), i == 1) << i;
        EXPECT_EQ (engine->deck2.isHotCueSet (i), i == 1 || i == 2) << i;
    }
}

TEST (MidiManagerLifetime, APostArrivingAfterTheManagerIsGoneDoesNothing)
{
    AudioEngine engine;
    auto manager = std::make_unique<MidiManager> (engine);
    int pushes = 0;
    manager->onBrowserPush = [&] { ++pushes; };
    std::thread midiThread ([&] { manager->handleIncomingMidiMessage (nullptr, note (7, 65)); });
    midiThread.join();
    // The manager is destroyed before the message loop runs, so its posted push is still waiting
    // and must be dropped.
    manager.reset();
    runMessageLoopFor (30);
    EXPECT_EQ (pushes, 0);
}
