#include "engine/formats/TaggedAudioFormat.h"

#include "engine/formats/AudioFileOpener.h"
#include "engine/formats/SafeSampleReader.h"

namespace
{
    // Whatever the wrapped reader found in the file (a WAV's INFO and bext
    // texts, say) is bounded like the tags.
    void limitTexts (juce::StringPairArray& values)
    {
        const auto keys = values.getAllKeys();
        for (const auto& key : keys)
        {
            const auto value = values.getValue (key, {});
            if (const auto limited = AudioTagReader::limitText (value); limited.length() != value.length())
                values.set (key, limited);
        }
    }
}

TaggedAudioFormat::TaggedAudioFormat (std::unique_ptr<juce::AudioFormat> wrapped, AudioTagReader::Container c,
                                      std::function<bool (juce::InputStream&)> accept)
    : juce::AudioFormat (wrapped->getFormatName(), wrapped->getFileExtensions()),
      format (std::move (wrapped)), container (c), acceptStream (std::move (accept))
{
}

TaggedAudioFormat::~TaggedAudioFormat() = default;

bool TaggedAudioFormat::canHandleFile (const juce::File& file) { return format->canHandleFile (file); }
juce::Array<int> TaggedAudioFormat::getPossibleSampleRates() { return format->getPossibleSampleRates(); }
juce::Array<int> TaggedAudioFormat::getPossibleBitDepths() { return format->getPossibleBitDepths(); }
bool TaggedAudioFormat::canDoStereo() { return format->canDoStereo(); }
bool TaggedAudioFormat::canDoMono() { return format->canDoMono(); }
bool TaggedAudioFormat::isCompressed() { return format->isCompressed(); }
juce::StringArray TaggedAudioFormat::getQualityOptions() { return format->getQualityOptions(); }

bool TaggedAudioFormat::isChannelLayoutSupported (const juce::AudioChannelSet& channelSet)
{
    return format->isChannelLayoutSupported (channelSet);
}

void TaggedAudioFormat::addTags (juce::AudioFormatReader& reader, juce::InputStream& stream) const
{
    limitTexts (reader.metadataValues);

    // A file is read through a stream of its own, so the reader's position stays untouched.
    if (auto* fileStream = dynamic_cast<juce::FileInputStream*> (&stream))
    {
        juce::FileInputStream own (fileStream->getFile());
        if (own.openedOk())
            reader.metadataValues.addArray (AudioTagReader::readTags (container, own));
        return;
    }

    reader.metadataValues.addArray (AudioTagReader::readTags (container, stream));
}

juce::AudioFormatReader* TaggedAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    juce::String ignored;
    return createReader (sourceStream, deleteStreamIfOpeningFails, ignored);
}

juce::AudioFormatReader* TaggedAudioFormat::createCheckedReader (juce::InputStream* sourceStream, juce::String& whyNot)
{
    return createReader (sourceStream, true, whyNot);
}

juce::AudioFormatReader* TaggedAudioFormat::createReader (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails,
                                                          juce::String& whyNot)
{
    whyNot.clear();

    if (sourceStream != nullptr && acceptStream && ! acceptStream (*sourceStream))
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        whyNot = AudioFileOpener::unreadableMessage();
        return nullptr;
    }

    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (sourceStream, deleteStreamIfOpeningFails));

    if (reader == nullptr || sourceStream == nullptr)
        return nullptr;

    // A damaged file can leave a reader without channels or rate, or with
    // a rate or channel count that would make the deck and the pads size
    // their buffers and resamplers from it: that is no reader.
    whyNot = AudioFileOpener::checkReader (*reader);

    if (whyNot.isNotEmpty())
    {
        reader->input = nullptr;
        reader.reset();
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    }

    addTags (*reader, *sourceStream);

    // Whatever the format, what leaves here is finite and bounded, and no
    // longer than the file's bytes can hold where the format says how many
    // bytes a frame takes.
    auto length = reader->lengthInSamples;
    if (container == AudioTagReader::Container::wav || container == AudioTagReader::Container::aiff)
    {
        const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) (reader->bitsPerSample / 8);
        const auto total = sourceStream->getTotalLength();
        if (bytesPerFrame > 0 && total >= 0)
            length = juce::jmin (length, total / bytesPerFrame);
    }

    return new SafeSampleReader (std::move (reader), length);
}

// The engine never maps a file: a mapped reader would hand out the file's
// values without the checks every reader of ours makes (SafeSampleReader).
juce::MemoryMappedAudioFormatReader* TaggedAudioFormat::createMemoryMappedReader (const juce::File&)
{
    return nullptr;
}

juce::MemoryMappedAudioFormatReader* TaggedAudioFormat::createMemoryMappedReader (juce::FileInputStream* fin)
{
    delete fin;
    return nullptr;
}

juce::AudioFormatWriter* TaggedAudioFormat::createWriterFor (juce::OutputStream* stream, double rate, unsigned int channels,
                                                             int bits, const juce::StringPairArray& metadata, int quality)
{
    return format->createWriterFor (stream, rate, channels, bits, metadata, quality);
}

juce::AudioFormatWriter* TaggedAudioFormat::createWriterFor (juce::OutputStream* stream, double rate,
                                                             const juce::AudioChannelSet& layout, int bits,
                                                             const juce::StringPairArray& metadata, int quality)
{
    return format->createWriterFor (stream, rate, layout, bits, metadata, quality);
}
