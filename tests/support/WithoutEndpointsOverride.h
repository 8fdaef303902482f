#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// Takes the endpoints override away while it lives, for checks of what the
// program does with the real table, and puts it back however the test ends.
// Only for checks that connect to nothing, or to nothing the checked path
// lets through: without the override the table names hosts outside this machine.
class WithoutEndpointsOverride
{
public:
    WithoutEndpointsOverride() { ::unsetenv ("DRAVIK_ENDPOINTS"); }
    ~WithoutEndpointsOverride()
    {
        if (saved.isNotEmpty())
            ::setenv ("DRAVIK_ENDPOINTS", saved.toRawUTF8(), 1);
    }

    WithoutEndpointsOverride (const WithoutEndpointsOverride&) = delete;
    WithoutEndpointsOverride& operator= (const WithoutEndpointsOverride&) = delete;

private:
    const juce::String saved = juce::SystemStats::getEnvironmentVariable ("DRAVIK_ENDPOINTS", {});
};
