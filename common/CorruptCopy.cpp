#include "common/CorruptCopy.h"

juce::File CorruptCopy::freeNameFor (const juce::File& file)
{
    const auto name = file.getFileName();
    auto target = file.getSiblingFile (name + ".corrupt");

    for (int n = 2; target.exists() || target.isSymbolicLink(); ++n)
    {
        if (n > maxCopies)
            return {};
        target = file.getSiblingFile (name + "." + juce::String (n) + ".corrupt");
    }
    return target;
}

bool CorruptCopy::keepAside (const juce::File& file, bool move)
{
    const auto target = freeNameFor (file);
    if (target == juce::File())
        return false;

    if (move && file.moveFileTo (target))
        return true;
    return file.copyFileTo (target);
}
