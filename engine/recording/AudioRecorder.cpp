#include "engine/recording/AudioRecorder.h"

#include <cerrno>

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
    lastOutcome = {};

    auto refuse = [this, rate] (Take::Status status)
    {
        lastOutcome.status = status;
        lastOutcome.file = currentFile;
        lastOutcome.sampleRate = rate;
        lastOutcome.framesKept = 0;
        return false;
    };

    currentFile = file;
    if (rate <= 0.0 || channels < 1)
        return refuse (Take::Status::notStarted);

    // Never overwrite: two recordings started in the same second (or a file
    // the user keeps) must both survive.
    currentFile = file.exists() ? file.getNonexistentSibling() : file;
    sampleRate = rate;
    numChannels = channels;
    samplesRecorded.store (0);
    elapsedSeconds.store (0.0);
    writeFailed.store (false);
    framesHandedToWriter = 0;

    // The file is made new (an existing one, or one another program made
    // since the name was chosen, is never written into) and its header is on
    // the disk, whole, before any audio.
    int error = 0;
    auto stream = WavTakeStream::create (currentFile, onDisk, error);
    for (int attempt = 0; stream == nullptr && error == EEXIST && attempt < 20; ++attempt)
    {
        currentFile = currentFile.getNonexistentSibling();
        stream = WavTakeStream::create (currentFile, onDisk, error);
    }

    if (stream == nullptr)
        return refuse (WavTakeStream::isOutOfRoom (error) ? Take::Status::notStartedDiskFull : Take::Status::notStarted);

    auto* openedStream = stream.get();
    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (stream.get(), rate, (unsigned int) channels, 24, {}, 0));

    if (writer == nullptr)
    {
        stream.reset();
        currentFile.deleteFile();   // the empty file this call created
        return refuse (Take::Status::notStarted);
    }

    stream.release();   // the writer owns it now

    if (! openedStream->commitHeader (error))
    {
        writer.reset();
        currentFile.deleteFile();   // ours, made above, and it holds no audio
        return refuse (WavTakeStream::isOutOfRoom (error) ? Take::Status::notStartedDiskFull : Take::Status::notStarted);
    }

    fileStream = openedStream;
    ring.setSize (channels, fifoCapacity);
    ring.clear();
    fifo.reset();
    dataReady.reset();
    recording.store (true);

    if (! startThread (juce::Thread::Priority::normal))
    {
        recording.store (false);
        writer.reset();
        fileStream = nullptr;
        currentFile.deleteFile();
        return refuse (Take::Status::notStarted);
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
    // The stream writes the sizes of the frames on the disk into the header
    // (in place) and closes the file.
    writer.reset();
    fileStream = nullptr;

    const auto kept = onDisk.framesOnDisk;
    const bool failed = writeFailed.load() || onDisk.failed || kept < framesHandedToWriter;

    lastOutcome.file = currentFile;
    lastOutcome.sampleRate = sampleRate;
    lastOutcome.framesKept = juce::jmax ((juce::int64) 0, kept);
    lastOutcome.status = failed ? Take::Status::stoppedDiskFull : Take::Status::saved;

    // A failed take with no frames in it is no recording at all (a take
    // with audio in it is never removed).
    if (failed && lastOutcome.framesKept == 0)
        currentFile.deleteFile();
}

AudioRecorder::Take AudioRecorder::takeLastOutcome()
{
    auto outcome = lastOutcome;
    lastOutcome = {};
    return outcome;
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

    if (recording.load() && ! writeFailed.load (std::memory_order_relaxed) && n > 0)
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

    // After a failed write the queue is only emptied: the file ends where
    // the disk stopped taking it.
    if (! writeFailed.load())
    {
        if (writeFrames (work, size1 + size2))
            framesHandedToWriter += size1 + size2;
        else
            writeFailed.store (true);
    }

    return size1 + size2;
}

bool AudioRecorder::writeFrames (const juce::AudioBuffer<float>& frames, int numFrames)
{
    return writer != nullptr && writer->writeFromAudioSampleBuffer (frames, 0, numFrames);
}

void AudioRecorder::run()
{
    juce::AudioBuffer<float> work (numChannels, writeBlockFrames);
    auto lastHeaderUpdate = juce::Time::getMillisecondCounter();

    while (! threadShouldExit())
    {
        dataReady.wait (wakeIntervalMs);

        while (! threadShouldExit() && transferReady (work, writeBlockFrames) > 0)
        {
        }

        const auto now = juce::Time::getMillisecondCounter();
        if (now - lastHeaderUpdate >= (juce::uint32) headerUpdateMs)
        {
            updateHeader();
            lastHeaderUpdate = now;
        }
    }
}

void AudioRecorder::updateHeader()
{
    if (writer == nullptr || fileStream == nullptr)
        return;

    // The writer's own header rewrite (which turns the header into RF64 past
    // 4 GiB) only reaches the stream's copy. It pads odd data with a byte
    // first, which in the middle of a take would land among the frames: it
    // is asked only at an even amount of data (always, in stereo).
    if (((framesHandedToWriter * numChannels * 3) & 1) == 0 && ! writeFailed.load())
        writer->flush();

    // The sizes of what the disk holds, written in place.
    fileStream->updateSizes();
}

int AudioRecorder::drainFifo()
{
    const int ready = fifo.getNumReady();

    if (ready <= 0)
        return 0;

    juce::AudioBuffer<float> work (numChannels, ready);
    return transferReady (work, ready);
}
