/*
 * Turns text into UTF-8 bytes with uniform line breaks, writes them to the temporary file a
 * KeptFileWriter provides, and commits that file over the target only once the write, the flush
 * and the size all check out.
 */
#include "common/AtomicTextFile.h"

bool AtomicTextFile::write (const juce::File& target, const juce::String& text, const char* lineEnd,
                            KeptFileWriter::Contents contents)
{
    // Breaks are folded to LF first so that existing CRLF pairs are not doubled: "a\r\nb" becomes
    // "a\nb", then "a\r\nb".
    const auto normalised = text.replace ("\r\n", "\n").replace ("\n", lineEnd);
    return write (target, juce::MemoryBlock (normalised.toRawUTF8(), normalised.getNumBytesAsUTF8()), contents);
}

bool AtomicTextFile::write (const juce::File& target, const juce::MemoryBlock& block, KeptFileWriter::Contents contents)
{
    const auto* bytes = block.getData();
    const auto numBytes = block.getSize();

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
