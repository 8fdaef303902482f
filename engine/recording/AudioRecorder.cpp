#include "engine/recording/AudioRecorder.h"

#include <cstring>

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

    // A full disk can refuse the new file itself.
    const auto noRoom = [this]
    {
        const auto folder = currentFile.getParentDirectory();
        return folder.isDirectory() && folder.getBytesFreeOnVolume() < 64 * 1024;
    };

    auto stream = std::make_unique<juce::FileOutputStream> (currentFile, 32768);

    if (stream->failedToOpen())
        return refuse (noRoom() ? Take::Status::notStartedDiskFull : Take::Status::notStarted);

    // The name was free a moment ago; if another program created the file
    // since, the stream would append to it: leave that file alone.
    if (stream->getPosition() != 0)
        return refuse (Take::Status::notStarted);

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

    // The header is still in the stream's buffer: put it on the disk now, so
    // that a take with no room fails here instead of leaving an empty file
    // behind a "saved" message.
    // (The writer's flush rewrites the header through the stream's own
    // buffer flushes; the stream's flush would also fsync, which can take
    // long on a busy disk, and this runs on the message thread.)
    writer->flush();
    if (openedStream->getStatus().failed() || currentFile.getSize() != openedStream->getPosition())
    {
        writer.reset();
        currentFile.deleteFile();
        return refuse (Take::Status::notStartedDiskFull);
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
    writer.reset();   // writes the header and closes the file
    fileStream = nullptr;

    // The framework's writer counts frames that its stream only buffered:
    // after a failed write its header can claim more than the file holds.
    // Whatever happened, the header now describes the frames on the disk.
    const auto kept = finishHeader (currentFile);
    const bool failed = writeFailed.load() || kept < framesHandedToWriter;

    lastOutcome.file = currentFile;
    lastOutcome.sampleRate = sampleRate;
    lastOutcome.framesKept = juce::jmax ((juce::int64) 0, kept);
    lastOutcome.status = failed ? Take::Status::stoppedDiskFull : Take::Status::saved;

    // A failed take with no frames in it is no recording at all.
    if (failed && lastOutcome.framesKept == 0)
        currentFile.deleteFile();
}

AudioRecorder::Take AudioRecorder::takeLastOutcome()
{
    auto outcome = lastOutcome;
    lastOutcome = {};
    return outcome;
}

namespace
{
    juce::uint32 readLE32 (const juce::uint8* p) { return juce::ByteOrder::littleEndianInt (p); }
    juce::uint16 readLE16 (const juce::uint8* p) { return juce::ByteOrder::littleEndianShort (p); }
}

juce::int64 AudioRecorder::finishHeader (const juce::File& file)
{
    const auto size = file.getSize();
    if (size < 12)
        return -1;

    juce::MemoryBlock head;
    {
        juce::FileInputStream in (file);
        if (in.failedToOpen())
            return -1;
        in.readIntoMemoryBlock (head, 4096);
    }

    const auto* h = static_cast<const juce::uint8*> (head.getData());
    const auto headSize = (juce::int64) head.getSize();
    const bool rf64 = std::memcmp (h, "RF64", 4) == 0;

    if ((! rf64 && std::memcmp (h, "RIFF", 4) != 0) || std::memcmp (h + 8, "WAVE", 4) != 0)
        return -1;

    juce::int64 pos = 12, dataStart = -1;
    int blockAlign = 0;

    while (pos + 8 <= headSize)
    {
        const auto chunkBytes = (juce::int64) readLE32 (h + pos + 4);

        if (std::memcmp (h + pos, "fmt ", 4) == 0 && pos + 8 + 14 <= headSize)
            blockAlign = readLE16 (h + pos + 8 + 12);

        if (std::memcmp (h + pos, "data", 4) == 0)
        {
            dataStart = pos + 8;
            break;
        }

        pos += 8 + chunkBytes + (chunkBytes & 1);
    }

    if (dataStart < 0 || blockAlign <= 0 || dataStart > size)
        return -1;

    const auto frames = (size - dataStart) / blockAlign;
    const auto dataBytes = frames * blockAlign;
    const auto end = dataStart + dataBytes;

    juce::FileOutputStream out (file);
    if (out.failedToOpen())
        return -1;

    // Drop a partly written frame, then rewrite the sizes in place (these
    // bytes exist already, so even a full disk takes them).
    if (! out.setPosition (end) || out.truncate().failed())
        return -1;

    if (rf64)
    {
        if (std::memcmp (h + 12, "ds64", 4) != 0)
            return -1;
        out.setPosition (20);
        out.writeInt64 (end - 8);
        out.writeInt64 (dataBytes);
        out.writeInt64 (frames);
    }
    else
    {
        if (end - 8 > (juce::int64) 0xffffffff)
            return -1;
        out.setPosition (4);
        out.writeInt ((int) (juce::uint32) (end - 8));
        out.setPosition (dataStart - 4);
        out.writeInt ((int) (juce::uint32) dataBytes);
    }

    out.flush();
    return out.getStatus().wasOk() ? frames : -1;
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
    // The framework's WAV writer pads odd data with a byte when it writes
    // its header, which in the middle of a take would shift every later
    // frame: only an even amount of data is brought up to date (always, in
    // stereo).
    const auto dataBytes = framesHandedToWriter * numChannels * 3;
    if (writer == nullptr || fileStream == nullptr || writeFailed.load() || (dataBytes & 1) != 0)
        return;

    // Moving to the header pushes the buffered frames to the file first, so
    // the header never counts frames the file does not hold.
    if (! writer->flush() || fileStream->getStatus().failed())
        writeFailed.store (true);
}

int AudioRecorder::drainFifo()
{
    const int ready = fifo.getNumReady();

    if (ready <= 0)
        return 0;

    juce::AudioBuffer<float> work (numChannels, ready);
    return transferReady (work, ready);
}
