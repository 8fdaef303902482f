/*
 * Offers Mpg123AudioReader as a read-only format. createReaderFor hands out the reader if it
 * opened; otherwise it detaches the stream before destroying the reader, so that
 * deleteStreamIfOpeningFails alone decides what happens to the stream.
 */
#include "engine/formats/Mpg123AudioFormat.h"

#include "engine/formats/Mpg123AudioReader.h"

Mpg123AudioFormat::Mpg123AudioFormat() : juce::AudioFormat (Mpg123AudioReader::formatName, ".mp3") {}
Mpg123AudioFormat::~Mpg123AudioFormat() = default;

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates()
{
    // The MPEG-1 rates, together with their halves (MPEG-2) and quarters (MPEG-2.5).
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths() { return {}; }
bool Mpg123AudioFormat::canDoStereo() { return true; }
bool Mpg123AudioFormat::canDoMono() { return true; }
bool Mpg123AudioFormat::isCompressed() { return true; }
juce::StringArray Mpg123AudioFormat::getQualityOptions() { return {}; }

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    // A null stream leaves nothing to delete.
    if (sourceStream == nullptr)
        return nullptr;

    auto reader = std::make_unique<Mpg123AudioReader> (sourceStream);
    if (reader->isOpen())
        return reader.release();

    // The reader must not delete a stream the caller keeps.
    reader->input = nullptr;
    // input was cleared just above, so the reader's destruction leaves the stream alone.
    reader.reset();
    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}

juce::AudioFormatWriter* Mpg123AudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}
