#pragma once

#include <juce_core/juce_core.h>

// The file a recording is written to, as the stream the framework's WAV
// writer writes into. It makes the header impossible to lose to a full disk:
//
// - The file is created new (never an existing one) and the writer's first
//   header (RIFF, format and data chunk heads) is put on the disk whole by
//   commitHeader() before any audio; a take whose header does not fit does
//   not start.
// - From then on the writer's header rewrites only update a copy in memory.
//   updateSizes() writes the sizes for the whole frames that are really on
//   the disk, in place over the header's existing bytes (no new blocks are
//   needed, the file is never truncated or extended for it), and only the
//   bytes that changed. A rewrite that fails leaves the previous header,
//   which describes fewer frames than the file holds: still a valid take.
// - Audio goes straight to the file (no buffer of its own); a short or
//   failed write marks the stream failed and every later write is refused.
//   The frames on the disk are counted from what the system took.
//
// On destruction (when the writer is deleted) the sizes are brought up to
// date a last time, a partly written frame at the end is cut off (a shrink,
// which needs no room) and the file is closed; the result goes to the
// Outcome given at creation.
//
// One thread at a time: the recorder thread while it records, then the
// thread that stops the take.
class WavTakeStream : public juce::OutputStream
{
public:
    struct Outcome
    {
        juce::int64 framesOnDisk = 0;
        bool failed = false;   // a write of audio did not reach the disk whole
        int error = 0;         // errno of the first failure
    };

    // Creates the file (O_EXCL: an existing file, or one another program
    // made meanwhile, is never written). Null with errorOut set on failure.
    static std::unique_ptr<WavTakeStream> create (const juce::File& file, Outcome& outcome, int& errorOut);
    ~WavTakeStream() override;

    // Puts the header written so far on the disk, whole. False (with the
    // error) when it did not fit; the caller then removes the file.
    bool commitHeader (int& errorOut);

    // Writes the RIFF and data sizes for the whole frames on the disk, in
    // place. False when that rewrite failed (the previous header stays).
    bool updateSizes();

    juce::int64 framesOnDisk() const noexcept;
    bool hasFailed() const noexcept { return outcome.failed; }

    // juce::OutputStream
    void flush() override {}
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

    static bool isOutOfRoom (int error) noexcept;

private:
    WavTakeStream (int fd, Outcome& outcome);

    struct Layout
    {
        bool valid = false;
        bool rf64 = false;
        int blockAlign = 0;
        juce::int64 dataSizeField = 0;   // offset of the data chunk's size
    };
    Layout parseHeader() const;
    bool writeAt (const void* data, size_t numBytes, juce::int64 offset);
    void finish();

    int fd = -1;
    Outcome& outcome;
    juce::int64 position = 0;
    bool headerCommitted = false;
    juce::MemoryBlock header;        // the writer's latest header
    juce::MemoryBlock headerOnDisk;  // what the file's header bytes hold
    juce::int64 dataStart = 0;       // header size: where the audio begins
    juce::int64 dataEnd = 0;         // end of the audio the disk took

    JUCE_DECLARE_NON_COPYABLE (WavTakeStream)
};
