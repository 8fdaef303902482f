#include "engine/playback/ReadAheadSource.h"

namespace
{
    // How long the streaming thread sleeps when this source has nothing to
    // read: a request from the audio thread (a loop, a scratch) is picked up
    // within this time; requests from other threads wake it at once.
    constexpr int idleWaitMs = 4;
    // Once the consumer has not moved for settleMs (a stopped deck: the audio
    // thread makes no requests), the source is looked at only this often. A
    // deck that starts again wakes it (wake()); until then the ring holds
    // seconds ahead of the consumer.
    constexpr int settleMs = 200;
    constexpr int restingWaitMs = 500;
}

ReadAheadSource::ReadAheadSource (std::unique_ptr<juce::AudioFormatReader> r, juce::TimeSliceThread& t,
                                  int readAheadFrames, int historyFrames)
    : reader (std::move (r)), thread (t),
      capacity (juce::jmax (readAheadFrames, 4 * chunkFrames) + juce::jmax (historyFrames, 2 * chunkFrames)),
      history (juce::jmax (historyFrames, 2 * chunkFrames)),
      totalLength (reader != nullptr ? reader->lengthInSamples : 0),
      numChannels (reader != nullptr ? (int) reader->numChannels : 0),
      fileRate (reader != nullptr ? reader->sampleRate : 0.0),
      ring (2, capacity), chunk (2, chunkFrames)
{
    ring.clear();
    chunk.clear();
    thread.addTimeSliceClient (this);
}

ReadAheadSource::~ReadAheadSource()
{
    thread.removeTimeSliceClient (this);
}

//==============================================================================
ReadAheadSource::Fill ReadAheadSource::loadFill() const
{
    const auto before = fillSequence.load();
    Fill f { fillSerial.load(), fillStart.load(), fillEnd.load(), false };
    f.valid = (before & 1u) == 0 && fillSequence.load() == before;
    return f;
}

bool ReadAheadSource::isReady (juce::int64 from, int numFrames) const
{
    const auto f = loadFill();
    if (! f.valid || f.serial != requestedSerial)
        return false;

    // Frames below lowest may be overwritten by a read already under way.
    const auto lowest = juce::jmax (f.start, f.end + chunkFrames - capacity);
    if (from < lowest)
        return false;
    return f.end >= totalLength || from + numFrames <= f.end;
}

void ReadAheadSource::setNextReadPosition (juce::int64 frame)
{
    frame = juce::jmax ((juce::int64) 0, frame);
    position = frame;
    consumerPosition = frame;   // before looking at the fill: see the class comment

    const auto f = loadFill();
    if (f.valid && f.serial == requestedSerial)
    {
        const auto lowest = juce::jmax (f.start, f.end + chunkFrames - capacity);
        if (frame >= lowest && (frame <= f.end + chunkFrames || f.end >= totalLength))
            return;   // held, or about to be read anyway
    }

    ++requestedSerial;
    requestFrame = juce::jmax ((juce::int64) 0, frame - preroll);
    requestSerial = requestedSerial;
}

void ReadAheadSource::wake()
{
    // Called now rather than at the end of a resting wait.
    woken = true;
    thread.moveToFrontOfQueue (this);
}

void ReadAheadSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const int n = info.numSamples;
    if (info.buffer == nullptr || n <= 0)
        return;

    const int outChannels = info.buffer->getNumChannels();
    if (! isReady (position, n))
    {
        info.clearActiveBufferRegion();
        starvedFrames += n;
    }
    else
    {
        // Frames past the end of the file are silence.
        const int inFile = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, totalLength - position);
        for (int ch = 0; ch < outChannels; ++ch)
        {
            float* out = info.buffer->getWritePointer (ch, info.startSample);
            if (ch < 2)
            {
                const float* src = ring.getReadPointer (ch);
                int done = 0;
                while (done < inFile)
                {
                    const int index = (int) ((position + done) % capacity);
                    const int run = juce::jmin (inFile - done, capacity - index);
                    juce::FloatVectorOperations::copy (out + done, src + index, run);
                    done += run;
                }
                if (inFile < n)
                    juce::FloatVectorOperations::clear (out + inFile, n - inFile);
            }
            else
            {
                juce::FloatVectorOperations::clear (out, n);
            }
        }
    }

    position += n;
    consumerPosition = position;
}

//==============================================================================
int ReadAheadSource::useTimeSlice()
{
    if (reader == nullptr)
        return 100;

    const auto serial = requestSerial.load();
    if (serial != producerSerial)
    {
        const auto frame = requestFrame.load();
        producerSerial = serial;
        fillSequence.fetch_add (1);
        fillSerial = serial;
        fillStart = frame;
        fillEnd = frame;
        fillSequence.fetch_add (1);
    }

    const auto end = fillEnd.load();
    if (end >= totalLength)
        return waitWithNothingToRead();

    const auto limit = consumerPosition.load() + capacity - history;
    const int count = (int) juce::jmin ((juce::int64) chunkFrames, limit - end, totalLength - end);
    if (count <= 0)
        return waitWithNothingToRead();

    readChunk (end, count);
    if (requestSerial.load() != producerSerial)
        return 0;   // the consumer moved away meanwhile: start the new fill at once
    fillEnd = end + count;
    return 0;
}

int ReadAheadSource::waitWithNothingToRead()
{
    const auto now = juce::Time::getMillisecondCounter();
    const auto consumer = consumerPosition.load();
    if (woken.exchange (false) || consumer != restingConsumer)
    {
        restingConsumer = consumer;
        motionlessSinceMs = now;
    }
    return now - motionlessSinceMs >= (juce::uint32) settleMs ? restingWaitMs : idleWaitMs;
}

void ReadAheadSource::readChunk (juce::int64 from, int count)
{
    if (! reader->read (&chunk, 0, count, from, true, true))
        chunk.clear (0, count);
    if (numChannels < 2)
        chunk.copyFrom (1, 0, chunk, 0, 0, count);

    int done = 0;
    while (done < count)
    {
        const int index = (int) ((from + done) % capacity);
        const int run = juce::jmin (count - done, capacity - index);
        for (int ch = 0; ch < 2; ++ch)
            ring.copyFrom (ch, index, chunk, ch, done, run);
        done += run;
    }
}
