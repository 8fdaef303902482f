#pragma once

#include "engine/mixing/DjMixer.h"

// Fills both effect chains so that the six slots hold the six effects, all on
// (deck 1: echo, reverb, flanger; deck 2: phaser, bit crusher, gate). Used by
// the allocation test and the mixer benchmark.
inline void switchAllEffectsOn (DjMixer& mixer, float mix, float param)
{
    const int types[2][3] = { { fxEcho, fxReverb, fxFlanger }, { fxPhaser, fxBitCrusher, fxGate } };
    FxChain* chains[2] = { &mixer.fxChain1, &mixer.fxChain2 };
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 3; ++s)
        {
            auto& slot = chains[c]->slots[s];
            slot.type = types[c][s];
            slot.mix = mix;
            slot.param = param;
            slot.enabled = true;
        }
}
