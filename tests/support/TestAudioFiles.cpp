/*
 * Writes and reads WAV files for tests with JUCE's WavAudioFormat. writeWav fills a buffer from a
 * function of channel and sample index and hands it to a writer, and writeSineWav supplies a sine
 * as that function. readWav fills a WavContents with the format fields, the metadata and every
 * sample.
 */
#include "support/TestAudioFiles.h"

#include <cmath>

namespace testaudio
{
    bool writeWav (const juce::File& file, double sampleRate, int channels, int numSamples,
                   const std::function<float (int, int)>& value, int bitsPerSample)
    {
        juce::AudioBuffer<float> audio (channels, numSamples);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                audio.setSample (ch, i, value (ch, i));

        // Deleted first because FileOutputStream appends to an existing file, and the new WAV must
        // start at its header.
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);

        if (stream->failedToOpen())
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bitsPerSample, {}, 0));

        if (writer == nullptr)
            return false;

        // The writer now owns the stream, so it is released here. When createWriterFor fails, the
        // unique_ptr still deletes the stream.
        stream.release();
        // The writer finishes the file's header when it is destroyed at the end of this scope.
        return writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
    }

    bool writeSineWav (const juce::File& file, double sampleRate, int channels, int numSamples,
                       double frequency, float amplitude)
    {
        // The phase step per sample; for example, 1000 Hz at 48 kHz gives about 0.1309 rad.
        const double step = juce::MathConstants<double>::twoPi * frequency / sampleRate;
        return writeWav (file, sampleRate, channels, numSamples,
                         [=] (int, int i) { return amplitude * (float) std::sin (step * i); });
    }

    bool readWav (const juce::File& file, WavContents& out)
    {
        auto stream = file.createInputStream();

        if (stream == nullptr)
            return false;

        juce::WavAudioFormat wav;
        // The reader takes the stream, and true lets it delete the stream, even when no reader
        // could be made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

        if (reader == nullptr)
            return false;

        out.sampleRate = reader->sampleRate;
        out.bitsPerSample = (int) reader->bitsPerSample;
        out.channels = (int) reader->numChannels;
        out.frames = reader->lengthInSamples;
        out.metadata = reader->metadataValues;
        out.audio.setSize (out.channels, (int) out.frames);
        // Reads every frame from the start into the buffer. The two flags ask for the left and
        // right channels.
        return reader->read (&out.audio, 0, (int) out.frames, 0, true, true);
    }
}
