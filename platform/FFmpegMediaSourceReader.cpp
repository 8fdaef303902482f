/*
 * Reads audio from MP4/M4A, ADTS AAC, ASF and Ogg Vorbis files through FFmpeg and hands it out as
 * interleaved 16-bit blocks addressed by frame index. open only probes the container and works out
 * the duration and byte rate, with no codec opened yet. selectPcm16Output then opens the codec and
 * decodes a first frame, which fixes the sample rate, channel count, output layout and timestamp
 * origin; setPosition and readSample fail until it has succeeded. setPosition only moves
 * readPosition. readSample serves blocks from a cache of converted samples, decoding forward when
 * the position is within reach and otherwise seeking the Decoder, which owns every FFmpeg context,
 * by timestamp with a pre-roll or by reopening the file and decoding from the start.
 */
#include "platform/FFmpegMediaSourceReader.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

namespace
{
    // Demuxers we open: MP4/M4A (mov), ADTS AAC, ASF (WMA/WMV) and Ogg (for
    // Vorbis only: see allowedInContainer).
    constexpr const char* allowedContainers = "mov,aac,asf,ogg";

    // An Ogg file may carry Opus, FLAC, Speex or Theora too; only Vorbis is
    // read from it.
    bool allowedInContainer (const AVFormatContext& format, const AVCodecParameters& codec)
    {
        // The demuxer's short name picks out Ogg; every other allowed container accepts whatever
        // audio codec its first audio stream holds.
        if (format.iformat != nullptr && std::strcmp (format.iformat->name, "ogg") == 0)
            return codec.codec_id == AV_CODEC_ID_VORBIS;
        return true;
    }

    // Durations are reported in 100 ns units: one second is 10000000.
    constexpr AVRational hundredNanoseconds { 1, 10000000 };
    // Once the cache holds more than cacheTrimFrames, appendToCache drops its oldest frames down
    // toward cacheKeepFrames, but never a frame at or after readPosition.
    constexpr int64_t cacheKeepFrames = 32768;
    constexpr int64_t cacheTrimFrames = 65536;
    constexpr int maxBlockFrames = 8192;
    // Counts errors other than EAGAIN within one decodeFrame call; a damaged packet is skipped
    // until this many have piled up.
    constexpr int maxConsecutiveDecoderErrors = 64;

    void silenceLibraryLogging()
    {
        static std::once_flag once;
        // call_once keeps this to a single call even when readers are opened on several threads at
        // once.
        std::call_once (once, [] { av_log_set_level (AV_LOG_QUIET); });
    }

    AVFormatContext* openContainer (const juce::File& file)
    {
        AVFormatContext* format = avformat_alloc_context();

        if (format == nullptr)
            return nullptr;

        AVDictionary* options = nullptr;
        // Only the local file protocol and the listed demuxers are allowed, and the "file:" prefix
        // makes the path itself go through that protocol.
        av_dict_set (&options, "protocol_whitelist", "file", 0);
        av_dict_set (&options, "format_whitelist", allowedContainers, 0);
        const auto url = "file:" + file.getFullPathName();
        const int opened = avformat_open_input (&format, url.toRawUTF8(), nullptr, &options);
        av_dict_free (&options);

        if (opened < 0)
            return nullptr; // avformat_open_input frees the context on failure

        // Reads ahead to fill in the streams' codec parameters; an input that opened but fails
        // here must still be closed.
        if (avformat_find_stream_info (format, nullptr) < 0)
        {
            avformat_close_input (&format);
            return nullptr;
        }

        return format;
    }

