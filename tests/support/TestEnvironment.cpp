/*
 * Gives the test process a private temporary root and, for each test, HOME and TMPDIR folders
 * inside it plus a loopback-only endpoints file, all reached through environment variables. The
 * constructor creates the root and records it in file-scope strings that the static startTest,
 * restore, root and home share, so those statics do nothing until an environment exists. After the
 * first call, startTest switches to new folders and then calls restore. restore recreates the
 * folders, rewrites the endpoints file and resets the variables. The destructor deletes the whole
 * root.
 */
#include "support/TestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace
{
    std::string currentRoot;
    std::string currentHome, currentTmp;   // the running test's
    int testsStarted = 0;

    // Every entry of the endpoints table points at the discard port of the
    // loopback interface; tests that need a server override the file.
    const char* const loopbackEndpoints = R"({
  "youtubeWeb": "http://127.0.0.1:9",
  "youtubeShort": "http://127.0.0.1:9",
  "youtubeDataApi": "http://127.0.0.1:9",
  "oembed": "http://127.0.0.1:9",
  "thumbnails": "http://127.0.0.1:9",
  "ytDlpRelease": "http://127.0.0.1:9",
  "soundcloudApi": "http://127.0.0.1:9",
  "releaseApi": "http://127.0.0.1:9",
  "releasePages": "http://127.0.0.1:9",
  "donatePage": "http://127.0.0.1:9",
  "gemini": "http://127.0.0.1:9",
  "openai": "http://127.0.0.1:9",
  "claude": "http://127.0.0.1:9",
  "deepseek": "http://127.0.0.1:9",
  "openrouter": "http://127.0.0.1:9",
  "referer": "http://127.0.0.1:9"
}
)";
}

TestEnvironment::TestEnvironment()
{
    const char* base = std::getenv ("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X characters in place,
    // so afterwards pattern holds the created path.
    std::string pattern = std::string (base != nullptr && *base ? base : "/tmp") + "/dravik-test-XXXXXX";
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot create a temporary test folder");

    rootDir = pattern;
    currentRoot = rootDir;
    currentHome = rootDir + "/home";
    currentTmp = rootDir + "/tmp";

    restore();
}

void TestEnvironment::startTest()
{
    if (currentRoot.empty())
        return;
    // The first test keeps the folders the process started with.
    if (testsStarted++ > 0)
    {
        const auto folder = currentRoot + "/test-" + std::to_string (testsStarted);
        currentHome = folder + "/home";
        currentTmp = folder + "/tmp";
    }
    restore();
}

void TestEnvironment::restore()
{
    if (currentRoot.empty())
        return;
    std::filesystem::create_directories (currentHome);
    std::filesystem::create_directories (currentTmp);
    const auto endpoints = currentRoot + "/endpoints.json";
    // Truncated on every call, so an override a previous test wrote is replaced by the loopback
    // table.
    std::ofstream (endpoints, std::ios::trunc) << loopbackEndpoints;

    setenv ("HOME", currentHome.c_str(), 1);
    setenv ("TMPDIR", currentTmp.c_str(), 1);
    setenv ("DRAVIK_ENDPOINTS", endpoints.c_str(), 1);
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("XDG_MUSIC_DIR");
}

TestEnvironment::~TestEnvironment()
{
    if (std::getenv ("DRAVIK_KEEP_TEST_DIRS") == nullptr)
    {
        std::error_code ignored;
        // Errors go into ignored, so a failed removal cannot throw out of the destructor.
        std::filesystem::remove_all (rootDir, ignored);
    }
}

std::string TestEnvironment::root() { return currentRoot; }
std::string TestEnvironment::home() { return currentHome; }
