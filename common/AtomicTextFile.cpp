#include "common/AtomicTextFile.h"

#include <cstdio>

bool AtomicTextFile::write (const juce::File& target, const juce::String& text, const char* lineEnd)
{
    const auto normalised = text.replace ("\r\n", "\n").replace ("\n", lineEnd);
    const auto bytes = normalised.toRawUTF8();
    const auto numBytes = normalised.getNumBytesAsUTF8();

    const auto temp = target.getSiblingFile ("." + target.getFileName() + ".tmp-"
                                             + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    bool written = false;
    {
        juce::FileOutputStream out (temp);
        if (out.openedOk())
        {
            out.setPosition (0);
            out.truncate();
            written = out.write (bytes, numBytes);
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }

    written = written && temp.getSize() == (juce::int64) numBytes;
    if (written && renameOver (temp, target))
        return true;

    temp.deleteFile();
    return false;
}

bool AtomicTextFile::renameOver (const juce::File& complete, const juce::File& target)
{
    return std::rename (complete.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
}
