#pragma once

// A deck with its own streaming thread and format manager, prepared for a
// device rate, and an offline renderer that waits for the read-ahead before
// every block so that renders are deterministic.

#include "engine/formats/EngineAudioFormats.h"
#include "engine/playback/DeckPlayer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <vector>

struct DeckRig
{
    explicit DeckRig (double deviceRate = 48000.0, int block = 512)
        : rate (deviceRate), blockSize (block)
    {
        registerEngineAudioFormats (formats);
        thread.startThread();
        deck.prepareToPlay (blockSize, rate);
    }

    // Loads the file with key lock on or off, starts it from a position and
    // plays the preroll (seconds of output) before the test looks.
    bool loadAndPlay (const juce::File& file, bool keyLock, double fromSeconds = 0.0, double prerollSeconds = 0.0)
    {
        deck.keyLock = keyLock;
        if (! deck.loadFile (file))
            return false;
        if (fromSeconds > 0.0)
            deck.setPosition (fromSeconds);
        deck.play();
        advance (prerollSeconds);
        return true;
    }

    // Renders frames of output in blocks (of blockSize unless given) and
    // returns them (2 channels).
    juce::AudioBuffer<float> render (int frames, int block = 0)
    {
        block = block > 0 ? block : blockSize;
        juce::AudioBuffer<float> out (2, juce::jmax (1, frames));
        out.clear();
        for (int done = 0; done < frames;)
        {
            const int n = juce::jmin (block, frames - done);
            renderBlock (out, done, n);
            done += n;
        }
        return out;
    }

    void renderBlock (juce::AudioBuffer<float>& out, int start, int n)
    {
        deck.waitForReadAhead (4 * n + 64, 5000);
        deck.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, start, n));
    }

    // Plays the given seconds of output and throws the audio away.
    void advance (double seconds)
    {
        juce::AudioBuffer<float> scratch (2, blockSize);
        const auto frames = (juce::int64) std::llround (seconds * rate);
        for (juce::int64 done = 0; done < frames; done += blockSize)
            renderBlock (scratch, 0, (int) juce::jmin<juce::int64> (blockSize, frames - done));
    }

    // The key-lock delay of a deck at this rate (what a fresh stretcher reports).
    double stretchLatency() const
    {
        TimeStretcher probe;
        return probe.prepare (rate);
    }

    static juce::File tempFile (const juce::String& name)
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("deck-tests");
        dir.createDirectory();
        return dir.getChildFile (name);
    }

    static std::vector<float> channel (const juce::AudioBuffer<float>& b, int ch, int from = 0, int to = -1)
    {
        to = to < 0 ? b.getNumSamples() : to;
        return std::vector<float> (b.getReadPointer (ch) + from, b.getReadPointer (ch) + to);
    }

    double rate;
    int blockSize;
    juce::TimeSliceThread thread { "Deck Test Streaming" };
    juce::AudioFormatManager formats;
    DeckPlayer deck { formats, thread };
};
