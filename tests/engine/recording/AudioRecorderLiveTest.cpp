/*
 * Runs the whole engine against a test JACK server and records its master output to WAV takes,
 * waiting on the recorder's atomic clock (elapsedSeconds), flag (recording) and frame count
 * (samplesRecorded). The first test triggers two pads at set times during a ten-second take, then
 * reads the file back to check its format and length, and that each pad appears sample for sample
 * where it began, with silence between. The second test stops the server mid-take and checks that
 * the take finishes by itself and that the next toggle opens a new file.
 */
#include "engine/AudioEngine.h"
#include "support/JackServer.h"
#include "support/MessageLoop.h"
#include "support/SignalMeasure.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
    // Where pad `pad`'s sample starts in the recording: the first clearly
    // non-silent frame at or after `from`, moved back by the pad's own lead-in.
    int findPadStart (const juce::AudioBuffer<float>& recording, int from, const juce::AudioBuffer<float>& sample)
    {
        // Returns the first index in [start, end) whose magnitude exceeds 1e-3, or -1 when the
        // range holds nothing audible.
        auto firstAudible = [] (const float* data, int start, int end)
        {
            for (int i = start; i < end; ++i)
                if (std::abs (data[i]) > 1e-3f)
                    return i;
            return -1;
        };

        const int inRecording = firstAudible (recording.getReadPointer (0), from, recording.getNumSamples());
        const int inSample = firstAudible (sample.getReadPointer (0), 0, sample.getNumSamples());
        // Moves back by the sample's own silent lead-in: if the recording first sounds at 48003
        // and the sample at its frame 3, the pad started at 48000. Returns -1 if either one is
        // silent throughout.
        return inRecording < 0 || inSample < 0 ? -1 : inRecording - inSample;
    }
}

