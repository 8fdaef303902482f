#include "engine/playback/ReadAheadSource.h"

#include "engine/mixing/SignalGuard.h"

#include <cmath>
#include <limits>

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

    // The lead covers a key-locked restart's lead-in at any file rate; the
    // hold covers the slowest fetch of the streaming thread many times over.
    lead = juce::jmax (preroll, (int) std::ceil (fileRate * 0.25));
    holdFrames = lead + (int) std::ceil (fileRate * holdSeconds);
    for (auto& cue : heldCues)
    {
        cue.audio.setSize (2, holdFrames);
        cue.audio.clear();
    }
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
    Fill f { fillSerial.load(), fillStart.load(), fillEnd.load(), 0, false };
    f.writing = juce::jmax (f.end, fillWriting.load());
    f.valid = (before & 1u) == 0 && fillSequence.load() == before;
    return f;
}

juce::int64 ReadAheadSource::lowestHeld (const Fill& f) const
{
    // Frames below this are gone, or being replaced by the read under way.
    return juce::jmax (f.start, f.writing - capacity);
}

bool ReadAheadSource::isReady (juce::int64 from, int numFrames) const
{
    return ringReady (from, numFrames) || heldCueCovering (from, numFrames) >= 0;
}

bool ReadAheadSource::ringReady (juce::int64 from, int numFrames) const
{
    const auto f = loadFill();
    if (! f.valid || f.serial != requestedSerial)
        return false;

    if (from < lowestHeld (f))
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
        if (frame >= lowestHeld (f) && (frame <= f.end + chunkFrames || f.end >= totalLength))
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
    if (! ringReady (position, n))
    {
        // A jump the ring has not caught up with yet: a held cue may have it.
        const int place = heldCueCovering (position, n);
        if (place < 0 || ! copyFromHeldCue (place, position, info))
        {
            info.clearActiveBufferRegion();
            starvedFrames += n;
        }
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
void ReadAheadSource::holdCue (int place, juce::int64 frame)
{
    if (place < 0 || place >= numHeldCues)
        return;
    auto& cue = heldCues[(size_t) place];
    cue.wanted = frame < 0 ? (juce::int64) -1 : juce::jmax ((juce::int64) 0, frame - lead);
    cue.wantedSerial.fetch_add (1);
}

bool ReadAheadSource::isCueHeld (int place) const
{
    if (place < 0 || place >= numHeldCues)
        return false;
    const auto& cue = heldCues[(size_t) place];
    const auto wanted = cue.wanted.load();
    if (wanted < 0 || cue.producerSerialPublished.load() != cue.wantedSerial.load())
        return false;
    const auto end = cue.end.load();
    return cue.start.load() == wanted && (end >= wanted + holdFrames || end >= totalLength);
}

bool ReadAheadSource::allCuesHeld() const
{
    for (int place = 0; place < numHeldCues; ++place)
        if (heldCues[(size_t) place].wanted.load() >= 0 && ! isCueHeld (place))
            return false;
    return true;
}

int ReadAheadSource::heldCueCovering (juce::int64 from, int numFrames) const
{
    for (int place = 0; place < numHeldCues; ++place)
    {
        const auto& cue = heldCues[(size_t) place];
        if ((cue.sequence.load() & 1u) != 0)
            continue;
        const auto start = cue.start.load(), end = cue.end.load();
        if (end > start && from >= start && (from + numFrames <= end || end >= totalLength))
            return place;
    }
    return -1;
}

bool ReadAheadSource::copyFromHeldCue (int place, juce::int64 from, const juce::AudioSourceChannelInfo& info)
{
    auto& cue = heldCues[(size_t) place];
    const int n = info.numSamples;

    // Announce the read before looking: a producer that wants to start this
    // cue over either sees it and waits, or has already made the sequence
    // odd, which this side then sees.
    // The held frames are read only after an even sequence was seen: from
    // then on the producer leaves start alone and only moves end forwards.
    readingCue.store (place);
    bool held = (cue.sequence.load() & 1u) == 0;
    const auto start = cue.start.load(), end = cue.end.load();
    held = held && end > start && from >= start && (from + n <= end || end >= totalLength);
    if (held)
    {
        const int offset = (int) (from - start);
        const int available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, end - from);
        for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
        {
            float* out = info.buffer->getWritePointer (ch, info.startSample);
            if (ch < 2 && available > 0)
                juce::FloatVectorOperations::copy (out, cue.audio.getReadPointer (ch, offset), available);
            juce::FloatVectorOperations::clear (out + (ch < 2 ? available : 0), n - (ch < 2 ? available : 0));
        }
    }
    readingCue.store (-1);
    return held;
}

bool ReadAheadSource::serviceHeldCues()
{
    for (int place = 0; place < numHeldCues; ++place)
    {
        auto& cue = heldCues[(size_t) place];
        const auto serial = cue.wantedSerial.load();
        if (serial != cue.producerSerial)
        {
            // Starting over: only while the consumer is not copying from it.
            cue.sequence.fetch_add (1);
            if (readingCue.load() == place)
            {
                cue.sequence.fetch_add (1);
                continue;
            }
            const auto wanted = cue.wanted.load();
            cue.start = juce::jmax ((juce::int64) 0, wanted);
            cue.end = cue.start.load();
            cue.producerSerial = serial;
            cue.producerSerialPublished = serial;
            cue.sequence.fetch_add (1);
            if (wanted < 0)
                continue;
        }

        const auto wanted = cue.wanted.load();
        const auto start = cue.start.load(), end = cue.end.load();
        if (wanted < 0 || start != wanted || end >= totalLength || end >= start + holdFrames)
            continue;

        // Past the end published, so never under the consumer's eyes.
        const int count = (int) juce::jmin ((juce::int64) chunkFrames, start + holdFrames - end, totalLength - end);
        if (! reader->read (&chunk, 0, count, end, true, true))
            chunk.clear (0, count);
        keepFinite (count);
        if (numChannels < 2)
            chunk.copyFrom (1, 0, chunk, 0, 0, count);
        for (int ch = 0; ch < 2; ++ch)
            cue.audio.copyFrom (ch, (int) (end - start), chunk, ch, 0, count);
        cue.end = end + count;
        return true;
    }
    return false;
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
        fillWriting = frame;
        fillSequence.fetch_add (1);
    }

    const auto end = fillEnd.load();
    const auto consumer = consumerPosition.load();

    // The held cues are read whenever the ring is comfortably ahead of the
    // consumer: a cue set during play is held within a few chunks' time.
    const bool ringComfortable = end >= totalLength || end >= consumer + 4 * chunkFrames;
    if (ringComfortable && serviceHeldCues())
        return 0;

    if (end >= totalLength)
        return waitWithNothingToRead();

    int count = (int) juce::jmin ((juce::int64) chunkFrames, consumer + capacity - history - end, totalLength - end);
    if (count <= 0)
        return serviceHeldCues() ? 0 : waitWithNothingToRead();

    // Announce the read, then look at the consumer once more: a move
    // backwards made before the announcement is seen here and shortens the
    // read; one made after it sees the announcement.
    fillWriting = end + count;
    count = (int) juce::jmin ((juce::int64) count, consumerPosition.load() + capacity - history - end);
    if (count <= 0)
    {
        fillWriting = end;
        return waitWithNothingToRead();
    }
    fillWriting = end + count;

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

void ReadAheadSource::keepFinite (int count) noexcept
{
    // A sample that is not a number (or infinite) would stay in the
    // resampler's and the stretcher's state: it plays as silence instead.
    for (int ch = 0; ch < juce::jmin (2, chunk.getNumChannels()); ++ch)
        SignalGuard::sanitise (chunk.getWritePointer (ch), count, std::numeric_limits<float>::max());
}

void ReadAheadSource::readChunk (juce::int64 from, int count)
{
    if (! reader->read (&chunk, 0, count, from, true, true))
        chunk.clear (0, count);
    keepFinite (count);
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
