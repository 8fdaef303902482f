/*
 * Each pad query returns false, empty or zero, and process leaves the master buffer unchanged.
 */
#include "engine/SamplerBank.h"

bool SamplerBank::loadSample (int, const juce::File&, juce::AudioFormatManager&, double) { return false; }
void SamplerBank::trigger (int) {}
void SamplerBank::clearPad (int) {}
void SamplerBank::stopAll() {}
bool SamplerBank::isPadLoaded (int) const { return false; }
juce::String SamplerBank::getPadName (int) const { return {}; }
double SamplerBank::getPadLengthSeconds (int) const { return 0.0; }
void SamplerBank::process (juce::AudioBuffer<float>&, int) {}
