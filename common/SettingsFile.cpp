#include "common/SettingsFile.h"

juce::File getSettingsFile()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Dravik");
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder.getChildFile ("settings.json");
}

namespace
{
    // The parsed file, or a void var when there is no readable file.
    juce::var parseFile (const juce::File& file)
    {
        if (! file.existsAsFile())
            return {};
        return juce::JSON::parse (file.loadFileAsString());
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

    if (file.existsAsFile() && file.getSize() > 0)
    {
        const auto current = file.loadFileAsString();
        if (current.trim().isNotEmpty() && juce::JSON::parse (current).getDynamicObject() == nullptr)
            file.copyFileTo (file.getSiblingFile (file.getFileName() + ".corrupt"));
    }

    return file.replaceWithText (toText (object), false, false, "\r\n");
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
