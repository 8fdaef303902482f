#include "engine/formats/Mpg123AudioReader.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
    // Frames decoded per mpg123_read call: a fixed size, never taken from the stream.
    constexpr int blockFrames = 4096;

    // Frames decoded and dropped before the one a seek lands on, so that the bit
    // reservoir (up to 511 bytes of earlier frames) and the synthesis overlap are
    // rebuilt as in a straight read, even at low bit rates. (The synthesis filter's
    // ring buffer keeps the phase its last frame left it at across a seek, so samples
    // after a jump equal a straight read's to float rounding, not always to the bit.)
    constexpr long seekPreframes = 8;

    // Decoded samples are held within 6 dB over full scale: no real file goes past that, and
    // a damaged frame can decode to any value at all.
    constexpr float maxLevel = 2.0f;

    // Bytes of the input read at once: libmpg123 reads a frame header, then the frame, in small
    // pieces, and a file stream would make each one a system call.
    constexpr int readBlockBytes = 65536;

    void initialiseLibrary()
    {
        // Needed once per process by libmpg123 before 1.27; harmless after.
        static std::once_flag once;
        std::call_once (once, [] { mpg123_init(); });
    }
}

Mpg123AudioReader::Mpg123AudioReader (juce::InputStream* in)
    : juce::AudioFormatReader (in, formatName)
{
    initialiseLibrary();
    interleaved.resize ((size_t) blockFrames * 2);
    readBlock.resize ((size_t) readBlockBytes);

    if (! open())
        close();
}

Mpg123AudioReader::~Mpg123AudioReader()
{
    close();
}

void Mpg123AudioReader::close()
{
    if (handle != nullptr)
        mpg123_delete (handle); // closes the stream handle too; the input itself stays ours
    handle = nullptr;
    sampleRate = 0;
    numChannels = 0;
    lengthInSamples = 0;
}

bool Mpg123AudioReader::open()
{
    if (input == nullptr)
        return false;

    int error = MPG123_OK;
    handle = mpg123_new (nullptr, &error);
    if (handle == nullptr)
        return false;

    // Quiet, gapless, one stream per file (no format change half way, nothing past an
    // announced end), ID3v2 skipped unparsed (the tag layer reads tags), no resampling.
    if (mpg123_param (handle, MPG123_ADD_FLAGS,
                      MPG123_QUIET | MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN | MPG123_SKIP_ID3V2, 0.0) != MPG123_OK
        || mpg123_param (handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE | MPG123_FUZZY, 0.0) != MPG123_OK
        || mpg123_param (handle, MPG123_PREFRAMES, seekPreframes, 0.0) != MPG123_OK)
        return false;

    // Float output at the stream's own rate and channel count.
    const long* rates = nullptr;
    size_t numRates = 0;
    mpg123_rates (&rates, &numRates);
    mpg123_format_none (handle);
    for (size_t i = 0; i < numRates; ++i)
        mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    if (mpg123_replace_reader_handle (handle, readCallback, seekCallback, nullptr) != MPG123_OK
        || mpg123_open_handle (handle, this) != MPG123_OK)
        return false;

    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK
        || rate <= 0 || (channels != 1 && channels != 2) || encoding != MPG123_ENC_FLOAT_32)
        return false;

    // Hold the output to this format for the whole stream.
    mpg123_format_none (handle);
    if (mpg123_format (handle, rate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK)
        return false;

    // One pass over every frame header: the exact length (also without a LAME/Xing
    // header, or with one that no longer matches the data) and an index for seeking.
    if (mpg123_scan (handle) != MPG123_OK)
        return false;

    const auto length = (juce::int64) mpg123_length (handle);
    if (length <= 0)
        return false;

    sampleRate = (double) rate;
    numChannels = (unsigned int) channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = length;
    decoderPosition = -1;
    return true;
}

bool Mpg123AudioReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                     juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;
    if (handle == nullptr)
        return false;

    auto clearFrom = [&] (int done)
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr)
                std::memset (destChannels[ch] + startOffsetInDestBuffer + done, 0, sizeof (int) * (size_t) (numSamples - done));
    };

    if (startSampleInFile != decoderPosition)
    {
        if (mpg123_seek (handle, (off_t) startSampleInFile, SEEK_SET) != (off_t) startSampleInFile)
        {
            decoderPosition = -1;
            clearFrom (0);
            return false;
        }
        decoderPosition = startSampleInFile;
    }

    const auto channels = (int) numChannels;
    int done = 0;
    while (done < numSamples)
    {
        const auto wanted = std::min (blockFrames, numSamples - done);
        size_t bytes = 0;
        const auto result = mpg123_read (handle, interleaved.data(), (size_t) wanted * (size_t) channels * sizeof (float), &bytes);
        const auto frames = (int) std::min<size_t> (bytes / (sizeof (float) * (size_t) channels), (size_t) wanted);

        juce::FloatVectorOperations::clip (interleaved.data(), interleaved.data(), -maxLevel, maxLevel, frames * channels);

        for (int ch = 0; ch < numDestChannels; ++ch)
        {
            if (destChannels[ch] == nullptr)
                continue;
            auto* dest = reinterpret_cast<float*> (destChannels[ch] + startOffsetInDestBuffer + done);
            const auto* source = interleaved.data() + std::min (ch, channels - 1);
            for (int i = 0; i < frames; ++i)
                dest[i] = source[i * channels];
        }

        done += frames;
        decoderPosition += frames;

        if (result == MPG123_NEW_FORMAT)
            continue;
        if (result != MPG123_OK || frames == 0)
        {
            // The data ended before the scanned length, or a frame could not be decoded:
            // the rest reads as silence, and the next read seeks afresh.
            clearFrom (done);
            decoderPosition = -1;
            return result == MPG123_DONE;
        }
    }

    return true;
}

// libmpg123's input: POSIX read/lseek semantics over the reader's own stream, through one
// block of it held in memory. The stream is positioned before every read of it, so anyone
// else who moves it (the tag layer reads tags from the same stream) changes nothing here.
mpg123_ssize_t Mpg123AudioReader::readCallback (void* reader, void* buffer, size_t bytes)
{
    auto& r = *static_cast<Mpg123AudioReader*> (reader);
    auto* out = static_cast<char*> (buffer);
    size_t done = 0;

    while (done < bytes)
    {
        const auto offset = r.streamPosition - r.blockStart;
        if (offset >= 0 && offset < r.blockLength)
        {
            const auto n = (size_t) std::min<juce::int64> (r.blockLength - offset, (juce::int64) (bytes - done));
            std::memcpy (out + done, r.readBlock.data() + offset, n);
            done += n;
            r.streamPosition += (juce::int64) n;
            continue;
        }

        if (! r.input->setPosition (r.streamPosition))
            break;
        const auto got = r.input->read (r.readBlock.data(), (int) r.readBlock.size());
        r.blockStart = r.streamPosition;
        r.blockLength = std::max (got, 0);
        if (got <= 0)
            break;
    }

    return (mpg123_ssize_t) done;
}

off_t Mpg123AudioReader::seekCallback (void* reader, off_t offset, int whence)
{
    auto& r = *static_cast<Mpg123AudioReader*> (reader);
    const auto total = r.input->getTotalLength();

    juce::int64 target = offset;
    if (whence == SEEK_CUR)
        target += r.streamPosition;
    else if (whence == SEEK_END)
    {
        if (total < 0)
            return -1;
        target += total;
    }
    else if (whence != SEEK_SET)
        return -1;

    if (target < 0)
        return -1;
    if (total >= 0)
        target = std::min (target, total);

    r.streamPosition = target;
    return (off_t) target;
}
