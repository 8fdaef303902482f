#include "common/AtomicTextFile.h"

bool AtomicTextFile::write (const juce::File& target, const juce::String& text, const char* lineEnd,
                            KeptFileWriter::Contents contents)
{
    const auto normalised = text.replace ("\r\n", "\n").replace ("\n", lineEnd);
    const auto bytes = normalised.toRawUTF8();
    const auto numBytes = normalised.getNumBytesAsUTF8();

    KeptFileWriter writer (target, contents);
    if (! writer.isOpen())
        return false;

    const auto temp = writer.getTemporaryFile();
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

    return written && temp.getSize() == (juce::int64) numBytes && writer.commit();
}