    int findFirstAudioStream (AVFormatContext* format)
    {
        int found = -1;

        // Only the first audio stream is kept; every other stream, later audio streams included,
        // is marked AVDISCARD_ALL so the demuxer drops its packets.
        for (unsigned int i = 0; i < format->nb_streams; ++i)
        {
            if (found < 0 && format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                found = (int) i;
            else
                format->streams[i]->discard = AVDISCARD_ALL;
        }

        return found;
    }

    int64_t saturatingAdd (int64_t a, int64_t b)
    {
        // Only the upward overflow is guarded, as callers add only positive durations: INT64_MAX -
        // 5 plus 10 gives INT64_MAX.
        if (b > 0 && a > std::numeric_limits<int64_t>::max() - b)
            return std::numeric_limits<int64_t>::max();
        return a + b;
    }

    // Sums the packet durations of a stream; for containers whose stated
    // duration is only a guess from the bit rate (raw ADTS).
    std::optional<int64_t> scanStreamDuration (const juce::File& file, int streamIndex)
    {
        AVFormatContext* format = openContainer (file);

        if (format == nullptr)
            return {};

        std::optional<int64_t> result;

        // The file is opened a second time here, so the stream index found by the first opening is
        // checked against this context's stream count.
        if (streamIndex < (int) format->nb_streams)
        {
            const auto timeBase = format->streams[streamIndex]->time_base;
            AVPacket* packet = av_packet_alloc();
            int64_t total = 0;

            while (packet != nullptr && av_read_frame (format, packet) >= 0)
            {
                if (packet->stream_index == streamIndex && packet->duration > 0)
                    total = saturatingAdd (total, packet->duration);
                av_packet_unref (packet);
            }

            av_packet_free (&packet);

            // Example: 441000 ticks in a 1/44100 time base are 10 s, which becomes 100000000
            // hundred-nanosecond units.
            if (total > 0 && timeBase.num > 0 && timeBase.den > 0)
                result = av_rescale_q (total, timeBase, hundredNanoseconds);
        }

        avformat_close_input (&format);
        return result;
    }

    // Fills layout with the frame's own layout, or with FFmpeg's default layout for its channel
    // count when the order is unspecified or the copy fails; the caller must uninit it.
    void layoutOf (const AVFrame& frame, AVChannelLayout& layout)
    {
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC
            || av_channel_layout_copy (&layout, &frame.ch_layout) < 0)
            av_channel_layout_default (&layout, frame.ch_layout.nb_channels);
    }
}