TEST (AudioRecorderLive, TenSecondsOfTheMasterWithThePadsThatPlayed)
{
    JackServer server (2);
    ASSERT_TRUE (server.isRunning());

    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto toneFile = temp.getChildFile ("tone-1k-44100.wav");     // converted on load
    const auto lowFile = temp.getChildFile ("tone-440-48000.wav");     // loaded as it is
    ASSERT_TRUE (testaudio::writeSineWav (toneFile, 44100.0, 2, 3 * 44100, 1000.0, 0.5f));
    ASSERT_TRUE (testaudio::writeSineWav (lowFile, 48000.0, 1, 2 * 48000, 440.0, 0.4f));
    const auto folder = temp.getChildFile ("takes");
    ASSERT_TRUE (folder.createDirectory());

    AudioEngine engine;
    ASSERT_TRUE (engine.start());
    const double rate = engine.sampleRate.load();
    EXPECT_EQ (rate, 48000.0);
    engine.setRecordingDirectory (folder);

    auto& sampler = engine.sampler;
    sampler.level = 1.0f;
    ASSERT_TRUE (sampler.loadSample (0, toneFile, engine.formatManager, rate));
    ASSERT_TRUE (sampler.loadSample (1, lowFile, engine.formatManager, rate));

    juce::File take;
    ASSERT_TRUE (engine.toggleRecording (take));
    EXPECT_EQ (take.getParentDirectory(), folder);
    EXPECT_TRUE (take.getFileName().startsWith ("Dravik_Mix_"));

    auto& recorder = engine.recorder;
    // Pumps the message loop until a second has been recorded, so pad 0 lands about 1.0 s into the
    // take.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return recorder.elapsedSeconds.load() >= 1.0; }, 20000));
    sampler.trigger (0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return recorder.elapsedSeconds.load() >= 5.5; }, 10000));
    sampler.trigger (1);

    // Stop as soon as ten seconds have been pushed.
    const auto deadline = juce::Time::getMillisecondCounter() + 15000;
    // A plain poll without the message loop, bounded by a 15 s deadline, so the stop comes as
    // close to ten seconds as the sleep allows.
    while (recorder.elapsedSeconds.load() < 10.0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);

    juce::File finished;
    // A toggle that stops a take returns false and hands back the file it finished.
    EXPECT_FALSE (engine.toggleRecording (finished));
    EXPECT_EQ (finished, take);
    EXPECT_FALSE (recorder.recording.load());
    const auto pushed = recorder.samplesRecorded.load();
    const int block = engine.blockSize.load();
    engine.stop();

    testaudio::WavContents wav;
    ASSERT_TRUE (testaudio::readWav (take, wav));
    EXPECT_EQ (wav.bitsPerSample, 24);
    EXPECT_EQ (wav.channels, 2);
    EXPECT_EQ (wav.sampleRate, rate);
    EXPECT_EQ (wav.frames, pushed);                     // nothing dropped
    // Pushes arrive a whole block at a time, so the length may overshoot ten seconds by up to one
    // block.
    EXPECT_NEAR ((double) wav.frames, 10.0 * rate, block);

    // Each pad appears whole, sample for sample, where it was triggered, and
    // silence everywhere else.
    int expectedEnd = 0;

    for (int pad : { 0, 1 })
    {
        SCOPED_TRACE ("pad " + juce::String (pad));
        const auto& sample = sampler.pads[(size_t) pad].sample;
        const int length = sample.getNumSamples();
        // The search starts at the previous pad's end. Pad 0's three-second tone runs from about 1
        // s to 4 s, so pad 1's start is looked for only after that.
        const int start = findPadStart (wav.audio, expectedEnd, sample);
        ASSERT_GE (start, expectedEnd);
        ASSERT_LE (start + length, (int) wav.frames);
        EXPECT_NEAR (start / rate, pad == 0 ? 1.0 : 5.5, 0.25);

        for (int ch = 0; ch < 2; ++ch)
        {
            // Checks both channels for exact silence from the previous pad's end up to this pad's
            // start.
            EXPECT_EQ (wav.audio.getMagnitude (ch, expectedEnd, start - expectedEnd), 0.0f);

            for (int i = 0; i < length; ++i)
                ASSERT_NEAR (wav.audio.getSample (ch, start + i), sample.getSample (ch, i), 1e-6f)
                    << "channel " << ch << ", pad frame " << i;
        }

        const auto* left = wav.audio.getReadPointer (0, start + 2000);
        const double expectedTone = pad == 0 ? 1000.0 : 440.0;
        // Leaves out 2000 frames at each end of the pad, so the tone is measured away from its
        // edges.
        EXPECT_NEAR (measure::cents (measure::toneFrequency (left, (size_t) length - 4000, rate), expectedTone), 0.0, 1.0);
        expectedEnd = start + length;
    }

    // After the last pad, only the left channel is checked for silence up to the end of the file.
    EXPECT_EQ (wav.audio.getMagnitude (0, expectedEnd, (int) wav.frames - expectedEnd), 0.0f);
}

TEST (AudioRecorderLive, ADeviceThatStopsFinishesTheTake)
{
    JackServer server (2);
    ASSERT_TRUE (server.isRunning());
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("takes");
    ASSERT_TRUE (folder.createDirectory());

    AudioEngine engine;
    ASSERT_TRUE (engine.start());
    engine.setRecordingDirectory (folder);

    juce::File take;
    ASSERT_TRUE (engine.toggleRecording (take));
    auto& recorder = engine.recorder;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return recorder.elapsedSeconds.load() >= 1.0; }, 20000));

    // Takes the device away mid-take; the recorder should notice and close the file without a
    // toggle.
    server.stop();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! recorder.recording.load(); }, 20000));
    EXPECT_FALSE (recorder.isThreadRunning());

    testaudio::WavContents wav;
    ASSERT_TRUE (testaudio::readWav (take, wav));
    EXPECT_EQ (wav.bitsPerSample, 24);
    EXPECT_EQ (wav.frames, recorder.samplesRecorded.load());
    // At least the one second waited for above must have reached the file.
    EXPECT_GE (wav.frames, 48000);

    // The next toggle starts a new take rather than stopping the finished one.
    ASSERT_TRUE (server.start());
    // Retries until the engine has reopened audio on the restarted server.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return engine.initialiseAudio(); }, 20000));
    juce::File next;
    EXPECT_TRUE (engine.toggleRecording (next));
    EXPECT_NE (next, take);
    // This toggle stops the new take, so it returns false.
    EXPECT_FALSE (engine.toggleRecording (next));
    engine.stop();
}
