#include "common/SettingsFile.h"
#include "common/CorruptCopy.h"
#include "common/JsonReader.h"
#include "common/KeptFileWriter.h"
#include "common/LanguageManager.h"
#include "common/SaveFailures.h"
#include "platform/FileIdentity.h"

#include <cerrno>
#include <mutex>

juce::File getSettingsFile()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Dravik");
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder.getChildFile ("settings.json");
}

std::atomic<int> SettingsFile::failures { 0 };

namespace
{
    // Every getter parses the whole file again and a start runs dozens of
    // them. The file our setters write is a kilobyte or two; anything past
    // the limit is not ours and counts as corrupt, which also bounds what a
    // start can cost (new property names go through the framework's
    // Identifier pool, whose inserts grow with its size).
    JsonReader::Limits settingsLimits()
    {
        JsonReader::Limits limits;
        limits.maxBytes = SettingsFile::maxFileBytes;
        limits.maxDepth = SettingsFile::maxNesting;
        limits.keepInvalidBytes = true;
        return limits;
    }

    // The unreadable file that checkAtStart() kept a copy of, as it was then
    // (path, size, modification time): a save that finds it unchanged does
    // not copy it a second time.
    struct KeptAtStart
    {
        std::mutex lock;
        juce::String path;
        juce::int64 size = -1;
        juce::Time modified;

        void remember (const juce::File& file)
        {
            std::lock_guard<std::mutex> l (lock);
            path = file.getFullPathName();
            size = file.getSize();
            modified = file.getLastModificationTime();
        }

        bool holds (const juce::File& file)
        {
            std::lock_guard<std::mutex> l (lock);
            return path == file.getFullPathName() && size == file.getSize()
                   && modified == file.getLastModificationTime();
        }
    };

    // Every line break as CRLF, in one pass (the framework's String::replace
    // copies the whole text at each line: minutes for a large file).
    juce::MemoryBlock withCrlf (const juce::MemoryBlock& bytes)
    {
        const auto* p = static_cast<const char*> (bytes.getData());
        const auto size = bytes.getSize();
        juce::MemoryOutputStream out (size + size / 16 + 16);
        size_t runStart = 0;
        for (size_t i = 0; i < size; ++i)
        {
            const bool crlf = p[i] == '\r' && i + 1 < size && p[i + 1] == '\n';
            if (p[i] != '\n' && ! crlf)
                continue;
            out.write (p + runStart, i - runStart);
            out.write ("\r\n", 2);
            if (crlf)
                ++i;
            runStart = i + 1;
        }
        out.write (p + runStart, size - runStart);
        return out.getMemoryBlock();
    }

    KeptAtStart& keptAtStart()
    {
        static KeptAtStart kept;
        return kept;
    }

    // The parsed file; a void var when there is no readable file or it is
    // corrupt (too large, too deep, not JSON).
    juce::var parseFile (const juce::File& file)
    {
        return JsonReader::parseFile (file, settingsLimits()).value;
    }
}

juce::DynamicObject::Ptr SettingsFile::load()
{
    const auto parsed = parseFile (getSettingsFile());
    if (auto* object = parsed.getDynamicObject())
        return object;
    return new juce::DynamicObject();
}

juce::String SettingsFile::toText (const juce::DynamicObject& object)
{
    return juce::JSON::toString (juce::var (const_cast<juce::DynamicObject*> (&object)), false, 15);
}

bool SettingsFile::save (const juce::DynamicObject& object)
{
    const auto file = getSettingsFile();

    const auto current = JsonReader::parseFile (file, settingsLimits());
    const bool notAnObject = current.ok() && current.value.getDynamicObject() == nullptr;

    // When the copy cannot be made the file stays as it is: losing a
    // setting is better than losing what the user may still need.
    if ((current.corrupt() || notAnObject) && ! keptAtStart().holds (file) && ! CorruptCopy::keepAside (file, false))
    {
        reportFailure (file, errno != 0 ? errno : EIO);
        return false;
    }

    // A full disk must leave the old settings whole, never a truncated file.
    // The file holds the services' keys (sealed, or plain ones still to be
    // sealed): a new one is readable by its owner alone, and an existing one
    // keeps the mode, and the link, that the user gave it. A hard-linked file,
    // or one in a folder where nothing else can be made, is written in place.
    // Bytes that were not valid UTF-8 when read go back as they were.
    // Never a file the next start could not read: a large file whose
    // indented form passes the read limit is written on one line, and one
    // that passes it even so is not written (the old file stays) and said.
    const auto bytesOf = [&object] (bool oneLine)
    {
        const auto text = oneLine ? juce::JSON::toString (juce::var (const_cast<juce::DynamicObject*> (&object)), true, 15)
                                  : toText (object);
        auto bytes = JsonReader::holdsInvalidBytes (text) ? JsonReader::restoreInvalidBytes (text)
                                                          : juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return oneLine ? bytes : withCrlf (bytes);
    };
    auto bytes = bytesOf (false);
    if (bytes.getSize() > maxFileBytes)
        bytes = bytesOf (true);
    if (bytes.getSize() > maxFileBytes)
    {
        reportFailure (FileIdentity::resolveLinks (file), EFBIG);
        return false;
    }
    int error = 0;
    if (KeptFileWriter::writeBytes (file, bytes, KeptFileWriter::Contents::secrets, &error))
        return true;
    reportFailure (FileIdentity::resolveLinks (file), error);
    return false;
}

