#include "engine/recording/AudioRecorder.h"

AudioRecorder::AudioRecorder() : juce::Thread ("Dravik Audio Recorder Thread")
{
    ring.clear();
}

AudioRecorder::~AudioRecorder()
{
    stop();
}

bool AudioRecorder::start (const juce::File& file, double rate, int channels)
{
    stop();

    if (rate <= 0.0 || channels < 1)
        return false;

    // Never overwrite: two recordings started in the same second (or a file
    // the user keeps) must both survive.
    currentFile = file.exists() ? file.getNonexistentSibling() : file;
    sampleRate = rate;
    numChannels = channels;
    samplesRecorded.store (0);
    elapsedSeconds.store (0.0);

    auto stream = std::make_unique<juce::FileOutputStream> (currentFile, 32768);

    if (stream->failedToOpen())
        return false;

    // The name was free a moment ago; if another program created the file
    // since, the stream would append to it: leave that file alone.
    if (stream->getPosition() != 0)
        return false;

    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (stream.get(), rate, (unsigned int) channels, 24, {}, 0));

    if (writer == nullptr)
    {
        stream.reset();
        currentFile.deleteFile();   // the empty file this call created
        return false;
    }

    stream.release();   // the writer owns it now

    ring.setSize (channels, fifoCapacity);
    ring.clear();
    fifo.reset();
    dataReady.reset();
    recording.store (true);

    if (! startThread (juce::Thread::Priority::normal))
    {
        recording.store (false);
        writer.reset();
        return false;
    }

    return true;
}

void AudioRecorder::stop()
{
    if (! recording.exchange (false))
        return;

    // A push that saw the flag still set finishes its copy first.
    while (pushesInFlight.load() > 0)
        juce::Thread::yield();

    waitForRecorderThread();
    drainFifo();
    writer.reset();   // finishes the header and closes the file
}

void AudioRecorder::waitForRecorderThread()
{
    signalThreadShouldExit();
    dataReady.signal();

    // A thread killed in the middle of a write would leave the writer in an
    // unknown state, so it is never killed: a slow disk makes stop() wait.
    if (! waitForThreadToExit (3000))
    {
        juce::Logger::writeToLog ("Audio recorder: waiting for the writer to finish a slow write");
        waitForThreadToExit (-1);
    }
}

void AudioRecorder::pushBlock (const juce::AudioBuffer<float>& master, int n)
{
    ++pushesInFlight;
    n = juce::jmin (n, master.getNumSamples());

    if (recording.load() && n > 0)
    {
        int start1, size1, start2, size2;
        fifo.prepareToWrite (n, start1, size1, start2, size2);

        const int copied = juce::jmin (master.getNumChannels(), numChannels);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            if (ch < copied)
            {
                if (size1 > 0) ring.copyFrom (ch, start1, master, ch, 0, size1);
                if (size2 > 0) ring.copyFrom (ch, start2, master, ch, size1, size2);
            }
            else
            {
                if (size1 > 0) ring.clear (ch, start1, size1);
                if (size2 > 0) ring.clear (ch, start2, size2);
            }
        }

        fifo.finishedWrite (size1 + size2);

        // Frames that did not fit are lost, but the time still counts them.
        const auto total = samplesRecorded.fetch_add (n) + n;
        elapsedSeconds.store ((double) total / sampleRate);
        // The recorder thread looks at the queue every wakeIntervalMs; signalling
        // its event from here would take a mutex on the audio thread.
    }

    --pushesInFlight;
}

int AudioRecorder::transferReady (juce::AudioBuffer<float>& work, int maxFrames)
{
    const int count = juce::jmin (maxFrames, fifo.getNumReady(), work.getNumSamples());

    if (count <= 0)
        return 0;

    int start1, size1, start2, size2;
    fifo.prepareToRead (count, start1, size1, start2, size2);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (size1 > 0) work.copyFrom (ch, 0, ring, ch, start1, size1);
        if (size2 > 0) work.copyFrom (ch, size1, ring, ch, start2, size2);
    }

    fifo.finishedRead (size1 + size2);
    writeFrames (work, size1 + size2);
    return size1 + size2;
}

void AudioRecorder::writeFrames (const juce::AudioBuffer<float>& frames, int numFrames)
{
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (frames, 0, numFrames);
}

void AudioRecorder::run()
{
    juce::AudioBuffer<float> work (numChannels, writeBlockFrames);

    while (! threadShouldExit())
    {
        dataReady.wait (wakeIntervalMs);

        while (! threadShouldExit() && transferReady (work, writeBlockFrames) > 0)
        {
        }
    }
}

int AudioRecorder::drainFifo()
{
    const int ready = fifo.getNumReady();

    if (ready <= 0)
        return 0;

    juce::AudioBuffer<float> work (numChannels, ready);
    return transferReady (work, ready);
}
