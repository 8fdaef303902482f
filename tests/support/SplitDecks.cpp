/*
 * Drives the engine against a fake four-output device one 512-sample block at a time, appending
 * outputs 0 and 2 to the master and cue recordings. The constructor starts the streaming thread.
 * start must come after the decks are loaded. The destructor stops the device callback before
 * stopping the engine. The static helpers find beat starts in a recording and measure their
 * distance.
 */
#include "support/SplitDecks.h"

#include "engine/analysis/AnalysisFixtures.h"
#include "support/SignalMeasure.h"

SplitDecks::SplitDecks()
{
    e.streamingThread.startThread();
}

SplitDecks::~SplitDecks()
{
    e.audioDeviceStopped();
    e.stop();
}

void SplitDecks::start (bool keyLock)
{
    e.audioDeviceAboutToStart (&device);
    // With channel 1 on cue and its volume at zero, deck 1 is kept out of the master.
    e.mixer.channel1.cue = true;
    e.mixer.channel1.volume = 0.0f;
    // Pair 0 is outputs 0–1 and pair 1 is outputs 2–3, which is why play records channels 0 and 2.
    e.masterOutputPair = 0;
    e.cueOutputPair = 1;
    for (auto* d : { &e.deck1, &e.deck2 })
    {
        d->keyLock = keyLock;
        d->play();
    }
}

void SplitDecks::play (double seconds)
{
    // The length is truncated to samples and then covered in whole blocks. For example, 0.5 s is
    // 24000 samples, which takes 47 blocks and records 24064.
    const int total = (int) (seconds * 48000.0);
    std::vector<std::vector<float>> outs (4, std::vector<float> (512));
    float* ptrs[4] = { outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data() };
    juce::AudioIODeviceCallbackContext context {};
    for (int done = 0; done < total; done += 512)
    {
        e.deck1.waitForReadAhead (4096, 5000);
        e.deck2.waitForReadAhead (4096, 5000);
        e.audioDeviceIOCallbackWithContext (nullptr, 0, ptrs, 4, 512, context);
        master.insert (master.end(), outs[0].begin(), outs[0].end());
        cue.insert (cue.end(), outs[2].begin(), outs[2].end());
    }
}

void SplitDecks::alignFromTheLeftZone()
{
    e.setTempoBlendEnabled (true);
    e.setCrossfader (-1.0f);
    play (0.5);
    e.setCrossfader (-0.5f);
    play (0.5);
    // Clearing here drops the second of alignment, so later measurements start from the aligned
    // state.
    master.clear();
    cue.clear();
}

double SplitDecks::msToNearest (double at, const std::vector<double>& others)
{
    double nearest = 1e9;
    for (double u : others)
        nearest = std::abs (u - at) < std::abs (nearest) ? u - at : nearest;
    return nearest / 48.0;
}

std::vector<double> SplitDecks::beatsHeard (const std::vector<float>& v)
{
    std::vector<float> steps (v.size(), 0.0f);
    for (size_t i = 1; i < v.size(); ++i)
        steps[i] = v[i] - v[i - 1];
    // The threshold is 30% of the largest step. A step within 0.2 s (9600 samples) of the last
    // accepted beat counts as part of the same beat.
    const double threshold = 0.3 * measure::peak (steps);
    std::vector<double> at;
    for (size_t i = 0; i < steps.size(); ++i)
        if (std::abs (steps[i]) > threshold && (at.empty() || (double) i - at.back() > 0.2 * 48000.0))
            at.push_back ((double) i);
    return at;
}

juce::File SplitDecks::longKickFile (double bpm, double alignAt)
{
    fixtures::BeatTrack track;
    track.bpm = bpm;
    track.downbeat = bpm == 120.0 ? 0.05 : 0.123;
    track.seconds = juce::jmax (70.0, alignAt + 15.0);
    // The name holds the tempo and the length, so a file with the same pair is reused from the
    // temporary folder instead of being built again.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kicks_" + juce::String (bpm, 3) + "_" + juce::String (track.seconds, 0) + ".wav");
    if (! file.existsAsFile())
    {
        const auto samples = fixtures::beatTrack (44100.0, track);
        // The same samples go to both channels, at 44.1 kHz.
        fixtures::writeAudioFile (file, { samples, samples }, 44100.0);
    }
    return file;
}