juce::String SettingsFile::failureText (const juce::File& file, int error)
{
    return KeptFileWriter::failureText (LanguageManager::choose ("la configuración", "the settings", "as configurações"),
                                        file, error);
}

namespace
{
    std::mutex lastFailureLock;
    juce::String lastFailure;
}

void SettingsFile::reportFailure (const juce::File& file, int error)
{
    const auto text = failureText (file, error);
    {
        std::lock_guard<std::mutex> guard (lastFailureLock);
        lastFailure = text;
    }
    failures.fetch_add (1);
    SaveFailures::report (text);
}

juce::String SettingsFile::lastFailureText()
{
    std::lock_guard<std::mutex> guard (lastFailureLock);
    return lastFailure;
}

int SettingsFile::failureCount()
{
    return failures.load();
}

juce::var SettingsFile::read (const juce::Identifier& key)
{
    const auto parsed = parseFile (getSettingsFile());
    if (auto* object = parsed.getDynamicObject())
        if (object->hasProperty (key))
            return object->getProperty (key);
    return {};
}

juce::String SettingsFile::readString (const juce::Identifier& key, const juce::String& fallback)
{
    const auto value = read (key);
    return value.isVoid() ? fallback : value.toString();
}

bool SettingsFile::readBool (const juce::Identifier& key, bool fallback)
{
    const auto value = read (key);
    return value.isVoid() ? fallback : static_cast<bool> (value);
}

juce::String SettingsFile::checkAtStart()
{
    const auto file = getSettingsFile();
    const auto parsed = JsonReader::parseFile (file, settingsLimits());
    const bool notAnObject = parsed.ok() && parsed.value.getDynamicObject() == nullptr;
    if (! parsed.corrupt() && ! notAnObject)
        return {};

    auto text = LanguageManager::choose ("No se pudo leer el archivo de configuración (",
                                         "The settings file could not be read (",
                                         "Não foi possível ler o arquivo de configurações (")
                + file.getFullPathName() + "): "
                + (parsed.outcome == JsonReader::Outcome::tooLarge
                       ? LanguageManager::choose ("es demasiado grande", "it is too large", "é grande demais")
                       : LanguageManager::choose ("no es una configuración válida", "it is not valid settings",
                                                  "não são configurações válidas"))
                + LanguageManager::choose ("; se usan los valores por defecto.", "; the default settings apply.",
                                           "; os valores padrão estão em uso.");

    const auto copy = CorruptCopy::freeNameFor (file);
    if (copy != juce::File() && CorruptCopy::keepAside (file, false) && copy.existsAsFile())
    {
        keptAtStart().remember (file);
        text << LanguageManager::choose (" Se guardó una copia en: ", " A copy was kept as: ", " Uma cópia foi guardada em: ")
             << copy.getFullPathName();
    }
    else
    {
        text << LanguageManager::choose (" No se pudo guardar una copia; el archivo queda como está hasta el próximo cambio.",
                                         " No copy could be made; the file stays as it is until the next change.",
                                         " Não foi possível guardar uma cópia; o arquivo fica como está até a próxima mudança.");
    }
    return text;
}

int SettingsFile::removeLeftovers()
{
    return KeptFileWriter::removeLeftovers (getSettingsFile().getParentDirectory(), { "settings.json" });
}

bool SettingsFile::write (const juce::Identifier& key, const juce::var& value)
{
    auto object = load();
    object->setProperty (key, value);
    return save (*object);
}

bool SettingsFile::remove (const juce::Identifier& key)
{
    auto object = load();
    object->removeProperty (key);
    return save (*object);
}
