/*
 * Reads FLAC through libFLAC's stream decoder, which takes its bytes from the reader's own input
 * through static callbacks that lead back to one SafeFlacReader. The constructor reads the
 * metadata and settles the length: it trims the header's count to the frames found near the end of
 * the file, or counts every frame when the header gives no count. It then decodes the first frame,
 * and the reader opens only if that frame matches the header. readSamples copies from a one-frame
 * reservoir and refills it through fillFrom, which either decodes the next frame or seeks.
 * useFrame checks every frame and aborts at the first that disagrees with the header.
 */
#include "engine/formats/SafeFlacAudioFormat.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <vector>

namespace
{
    constexpr unsigned int largestBlock = 65535; // the format's limit for one frame

    class SafeFlacReader : public juce::AudioFormatReader
    {
    public:
        explicit SafeFlacReader (juce::InputStream* in) : juce::AudioFormatReader (in, "FLAC file")
        {
            decoder = FLAC__stream_decoder_new();
            if (decoder == nullptr)
                return;

            FLAC__stream_decoder_set_md5_checking (decoder, false);

            if (FLAC__stream_decoder_init_stream (decoder, readCallback, seekCallback, tellCallback, lengthCallback,
                                                  eofCallback, writeCallback, metadataCallback, errorCallback, this)
                != FLAC__STREAM_DECODER_INIT_STATUS_OK)
                return;

            // The metadata callback fills the format fields through useStreamInfo; without a
            // usable STREAMINFO, haveStreamInfo stays false and the reader never opens.
            FLAC__stream_decoder_process_until_end_of_metadata (decoder);

            if (! haveStreamInfo)
                return;

            // Byte offset of the first frame, the point the probe window never reaches past; 0
            // when libFLAC cannot tell it.
            FLAC__uint64 audioStart = 0;
            if (! FLAC__stream_decoder_get_decode_position (decoder, &audioStart))
                audioStart = 0;

            if (lengthInSamples > 0)
            {
                // The header's count is believed only as far as the frames
                // at the end of the file bear it out.
                const auto end = findEndOfFrames ((juce::int64) audioStart);
                // The length only shrinks: a probe result of -1 or 0, or an end beyond the
                // header's count, leaves that count. Example: a header of 5,000,000 samples whose
                // last frame ends at 4,194,304 gives 4,194,304.
                if (end > 0 && end < lengthInSamples)
                    lengthInSamples = end;
                // Probing moved the input and flushed the decoder, so reset rewinds to the start;
                // useStreamInfo ignores the repeated STREAMINFO.
                FLAC__stream_decoder_reset (decoder);
                FLAC__stream_decoder_process_until_end_of_metadata (decoder);
            }
            else
            {
                // The header does not say: count the frames once, as the framework does.
                scanning = true;
                // While scanning, useFrame only adds block sizes; a frame that disagrees aborts
                // the scan, so the count stops before it.
                FLAC__stream_decoder_process_until_end_of_stream (decoder);
                scanning = false;
                lengthInSamples = scannedLength;
                // The scan's abort is not kept: the first frame decoded below decides whether the
                // file opens.
                failed = false;
                FLAC__stream_decoder_reset (decoder);
                FLAC__stream_decoder_process_until_end_of_metadata (decoder);
            }

            // The first frame must match the header, or the file is refused
            // outright; it stays in the reservoir for the first read.
            bufferStart = 0;
            // Decodes the first frame into the reservoir through useFrame, which sets delivered,
            // or sets failed when the frame disagrees with the header.
            FLAC__stream_decoder_process_single (decoder);
            opened = delivered && ! failed;
        }

        ~SafeFlacReader() override
        {
            if (decoder != nullptr)
                FLAC__stream_decoder_delete (decoder);
        }

        bool isOpen() const { return opened; }

        // Walks the request frame by frame: samples held in the reservoir are copied, otherwise
        // fillFrom decodes the frame at the next wanted position, and whatever cannot be read is
        // zeroed.
        bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            auto clear = [&] (int from)
            {
                for (int c = 0; c < numDestChannels; ++c)
                    if (destSamples[c] != nullptr)
                        std::fill (destSamples[c] + startOffsetInDestBuffer + from,
                                   destSamples[c] + startOffsetInDestBuffer + numSamples, 0);
            };

            int done = 0;
            int idleRounds = 0;

