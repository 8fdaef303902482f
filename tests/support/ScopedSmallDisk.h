#pragma once

#include <juce_core/juce_core.h>

// A small file system of its own (tmpfs of the given size) mounted on a new
// folder inside the test's temporary folder, so that a test can fill a real
// disk. Needs the right to mount (root); active() is false otherwise, with
// the reason in whyNot(). Unmounted (lazily, so that nothing left open can
// keep it) and its folder removed on destruction.
class ScopedSmallDisk
{
public:
    explicit ScopedSmallDisk (juce::int64 bytes);
    ~ScopedSmallDisk();

    bool active() const noexcept { return mounted; }
    juce::String whyNot() const { return reason; }
    juce::File folder() const { return mountPoint; }

private:
    juce::File mountPoint;
    bool mounted = false;
    juce::String reason;

    JUCE_DECLARE_NON_COPYABLE (ScopedSmallDisk)
};
