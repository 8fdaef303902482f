/*
 * Streams the source into the target and reports success only when both streams stayed healthy and
 * the two sizes match.
 */
#include "common/CheckedFileCopy.h"

bool CheckedFileCopy::copyWhole (const juce::File& source, const juce::File& target)
{
    juce::FileInputStream in (source);
    if (! in.openedOk())
        return false;

    juce::FileOutputStream out (target);
    if (! out.openedOk())
        return false;

    out.setPosition (0);
    out.truncate();
    out.writeFromInputStream (in, -1);
    out.flush();
    return out.getStatus().wasOk() && ! in.getStatus().failed()
            && target.getSize() == source.getSize();
}