            while (done < numSamples)
            {
                const juce::int64 position = startSampleInFile + done;

                // Past the length, before 0, or after a failure, the rest is silence; the result
                // is false only after a failure or when the reader never opened.
                if (failed || ! opened || position >= lengthInSamples || position < 0)
                {
                    clear (done);
                    return opened && ! failed;
                }

                if (position >= bufferStart && position < bufferStart + bufferLength)
                {
                    const int offset = (int) (position - bufferStart);
                    const int count = std::min (numSamples - done, bufferLength - offset);

                    for (int c = 0; c < numDestChannels; ++c)
                        if (destSamples[c] != nullptr)
                        {
                            // Destination channels beyond the file's own repeat its last channel:
                            // a mono file read into two channels fills both from channel 0.
                            const auto& source = reservoir[(size_t) std::min (c, (int) numChannels - 1)];
                            std::copy (source.begin() + offset, source.begin() + offset + count,
                                       destSamples[c] + startOffsetInDestBuffer + done);
                        }

                    done += count;
                    idleRounds = 0;
                    continue;
                }

                // idleRounds counts consecutive fills that delivered nothing; any copy resets it,
                // and the fifth empty fill in a row ends the read with zeros.
                if (! fillFrom (position) && ++idleRounds > 4)
                {
                    // The stream ended before its stated length (or will not decode).
                    clear (done);
                    return ! failed;
                }
            }

            return true;
        }

    private:
        // Where the last whole frame of the file ends, in samples (-1 when
        // none is found): the frames of a window at the end of the file are
        // decoded (libFLAC finds their starts and checks their sums), from
        // 64 KB on, growing until a frame is found or the window takes in
        // every frame. Costs a few frames' decoding for a sound file.
        juce::int64 findEndOfFrames (juce::int64 audioStart)
        {
            // A total at or below the first frame's offset, which includes an unknown length of
            // -1, leaves nothing to probe.
            const auto total = input->getTotalLength();
            if (total <= audioStart)
                return -1;

            juce::int64 end = -1;
            for (juce::int64 window = 1 << 16;; window *= 4)
            {
                // Windows grow fourfold from 64 KB but never start before the first frame: for a
                // 200 KB file with audio from 8 KB, the second window starts at 8 KB and is the
                // last.
                const auto from = juce::jmax (audioStart, total - window);

                probing = true;
                probedEnd = -1;
                // Flushing drops what the decoder had buffered, so once the input is moved it
                // looks for the next frame sync from the new position.
                FLAC__stream_decoder_flush (decoder);

                if (input->setPosition (from))
                {
                    for (;;)
                    {
                        // Decodes until the window's frames run out or decoding stops; while
                        // probing is set, useFrame records frame ends instead of storing samples.
                        const auto state = FLAC__stream_decoder_get_state (decoder);
                        if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED
                            || state == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR
                            || ! FLAC__stream_decoder_process_single (decoder))
                            break;
                    }
                }

                probing = false;
                end = probedEnd;
                // Stops at the first window that holds a matching frame, or once the window starts
                // at the first frame.
                if (end >= 0 || from <= audioStart)
                    break;
            }

