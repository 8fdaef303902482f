#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The width and height an image file claims, read from its first bytes
// without decoding anything (PNG, JPEG, GIF and WebP). A decoder allocates
// what the header claims before it looks at the rest: a few hundred bytes
// can ask for gigabytes, so sizes are checked here first.
class ImageHeader
{
public:
    struct Size { int width = 0; int height = 0; };

    // The size the header states; nothing when the bytes are none of the
    // formats above or the header is cut short or malformed.
    static std::optional<Size> read (const void* data, size_t numBytes);

    // True when the header is readable and neither side is zero nor above
    // maxSide.
    static bool fitsWithin (const void* data, size_t numBytes, int maxSide);
};
