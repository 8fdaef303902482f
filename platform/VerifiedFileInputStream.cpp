#include "platform/VerifiedFileInputStream.h"

VerifiedFileInputStream::VerifiedFileInputStream (std::shared_ptr<RegularFileHandle> h)
    : juce::FileInputStream (h->getReadPath()), handle (std::move (h))
{
}

// The base closes its own descriptor first; the handle's goes with the last stream.
VerifiedFileInputStream::~VerifiedFileInputStream() = default;
