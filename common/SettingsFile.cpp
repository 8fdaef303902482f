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
        return limits;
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
    if ((current.corrupt() || notAnObject) && ! CorruptCopy::keepAside (file, false))
    {
        reportFailure (file, errno != 0 ? errno : EIO);
        return false;
    }

    // A full disk must leave the old settings whole, never a truncated file.
    // The file holds the services' keys (sealed, or plain ones still to be
    // sealed): a new one is readable by its owner alone, and an existing one
    // keeps the mode, and the link, that the user gave it. A hard-linked file,
    // or one in a folder where nothing else can be made, is written in place.
    int error = 0;
    if (KeptFileWriter::writeText (file, toText (object), "\r\n", KeptFileWriter::Contents::secrets, &error))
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
