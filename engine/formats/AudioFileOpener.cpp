/*
 * Opens an audio file through a handle that only opens regular files, tries each registered format
 * that accepts the file's name, and returns the first reader that passes checkReader's limits on
 * rate, channels, length and float sample size. The File overload opens a RegularFileHandle and
 * passes it to the handle overload, which gives every stream it creates a share of that handle.
 * Refusals are built from three-language texts chosen through LanguageManager, with "%1" filled by
 * the offending value. inCurrentLanguage matches a refusal made earlier, in any of the three
 * languages, and rebuilds it in the current one.
 */
#include "engine/formats/AudioFileOpener.h"

#include "common/LanguageManager.h"
#include "engine/formats/TaggedAudioFormat.h"
#include "platform/VerifiedFileInputStream.h"

#include <cmath>

namespace
{
    // Each refusal in Spanish, English and Portuguese; "%1" stands for a value.
    struct Refusal { const char* es; const char* en; const char* pt; };

    constexpr Refusal notRegular { "No es un archivo de audio (es una carpeta o un archivo especial).",
                                   "Not an audio file (it is a folder or a special file).",
                                   "Não é um arquivo de áudio (é uma pasta ou um arquivo especial)." };
    constexpr Refusal unreadable { "No se puede leer este archivo de audio.",
                                   "This audio file cannot be read.",
                                   "Não é possível ler este arquivo de áudio." };
    constexpr Refusal badRate { "Frecuencia de muestreo no admitida: %1 Hz (se admiten de 1 kHz a 768 kHz).",
                                "Unsupported sample rate: %1 Hz (1 kHz to 768 kHz are supported).",
                                "Taxa de amostragem não suportada: %1 Hz (são suportadas de 1 kHz a 768 kHz)." };
    constexpr Refusal implausible { "Este archivo de audio está dañado: contiene valores de muestra que ninguna grabación tiene.",
                                    "This audio file is damaged: it holds sample values no recording has.",
                                    "Este arquivo de áudio está danificado: contém valores de amostra que nenhuma gravação tem." };
    constexpr Refusal badChannels { "Número de canales no admitido: %1 (como máximo 8).",
                                    "Unsupported number of channels: %1 (at most 8).",
                                    "Número de canais não suportado: %1 (no máximo 8)." };

    // Picks the current language's form and puts value in place of "%1": say (badChannels, "12")
    // gives "Unsupported number of channels: 12 (at most 8)." in English; forms without "%1" come
    // back unchanged.
    juce::String say (const Refusal& r, const juce::String& value = {})
    {
        return LanguageManager::choose (r.es, r.en, r.pt).replace ("%1", value);
    }
}

juce::String AudioFileOpener::notARegularFileMessage()
{
    return say (notRegular);
}

juce::String AudioFileOpener::unreadableMessage()
{
    return say (unreadable);
}

juce::String AudioFileOpener::implausibleSamplesMessage()
{
    return say (implausible);
}

juce::String AudioFileOpener::inCurrentLanguage (const juce::String& refusal)
{
    // The first refusal and language whose text fits wins, so the order of these lists decides
    // between texts that could both match.
    for (const auto* r : { &notRegular, &unreadable, &badRate, &badChannels, &implausible })
    {
        for (const auto* form : { r->es, r->en, r->pt })
        {
            // The text around the value must match; the value is what lies between.
            const auto text = juce::String::fromUTF8 (form);
            const auto before = text.upToFirstOccurrenceOf ("%1", false, false);
            // upToFirstOccurrenceOf gives the whole text when "%1" is absent, so both parts are
            // only used for forms that hold it.
            const auto after = text.contains ("%1") ? text.fromFirstOccurrenceOf ("%1", false, false) : juce::String();
            // The value must be at least one character long. Example: "Unsupported sample rate:
            // 2000000000 Hz (1 kHz to 768 kHz are supported)." keeps "2000000000" between the
            // fixed parts and is rebuilt with it.
            const bool matches = text.contains ("%1")
                                   ? refusal.length() > before.length() + after.length()
                                         && refusal.startsWith (before) && refusal.endsWith (after)
                                   : refusal == text;
            if (matches)
                return say (*r, refusal.substring (before.length(), refusal.length() - after.length()));
        }
    }
    // Text from no refusal here, such as a reason a TaggedAudioFormat gave, passes through
    // unchanged.
    return refusal;
}

