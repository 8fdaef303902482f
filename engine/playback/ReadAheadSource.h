#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <array>
#include <atomic>
#include <memory>

// Reads a file ahead of a deck on the engine's streaming thread into a ring,
// so that the audio thread never waits for the disk or a decoder.
//
// One producer (the streaming thread) and one consumer (whoever holds the
// deck's lock: the audio thread, or the message thread for a seek). The ring
// holds the frames [fillStart, fillEnd) of the file, each at its frame number
// modulo the ring's size; the two share only atomics: the consumer's position,
// its latest refill request (a frame and a serial number) and the published
// fill (its serial, start and end, behind a sequence counter) with the end
// of the read under way. The producer never writes over frames the consumer
// may still read: it stays a capacity minus a kept history ahead of the
// consumer, so that short moves backwards (a key-lock restart, a scratch, a
// loop) find their frames still there. A move backwards can cross a read the
// producer sized before it saw the move: the producer announces each read's
// end before it looks at the consumer's position a last time, and the
// consumer, which stores its position before it looks at the fill, counts
// the frames that read replaces as gone. Either side sees the other.
//
// Beside the ring, a few held cues: copies of the audio just before and after
// a cue point (the track start, the loop start, the hot cues), read by the
// streaming thread as soon as the cue is set and kept for as long as the cue
// stays there. A jump to a held cue plays from that copy at once while the
// ring is refilled behind it, so a jump never waits for the disk, whenever
// it comes. Each copy's buffer is sized when the source is made; the producer
// fills it in chunks and publishes the filled end through an atomic, and it
// starts over on a moved cue only while the consumer is not reading that copy
// (each side announces itself before it looks at the other).
//
// The consumer asks isReady() before it reads; what is not there yet reads as
// silence and is counted, never waited for.
class ReadAheadSource : public juce::PositionableAudioSource,
                        private juce::TimeSliceClient
{
public:
    // Takes the reader and starts reading from frame 0 at once.
    ReadAheadSource (std::unique_ptr<juce::AudioFormatReader> reader, juce::TimeSliceThread& thread,
                     int readAheadFrames, int historyFrames);

    // Waits for the streaming thread to leave this source: never call it on
    // the audio thread or while holding the deck's lock.
    ~ReadAheadSource() override;

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}

    // Consumer: copies the next frames out of the ring (zeros where they are
    // not there) and advances by the block. Allocates nothing, takes no lock.
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Consumer: moves the read position. A frame still held by the ring is
    // used as it is; any other asks the streaming thread to read from a little
    // before it (wake() then lets it start at once).
    void setNextReadPosition (juce::int64 frame) override;
    juce::int64 getNextReadPosition() const override { return position; }
    juce::int64 getTotalLength() const override { return totalLength; }
    bool isLooping() const override { return false; }

    // Consumer: true when numFrames frames from the given frame can be read
    // now (frames past the end of the file always can).
    bool isReady (juce::int64 from, int numFrames) const;

    // Has the streaming thread look at this source now (and keep looking
    // often until the consumer comes to rest again). Takes the thread's locks:
    // never on the audio thread.
    void wake();

    int getNumChannels() const noexcept { return numChannels; }
    double getFileRate() const noexcept { return fileRate; }

    // Any thread but the audio thread (it only writes atomics; wake() then has
    // the cue read at once): keeps the frames from a lead before the given
    // frame (enough for the lead-in a restart reads before its target, a
    // key-locked deck's stretcher start pad included) to holdSeconds after
    // it in memory, in one of numHeldCues places. A negative frame lets the
    // place go.
    void holdCue (int place, juce::int64 frame);

    // True once the place holds all of its frames (or the file's end).
    bool isCueHeld (int place) const;
    // True once every place asked for holds its frames.
    bool allCuesHeld() const;

    static constexpr int numHeldCues = 6;
    static constexpr double holdSeconds = 1.0;

    // Frames read as silence because they were not there yet.
    juce::int64 getStarvedFrames() const noexcept { return starvedFrames.load(); }

    // Frames read before a requested position, so that a key-locked deck can
    // start its stretcher with the audio just before a jump.
    static constexpr int preroll = 16384;
    static constexpr int chunkFrames = 8192;   // one read of the streaming thread at most

private:
    int useTimeSlice() override;
    // The producer's wait when the ring is full or the file read to its end:
    // short while the consumer moves, long once it has come to rest.
    int waitWithNothingToRead();
    void readChunk (juce::int64 from, int count);
    // The first count samples of chunk with every non-finite sample set to 0.
    void keepFinite (int count) noexcept;

    // The frames [start, end) are in the ring; writing is the end of a read
    // under way (equal to end when none is), whose frames replace the
    // oldest ones: the frames below writing minus the ring's size are gone.
    struct Fill { juce::uint32 serial; juce::int64 start, end, writing; bool valid; };
    Fill loadFill() const;
    juce::int64 lowestHeld (const Fill& f) const;
    bool ringReady (juce::int64 from, int numFrames) const;

    struct HeldCue
    {
        juce::AudioBuffer<float> audio;             // sized at construction
        std::atomic<juce::int64> wanted { -1 };     // first frame asked for, -1: none
        std::atomic<juce::uint32> wantedSerial { 0 };
        std::atomic<juce::uint32> sequence { 0 };   // odd while the producer starts it over
        std::atomic<juce::int64> start { 0 }, end { 0 };   // frames held: [start, end)
        std::atomic<juce::uint32> producerSerialPublished { 0 };   // the request [start, end) answers
        juce::uint32 producerSerial = 0;            // producer only
    };
    int heldCueCovering (juce::int64 from, int numFrames) const;
    bool copyFromHeldCue (int place, juce::int64 from, const juce::AudioSourceChannelInfo& info);
    // Producer: starts over a moved cue or reads its next chunk; false when
    // no held cue needs anything.
    bool serviceHeldCues();

    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::TimeSliceThread& thread;
    const int capacity, history;
    int lead = 0, holdFrames = 0;
    const juce::int64 totalLength;
    const int numChannels;
    const double fileRate;
    juce::AudioBuffer<float> ring;
    juce::AudioBuffer<float> chunk;   // the streaming thread's decode buffer

    // Consumer side, under the deck's lock.
    juce::int64 position = 0;
    juce::uint32 requestedSerial = 0;

    // Shared.
    std::atomic<juce::int64> consumerPosition { 0 };
    std::atomic<juce::int64> requestFrame { 0 };
    std::atomic<juce::uint32> requestSerial { 0 };
    std::atomic<juce::uint32> fillSequence { 0 };   // odd while a new fill is being published
    std::atomic<juce::uint32> fillSerial { 0 };
    std::atomic<juce::int64> fillStart { 0 }, fillEnd { 0 }, fillWriting { 0 };
    std::atomic<juce::int64> starvedFrames { 0 };
    std::atomic<bool> woken { false };
    std::array<HeldCue, numHeldCues> heldCues;
    std::atomic<int> readingCue { -1 };   // the held cue the consumer is copying from

    // Producer side.
    juce::uint32 producerSerial = 0;
    juce::int64 restingConsumer = -1;
    juce::uint32 motionlessSinceMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReadAheadSource)
};
