#pragma once

#include "platform/RegularFileHandle.h"

// The pause between RegularFileHandle's look at a path and its open, where a
// test renames a FIFO over the file (any thread calls the hook: a plain
// function, set before the code under test runs and cleared after).
struct RegularFileHandle::TestAccess
{
    static void setBeforeOpen (void (*hook) (const juce::File&)) { RegularFileHandle::beforeOpen.store (hook); }
};