juce::String AudioFileOpener::checkReader (const juce::AudioFormatReader& reader)
{
    const double rate = reader.sampleRate;

    // NaN fails every comparison, so the isfinite test is what refuses it; the bounds themselves
    // are accepted.
    if (! std::isfinite (rate) || rate < minimumSampleRate || rate > maximumSampleRate)
        return say (badRate, std::isfinite (rate) ? juce::String ((juce::int64) rate) : juce::String ("?"));

    if (reader.numChannels < 1 || reader.numChannels > maximumChannels)
        return say (badChannels, juce::String (reader.numChannels));

    // A length of zero passes here; AudioFileProbe refuses it separately.
    if (reader.lengthInSamples < 0)
        return unreadableMessage();

    // Float samples come in 32 or 64 bits; a header that says float over
    // samples of another size describes data it does not hold.
    if (reader.usesFloatingPointData && reader.bitsPerSample != 32 && reader.bitsPerSample != 64)
        return unreadableMessage();

    return {};
}

std::unique_ptr<juce::AudioFormatReader> AudioFileOpener::open (juce::AudioFormatManager& formats,
                                                                const juce::File& file, juce::String& whyNot,
                                                                const juce::String& asExtension)
{
    return open (formats, RegularFileHandle::open (file), whyNot, asExtension);
}

std::unique_ptr<juce::AudioFormatReader> AudioFileOpener::open (juce::AudioFormatManager& formats,
                                                                const std::shared_ptr<RegularFileHandle>& handle,
                                                                juce::String& whyNot, const juce::String& asExtension)
{
    // Cleared first, so a successful open always leaves whyNot empty.
    whyNot.clear();

    if (handle == nullptr || ! handle->isOpen())
    {
        // A null handle, and any status other than notRegular, reports the file as unreadable.
        whyNot = handle != nullptr && handle->getStatus() == RegularFileHandle::Status::notRegular
                   ? notARegularFileMessage() : unreadableMessage();
        return nullptr;
    }

    // The formats look at the name only: the bytes always come from the
    // opened file, through streams that keep it open as long as the reader.
    const auto& file = handle->getFile();
    // Only canHandleFile sees this name; the readers read their bytes through the handle.
    const auto nameForFormats = asExtension.isEmpty() ? file : file.withFileExtension (asExtension);

    // The format manager's own search (every format that takes the file's
    // extension, in registration order), keeping the reason a format gave.
    juce::String refusal;

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (! format->canHandleFile (nameForFormats))
            continue;

        // Each format gets a stream of its own, because the stream passes to the reader call and a
        // failed attempt does not give it back.
        auto stream = std::make_unique<VerifiedFileInputStream> (handle);
        if (! stream->openedOk())
            continue;

        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::String reason;

        // A TaggedAudioFormat can say why it refused; any other format only returns null.
        if (auto* tagged = dynamic_cast<TaggedAudioFormat*> (format))
            reader.reset (tagged->createCheckedReader (stream.release(), reason));
        else
            reader.reset (format->createReaderFor (stream.release(), true));

        if (reader != nullptr)
        {
            // A reader that opens but fails the check is destroyed at the end of this pass, and
            // its reason is kept as a candidate.
            reason = checkReader (*reader);
            if (reason.isEmpty())
                return reader;
        }

        // The first non-empty reason is kept. Example: the first matching format reports a bad
        // rate and a later one returns null with no reason, so the rate message is what the caller
        // sees.
        if (refusal.isEmpty())
            refusal = reason;
    }

    // No format accepted the file and none gave a reason, which includes the case where no format
    // took the name.
    whyNot = refusal.isNotEmpty() ? refusal : unreadableMessage();
    return nullptr;
}
