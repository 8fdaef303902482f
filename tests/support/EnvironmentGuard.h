#pragma once

#include <gtest/gtest.h>

// Gives every test of a process the environment a process of its own would
// give it, in any order: a fresh HOME and TMPDIR as it starts, and after it,
// whatever it did, HOME, TMPDIR and DRAVIK_ENDPOINTS as the test kit set them
// and the endpoints table with every entry at the loopback discard port again
// (a loopback server of a finished test no longer answers at its address,
// and the next test must not meet it).
class EnvironmentGuard : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart (const ::testing::TestInfo&) override;
    void OnTestEnd (const ::testing::TestInfo&) override;
};
