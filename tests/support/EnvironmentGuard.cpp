/*
 * Forwards gtest's start and end of each test to TestEnvironment's startTest and restore.
 */
#include "support/EnvironmentGuard.h"

#include "support/TestEnvironment.h"

void EnvironmentGuard::OnTestStart (const ::testing::TestInfo&)
{
    TestEnvironment::startTest();
}

void EnvironmentGuard::OnTestEnd (const ::testing::TestInfo&)
{
    TestEnvironment::restore();
}
