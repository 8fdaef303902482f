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

private:
    std::string rootDir;
};
