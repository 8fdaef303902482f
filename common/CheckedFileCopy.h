#pragma once

#include <juce_core/juce_core.h>

// One file copied whole and checked: the framework's copy counts the bytes
// handed to its buffer, so a write that fails (full disk, quota) still looks
// like success there. The target is written from its start and cut to the
// copy's length, so an existing (say, temporary) file is replaced whole.
namespace CheckedFileCopy
{
    bool copyWhole (const juce::File& source, const juce::File& target);
}