//==============================================================================
struct FFmpegMediaSourceReader::Decoder
{
    // A Decoder whose opening stopped part way is destroyed here as well; FFmpeg's free and close
    // functions accept null members.
    ~Decoder()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        swr_free (&converter);
        avcodec_free_context (&codec);
        avformat_close_input (&format);
        av_channel_layout_uninit (&converterInputLayout);
        av_channel_layout_uninit (&outputLayout);
    }

    bool openContainer (const juce::File& file)
    {
        format = ::openContainer (file);

        if (format == nullptr)
            return false;

        streamIndex = findFirstAudioStream (format);
        if (streamIndex < 0)
            return false;

        // A stream the container may not carry (anything but Vorbis in Ogg) fails the whole open.
        if (! allowedInContainer (*format, *format->streams[streamIndex]->codecpar))
            return false;

        timeBase = format->streams[streamIndex]->time_base;
        // A time base with a zero or negative part could not rescale timestamps into frames, so
        // the file is refused.
        return timeBase.num > 0 && timeBase.den > 0;
    }

    bool openCodec()
    {
        const auto* parameters = format->streams[streamIndex]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder (parameters->codec_id);

        if (decoder == nullptr)
            return false;

        codec = avcodec_alloc_context3 (decoder);
        packet = av_packet_alloc();
        frame = av_frame_alloc();

        if (codec == nullptr || packet == nullptr || frame == nullptr
            || avcodec_parameters_to_context (codec, parameters) < 0)
            return false;

        codec->pkt_timebase = timeBase;
        // A single decoder thread: each frame is decoded on the caller's thread as it is asked
        // for.
        codec->thread_count = 1;
        return avcodec_open2 (codec, decoder, nullptr) >= 0;
    }

    // Decodes the next frame of the stream into `frame`.
    DecodeStatus decodeFrame()
    {
        // Pulls frames first and feeds packets only when the codec wants more. Frames with no
        // samples are skipped. When the demuxer runs dry, a null packet starts draining, and from
        // then on EAGAIN or EOF both mean the stream is over.
        int errors = 0;

        for (;;)
        {
            const int received = avcodec_receive_frame (codec, frame);

            if (received == 0)
            {
                if (frame->nb_samples > 0)
                    return DecodeStatus::decoded;
                continue;
            }

            if (received == AVERROR_EOF)
                return DecodeStatus::endOfStream;

            // EAGAIN is normal (the codec needs another packet) and is not counted as an error.
            if (received != AVERROR (EAGAIN) && ++errors > maxConsecutiveDecoderErrors)
                return DecodeStatus::failed;

            if (draining)
            {
                if (received == AVERROR (EAGAIN))
                    return DecodeStatus::endOfStream;
                continue;
            }

            // A read failure, end of file or error, is treated as the end of input: the codec is
            // flushed so that it gives up the frames it still holds.
            if (av_read_frame (format, packet) < 0)
            {
                draining = true;
                avcodec_send_packet (codec, nullptr);
                continue;
            }

            if (packet->stream_index == streamIndex)
                avcodec_send_packet (codec, packet); // a packet the codec refuses is skipped

            // Packets of discarded streams land here too and are only released.
            av_packet_unref (packet);
        }
    }

    // The decoded frame as interleaved 16-bit samples in the output layout.
    bool convertFrame (int outputRate, std::vector<int16_t>& out, int& outFrames)
    {
        // Returns false only when the frame cannot be converted; true with outFrames 0 when the
        // resampler has nothing to give yet. The output is always S16 at outputRate in
        // outputLayout, so mid-stream changes of rate, sample format or layout are resampled to
        // the first frame's format.
        outFrames = 0;

        if (frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0)
            return false;

        AVChannelLayout inputLayout {};
        layoutOf (*frame, inputLayout);

        // The resampler is rebuilt only when the input's rate, sample format or layout differs
        // from what it was built for; keeping it keeps its buffered samples continuous across
        // frames.
        const bool sameInput = converter != nullptr && converterInputRate == frame->sample_rate
                                && converterInputFormat == frame->format
                                && av_channel_layout_compare (&converterInputLayout, &inputLayout) == 0;

        if (! sameInput)
        {
            swr_free (&converter);
            av_channel_layout_uninit (&converterInputLayout);

            if (swr_alloc_set_opts2 (&converter, &outputLayout, AV_SAMPLE_FMT_S16, outputRate,
                                     &inputLayout, (AVSampleFormat) frame->format, frame->sample_rate,
                                     0, nullptr) < 0
                || swr_init (converter) < 0)
            {
                swr_free (&converter);
                av_channel_layout_uninit (&inputLayout);
                return false;
            }

            converterInputRate = frame->sample_rate;
            converterInputFormat = frame->format;
            // A plain struct copy: inputLayout is not uninitialised afterwards, so
            // converterInputLayout now owns whatever the layout allocated.
            converterInputLayout = inputLayout; // takes over the layout
        }
        else
        {
            av_channel_layout_uninit (&inputLayout);
        }

        // The capacity counts the samples the resampler still holds from earlier frames as well as
        // this frame's.
        const int capacity = swr_get_out_samples (converter, frame->nb_samples);
        if (capacity <= 0)
            return true;

        out.resize ((size_t) capacity * (size_t) outputLayout.nb_channels);
        auto* outPointer = reinterpret_cast<uint8_t*> (out.data());
        const int converted = swr_convert (converter, &outPointer, capacity,
                                           const_cast<const uint8_t**> (frame->extended_data), frame->nb_samples);
        if (converted < 0)
            return false;

        outFrames = converted;
        return true;
    }

    bool seekTo (int64_t timestamp)
    {
        // Searches between INT64_MIN and the timestamp, so the demuxer lands at or before it,
        // usually on an earlier keyframe. The codec is flushed and the resampler dropped, because
        // their buffered samples belong to the old position.
        if (avformat_seek_file (format, streamIndex, std::numeric_limits<int64_t>::min(), timestamp, timestamp, 0) < 0)
            return false;

        avcodec_flush_buffers (codec);
        swr_free (&converter);
        draining = false;
        return true;
    }

    int64_t frameTimestamp() const
    {
        // best_effort_timestamp is the demuxer's guess when pts is missing or unreliable; pts is
        // the fallback, and both may be AV_NOPTS_VALUE.
        return frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    }

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* converter = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    AVRational timeBase { 0, 1 };
    bool draining = false;

    int converterInputRate = 0;
    int converterInputFormat = -1;
    AVChannelLayout converterInputLayout {};
    AVChannelLayout outputLayout {};
    // Scratch buffer for convertFrame's output, reused from frame to frame.
    std::vector<int16_t> converted;
};

//==============================================================================
std::unique_ptr<MediaSourceReader> MediaSourceReader::openFile (const juce::File& file)
{
    return FFmpegMediaSourceReader::open (file);
}

