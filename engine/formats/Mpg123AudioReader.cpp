#include "engine/formats/Mpg123AudioReader.h"

#include <mpg123.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

namespace
{
    // Frames decoded per mpg123_read call: a fixed size, never taken from the stream.
    constexpr int blockFrames = 4096;

    // Frames decoded and dropped before the one a seek lands on, so that the bit
    // reservoir (up to 511 bytes of earlier frames) and the synthesis overlap are
    // those of a straight read even at low bit rates.
    constexpr long seekPreframes = 8;

    constexpr float maxLevel = 2.0f;

    void initialiseLibrary()
    {
        // Needed once per process by libmpg123 before 1.27; harmless after.
        static std::once_flag once;
        std::call_once (once, [] { mpg123_init(); });
    }

    // libmpg123 reads the reader's input through these (POSIX read/lseek semantics).
    mpg123_ssize_t readStream (void* stream, void* buffer, size_t bytes)
    {
        auto& in = *static_cast<juce::InputStream*> (stream);
        const auto wanted = (int) std::min<size_t> (bytes, (size_t) INT_MAX);
        const auto got = in.read (buffer, wanted);
        return got < 0 ? -1 : (mpg123_ssize_t) got;
    }

    off_t seekStream (void* stream, off_t offset, int whence)
    {
        auto& in = *static_cast<juce::InputStream*> (stream);
        const auto total = in.getTotalLength();

        juce::int64 target = offset;
        if (whence == SEEK_CUR)
            target += in.getPosition();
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

        return in.setPosition (target) ? (off_t) in.getPosition() : -1;
    }
}

Mpg123AudioReader::Mpg123AudioReader (juce::InputStream* in)
    : juce::AudioFormatReader (in, formatName)
{
    initialiseLibrary();
    interleaved.resize ((size_t) blockFrames * 2);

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

    if (mpg123_replace_reader_handle (handle, readStream, seekStream, nullptr) != MPG123_OK
        || mpg123_open_handle (handle, input) != MPG123_OK)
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

        // A damaged frame can decode to any value; nothing real goes past 6 dB over full scale.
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
