#pragma once

#include <juce_core/juce_core.h>

// What the AI recommendations learn about a playing YouTube video: the
// videos the site shows beside it ("title — channel", at most 8) and its tags
// (at most 10, each trimmed and non-empty).
struct AudienceContext
{
    juce::StringArray related;
    juce::StringArray tags;
};