FFmpegMediaSourceReader::FFmpegMediaSourceReader (const juce::File& f) : file (f) {}

FFmpegMediaSourceReader::~FFmpegMediaSourceReader() = default;

std::unique_ptr<FFmpegMediaSourceReader> FFmpegMediaSourceReader::open (const juce::File& file)
{
    silenceLibraryLogging();

    // A missing path or a directory is refused before FFmpeg is touched.
    if (! file.existsAsFile())
        return nullptr;

    std::unique_ptr<FFmpegMediaSourceReader> reader (new FFmpegMediaSourceReader (file));
    reader->decoder = std::make_unique<Decoder>();

    if (! reader->decoder->openContainer (file))
        return nullptr;

    auto* format = reader->decoder->format;
    const auto* stream = format->streams[reader->decoder->streamIndex];

    // A duration guessed from the bit rate (raw ADTS) is replaced by a full pass summing packet
    // durations. Otherwise the stream's duration is used, then the container's in AV_TIME_BASE
    // units; with neither, duration stays empty.
    if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        reader->duration = scanStreamDuration (file, reader->decoder->streamIndex);
    else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        reader->duration = av_rescale_q (stream->duration, stream->time_base, hundredNanoseconds);
    else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        reader->duration = av_rescale_q (format->duration, AV_TIME_BASE_Q, hundredNanoseconds);

    // Bits per second to bytes per second, clamped to the uint32_t range: 128000 becomes 16000.
    const int64_t bitRate = stream->codecpar->bit_rate > 0 ? stream->codecpar->bit_rate : format->bit_rate;
    if (bitRate > 0)
        reader->averageBytesPerSecond = (uint32_t) std::min<int64_t> (bitRate / 8, std::numeric_limits<uint32_t>::max());

    return reader;
}

bool FFmpegMediaSourceReader::openDecoder()
{
    if (! decoder->openCodec())
        return false;

    // The first frame fixes the output format and the origin of the timestamps.
    if (decoder->decodeFrame() != DecodeStatus::decoded)
        return false;

    const auto& frame = *decoder->frame;
    // Rates outside 1 kHz to 768 kHz and channel counts outside 1 to 64 are refused before they
    // size any buffer.
    if (frame.sample_rate < 1000 || frame.sample_rate > 768000
        || frame.ch_layout.nb_channels < 1 || frame.ch_layout.nb_channels > 64)
        return false;

    sampleRate = frame.sample_rate;
    numChannels = frame.ch_layout.nb_channels;
    layoutOf (frame, decoder->outputLayout);

    const int64_t timestamp = decoder->frameTimestamp();
    // Without a timestamp on the first frame, seeking is done only by reopening the file and
    // decoding forward.
    canSeekByTime = timestamp != AV_NOPTS_VALUE;
    firstTimestamp = canSeekByTime ? timestamp : 0;

    const auto timeBase = decoder->timeBase;
    // A time base is coarse when one tick lasts longer than one sample: 1/1000 at 44100 Hz gives
    // 44100 > 1000, so timestamps are snapped to the codec's frame grid; 1/44100 at 44100 Hz gives
    // 44100 > 44100, which is false, so there is no grid.
    const bool coarseTimeBase = (int64_t) timeBase.num * sampleRate > (int64_t) timeBase.den;
    const int codecFrame = decoder->codec->frame_size > 0 ? decoder->codec->frame_size : frame.nb_samples;
    frameGrid = coarseTimeBase ? codecFrame : 0;
    // At least 2048 frames or two codec frames: a frame size of 1024 gives 2048, and a frame size
    // of 4096 gives 8192.
    minimumPreroll = std::max<int64_t> (2048, 2 * (int64_t) codecFrame);

    int outFrames = 0;
    if (! decoder->convertFrame (sampleRate, decoder->converted, outFrames))
        return false;

    // The first decoded frame becomes frame 0; later frames are placed by counting samples, not by
    // their timestamps.
    clearCache (0);
    appendToCache (decoder->converted.data(), 0, outFrames);
    return true;
}

bool FFmpegMediaSourceReader::selectPcm16Output()
{
    // Once it has succeeded, selected stays true and later calls return at once.
    if (! selected)
        selected = decoder != nullptr && openDecoder();
    return selected;
}

//==============================================================================
int64_t FFmpegMediaSourceReader::cacheFrames() const
{
    return numChannels > 0 ? (int64_t) cache.size() / numChannels : 0;
}

