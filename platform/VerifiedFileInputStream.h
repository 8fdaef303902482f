#pragma once

#include "platform/RegularFileHandle.h"

#include <juce_core/juce_core.h>

#include <memory>

// A file stream on a RegularFileHandle's read path, keeping the handle open
// for as long as the stream lives: a reader that holds the stream (and
// re-opens getFile() later, as the FFmpeg reader does to seek from the start)
// always reaches the verified file, never whatever a rename put at its name.
class VerifiedFileInputStream : public juce::FileInputStream
{
public:
    explicit VerifiedFileInputStream (std::shared_ptr<RegularFileHandle> handle);
    ~VerifiedFileInputStream() override;

    const RegularFileHandle& getHandle() const noexcept { return *handle; }

private:
    std::shared_ptr<RegularFileHandle> handle;

    JUCE_DECLARE_NON_COPYABLE (VerifiedFileInputStream)
};
