#pragma once

#include <string>

// Creates a private temporary root with "home" and "tmp" inside, points HOME,
// TMPDIR and DRAVIK_ENDPOINTS at it and removes it again on destruction
// (unless DRAVIK_KEEP_TEST_DIRS is set).
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();

    static std::string root();
    static std::string home();

    // A fresh HOME and TMPDIR for the next test of this process (folders of
    // their own under the root, kept until the process ends: a singleton or
    // a worker of an earlier test may still use its folders), as if the test
    // ran in a process of its own; then restore().
    static void startTest();

    // Sets HOME, TMPDIR and DRAVIK_ENDPOINTS to the current test's folders
    // again and rewrites the endpoints file with its loopback-only table.
    static void restore();

private:
    std::string rootDir;
};