void FFmpegMediaSourceReader::clearCache (int64_t nextFrameIndex)
{
    cache.clear();
    cacheStart = nextFrameIndex;
}

void FFmpegMediaSourceReader::appendToCache (const int16_t* data, int64_t frameIndex, int numFrames)
{
    // Pre-roll after a seek is decoded but not kept.
    int skip = 0;
    // Example: validFrom 5000, frameIndex 4096, numFrames 1024 gives skip 904, keeping 120 frames
    // that start at 5000.
    if (frameIndex < validFrom)
        skip = (int) std::min<int64_t> (numFrames, validFrom - frameIndex);

    // cacheStart is set only on an empty cache; otherwise the new frames are taken to follow the
    // cached ones directly.
    if (cache.empty())
        cacheStart = frameIndex + skip;

    cache.insert (cache.end(), data + (size_t) skip * (size_t) numChannels,
                  data + (size_t) numFrames * (size_t) numChannels);

    const int64_t frames = cacheFrames();
    if (frames > cacheTrimFrames)
    {
        // Example: 66000 cached frames with readPosition 10000 past cacheStart drops min(33232,
        // 10000) = 10000 frames, so the reader's frames stay cached.
        const int64_t drop = std::min (frames - cacheKeepFrames, std::max<int64_t> (0, readPosition - cacheStart));
        if (drop > 0)
        {
            cache.erase (cache.begin(), cache.begin() + (std::ptrdiff_t) (drop * numChannels));
            cacheStart += drop;
        }
    }
}

FFmpegMediaSourceReader::DecodeStatus FFmpegMediaSourceReader::decodeIntoCache()
{
    const auto status = decoder->decodeFrame();

    if (status != DecodeStatus::decoded)
        return status;

    int outFrames = 0;
    // A frame that cannot be converted is still reported as decoded, but it is dropped: the cache
    // end does not move.
    if (decoder->convertFrame (sampleRate, decoder->converted, outFrames) && outFrames > 0)
        appendToCache (decoder->converted.data(), cacheEnd(), outFrames);

    return DecodeStatus::decoded;
}

bool FFmpegMediaSourceReader::decodeForwardTo (int64_t target)
{
    // Decodes until the cache reaches past target. End of stream records knownEnd at the last
    // cached frame and still returns true, so the caller checks the position against knownEnd.
    while (cacheEnd() <= target)
    {
        const auto status = decodeIntoCache();

        if (status == DecodeStatus::endOfStream)
        {
            knownEnd = cacheEnd();
            return true;
        }

        if (status == DecodeStatus::failed)
            return false;
    }

    return true;
}

int64_t FFmpegMediaSourceReader::frameIndexFromTimestamp (int64_t timestamp) const
{
    int64_t offset = 0;
    // An offset that overflows int64 maps to INT64_MAX, a frame too far away ever to be reached.
    if (__builtin_sub_overflow (timestamp, firstTimestamp, &offset))
        return std::numeric_limits<int64_t>::max();

    int64_t index = av_rescale_q_rnd (offset, decoder->timeBase, AVRational { 1, sampleRate },
                                      (AVRounding) AV_ROUND_NEAR_INF);

    // With a time base coarser than a sample, frames sit on the codec's frame grid.
    if (frameGrid > 0)
        index = (int64_t) std::llround ((double) index / frameGrid) * frameGrid;

    return index;
}

bool FFmpegMediaSourceReader::restartAt (int64_t target)
{
    // Decode from the very start: exact whatever the timestamps say.
    auto fresh = std::make_unique<Decoder>();
    // A fresh Decoder is opened so the frames match exactly the ones a first pass from the start
    // gave.
    if (! fresh->openContainer (file) || ! fresh->openCodec())
        return false;

    // The output layout moves across so converted samples keep the first frame's layout; zeroing
    // the old copy keeps the old Decoder's destructor from freeing the layout now owned by the
    // fresh one.
    fresh->outputLayout = decoder->outputLayout;
    decoder->outputLayout = {};
    decoder = std::move (fresh);
    validFrom = 0;
    clearCache (0);
    return decodeForwardTo (target);
}