            return end;
        }

        // Decodes the frame holding `position` into the reservoir; false when nothing came.
        bool fillFrom (juce::int64 position)
        {
            // Sequential reading: a position just past the buffered frame is served by decoding
            // the next frame, with no seek.
            const bool next = bufferLength > 0 && position == bufferStart + bufferLength;
            const auto state = FLAC__stream_decoder_get_state (decoder);
            // At the end of the stream no further frame can be decoded, so even the next position
            // goes through a seek.
            const bool atEnd = state == FLAC__STREAM_DECODER_END_OF_STREAM;

            delivered = false;

            if (next && ! atEnd)
            {
                bufferStart += bufferLength;
                bufferLength = 0;
                FLAC__stream_decoder_process_single (decoder);
            }
            else
            {
                // libFLAC gives the write callback the frame that holds the target sample, cut so
                // that it begins at that sample, so the reservoir starts at position.
                bufferStart = position;
                bufferLength = 0;

                // A failed seek leaves the decoder in its seek-error state; a flush clears it so
                // later decoding and seeks work. delivered stays false.
                if (! FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) position)
                    && FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_SEEK_ERROR)
                    FLAC__stream_decoder_flush (decoder);
            }

            // An abort, from useFrame or from a failing read, is final: every later read returns
            // zeros and false.
            if (FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_ABORTED)
                failed = true;

            return delivered;
        }

        FLAC__StreamDecoderWriteStatus useFrame (const FLAC__Frame& frame, const FLAC__int32* const buffer[])
        {
            const auto& header = frame.header;

            // While probing nothing is stored; each matching frame's end is kept and the largest
            // wins, e.g. a frame at sample 1,000,000 of 4,096 samples gives 1,004,096.
            if (probing)
            {
                // Only frames that fit the stream header count.
                if (header.channels == numChannels && header.bits_per_sample == bitsPerSample
                    && header.blocksize <= largestBlock && header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER)
                    probedEnd = juce::jmax (probedEnd, (juce::int64) header.number.sample_number + (juce::int64) header.blocksize);
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            }

            // A frame that disagrees with the stream header ends decoding here.
            if (header.channels != numChannels || header.bits_per_sample != bitsPerSample
                || header.blocksize > largestBlock)
            {
                failed = true;
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }

            if (scanning)
            {
                scannedLength += header.blocksize;
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            }

            // Left-justifies samples at the framework's 32-bit integer scale: a 16-bit frame
            // shifts by 16, so 1 becomes 65,536, and a 32-bit frame shifts by 0. Shifting the
            // unsigned value keeps negative samples defined.
            const unsigned int shift = 32 - bitsPerSample;

            for (unsigned int c = 0; c < numChannels; ++c)
            {
                if (buffer[c] == nullptr)
                {
                    failed = true;
                    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
                }

                auto& target = reservoir[c];
                for (unsigned int i = 0; i < header.blocksize; ++i)
                    target[i] = (int) ((juce::uint32) buffer[c][i] << shift);
            }

            bufferLength = (int) header.blocksize;
            delivered = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        void useStreamInfo (const FLAC__StreamMetadata_StreamInfo& info)
        {
            if (haveStreamInfo)
                return; // a second STREAMINFO cannot change what was set up

            // Out-of-range values return without setting haveStreamInfo, so the constructor gives
            // up and the reader stays closed.
            if (info.channels < 1 || info.channels > FLAC__MAX_CHANNELS || info.bits_per_sample < 4
                || info.bits_per_sample > 32 || info.sample_rate == 0)
                return;

            sampleRate = info.sample_rate;
            numChannels = info.channels;
            bitsPerSample = info.bits_per_sample;
            // A count of 0 sends the constructor to scan the frames instead; any count is capped
            // at 2^40 samples.
            lengthInSamples = (juce::int64) std::min<FLAC__uint64> (info.total_samples, (FLAC__uint64) 1 << 40);
            usesFloatingPointData = false;

            reservoir.assign (numChannels, std::vector<int> (largestBlock, 0));
            haveStreamInfo = true;
        }

        //==============================================================================
        static SafeFlacReader& self (void* data) { return *static_cast<SafeFlacReader*> (data); }

        static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
        {
            auto& input = *self (data).input;
            // Reads at most 1 MiB at a time, so the byte count fits the int the input takes.
            const int wanted = (int) std::min<size_t> (*bytes, 1 << 20);
            const int got = input.read (buffer, wanted);
            *bytes = got > 0 ? (size_t) got : 0;

            if (got > 0)
                return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
            return got < 0 ? FLAC__STREAM_DECODER_READ_STATUS_ABORT : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }

        static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
        {
            auto& input = *self (data).input;
            // Offsets past the end are refused; with an unknown length (-1), only offset 0 is
            // allowed.
            if (offset > (FLAC__uint64) std::max<juce::int64> (0, input.getTotalLength()))
                return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
            return input.setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                              : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        }

        static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
        {
            *offset = (FLAC__uint64) std::max<juce::int64> (0, self (data).input->getPosition());
            return FLAC__STREAM_DECODER_TELL_STATUS_OK;
        }

        static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* data)
        {
            const auto total = self (data).input->getTotalLength();
            if (total < 0)
                return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
            *length = (FLAC__uint64) total;
            return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
        }

        static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* data)
        {
            return self (data).input->isExhausted();
        }

        static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                             const FLAC__int32* const buffer[], void* data)
        {
            return self (data).useFrame (*frame, buffer);
        }

        static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
        {
            if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
                self (data).useStreamInfo (metadata->data.stream_info);
        }

        static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*)
        {
            // Lost sync and bad frames are skipped by the decoder itself.
        }

        FLAC__StreamDecoder* decoder = nullptr;
        std::vector<std::vector<int>> reservoir;  // one frame, per channel, at the framework's 32-bit scale
        juce::int64 bufferStart = 0;
        int bufferLength = 0;
        juce::int64 scannedLength = 0, probedEnd = -1;
        // scanning and probing tell useFrame to count or probe instead of storing; delivered says
        // whether the last decode filled the reservoir.
        bool haveStreamInfo = false, opened = false, failed = false, scanning = false, delivered = false, probing = false;

        JUCE_DECLARE_NON_COPYABLE (SafeFlacReader)
    };
}

juce::AudioFormatReader* SafeFlacAudioFormat::createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails)
{
    if (in == nullptr)
        return nullptr;

    auto reader = std::make_unique<SafeFlacReader> (in);

    if (reader->isOpen())
        return reader.release();

    // The reader is destroyed on return, and the framework's reader deletes its input, so clearing
    // the input leaves the caller its stream.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}
