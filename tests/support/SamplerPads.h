#pragma once

#include "engine/mixing/SamplerBank.h"

// Puts a buffer into a pad of the bank the way a loader hands it over (under
// the pad's lock, a new generation, the pad stopped), but as it is: no
// conversion and no fades, so that a test can give a pad any samples at all.
void installPad (SamplerBank& bank, int index, juce::AudioBuffer<float> sample);