bool FFmpegMediaSourceReader::seekDecoder (int64_t target)
{
    ++decoderSeeks;

    if (! canSeekByTime)
        return restartAt (target);

    // Near the start only a fresh decoder gives the very same frames: the
    // decoder's first frames depend on what came before (priming frames,
    // window shapes) in ways a flush does not restore.
    for (int64_t preroll = std::max<int64_t> (8192, 4 * minimumPreroll);
         target > preroll && preroll <= std::numeric_limits<int64_t>::max() / 4; preroll *= 4)
    {
        const int64_t startFrame = target - preroll;
        const int64_t timestamp = saturatingAdd (firstTimestamp,
                                                 av_rescale_q_rnd (startFrame, AVRational { 1, sampleRate },
                                                                   decoder->timeBase, AV_ROUND_DOWN));
        // The cache is cleared before each attempt, so an attempt that breaks off leaves nothing
        // from the old position behind.
        validFrom = 0;
        clearCache (0);

        if (! decoder->seekTo (timestamp))
            break;

        const auto status = decoder->decodeFrame();
        if (status == DecodeStatus::failed)
            return false;
        if (status == DecodeStatus::endOfStream)
            break;

        const int64_t timestampOfFrame = decoder->frameTimestamp();
        if (timestampOfFrame == AV_NOPTS_VALUE)
        {
            canSeekByTime = false;
            break;
        }

        const int64_t landed = frameIndexFromTimestamp (timestampOfFrame);
        // A landing at or before frame 0 is no better than decoding from the start.
        if (landed <= 0)
            break; // back at the start

        // Example: target 100000 with minimumPreroll 2048 needs a landing at or before 97952; a
        // keyframe after that makes the next pass seek four times further back.
        if (landed > target - minimumPreroll)
            continue; // too close to the target for the decoder to settle: go back further

        // The first codec frames after a seek lack their overlap: pre-roll.
        validFrom = landed + minimumPreroll;
        clearCache (landed);

        int outFrames = 0;
        if (decoder->convertFrame (sampleRate, decoder->converted, outFrames) && outFrames > 0)
            appendToCache (decoder->converted.data(), landed, outFrames);
        else
            cacheStart = landed + decoder->frame->nb_samples;

        return decodeForwardTo (target);
    }

    return restartAt (target);
}

//==============================================================================
bool FFmpegMediaSourceReader::setPosition (int64_t time)
{
    // Before selectPcm16Output has succeeded there is no sample rate to turn a time into a frame.
    if (! selected)
        return false;

    // Round up: a time made by rounding a frame index down maps back to that frame.
    const int64_t frame = av_rescale_rnd (std::max<int64_t> (0, time), sampleRate, 10000000, AV_ROUND_UP);
    readPosition = frame;
    return true;
}

// Sets block to point into the cache, at most maxBlockFrames frames from readPosition, which it
// then advances. Later decoding may grow or trim the cache, so the block is to be used before the
// next call.
MediaSourceReader::ReadStatus FFmpegMediaSourceReader::readSample (Block& block)
{
    block = {};

    if (! selected)
        return ReadStatus::failed;

    for (;;)
    {
        if (readPosition >= cacheStart && readPosition < cacheEnd())
        {
            const int frames = (int) std::min<int64_t> (cacheEnd() - readPosition, maxBlockFrames);
            block.data = cache.data() + (size_t) (readPosition - cacheStart) * (size_t) numChannels;
            block.numFrames = frames;
            readPosition += frames;
            return ReadStatus::ok;
        }

        if (knownEnd >= 0 && readPosition >= knownEnd)
            return ReadStatus::endOfStream;

        // How far beyond the cache end decoding forward is still chosen over a seek: at least
        // 65536 frames, or one second of audio at rates above 65536 Hz (96000 frames at 96 kHz).
        const int64_t forwardLimit = std::max<int64_t> (sampleRate, 65536);
        // Behind cacheStart, or too far ahead while timestamps work, the decoder seeks; without
        // timestamps any forward gap is decoded, and a backward one reopens the file through
        // seekDecoder.
        const bool decodeOn = readPosition >= cacheStart
                               && (readPosition - cacheEnd() <= forwardLimit || ! canSeekByTime);

        if (! (decodeOn ? decodeForwardTo (readPosition) : seekDecoder (readPosition)))
            return ReadStatus::failed;

        if (readPosition >= cacheEnd() && knownEnd < 0)
            return ReadStatus::failed; // cannot happen unless the decoder gave up
    }
}
