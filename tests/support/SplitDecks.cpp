#include "support/SplitDecks.h"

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
    e.mixer.channel1.cue = true;
    e.mixer.channel1.volume = 0.0f;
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
