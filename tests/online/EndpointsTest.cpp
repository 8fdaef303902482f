#include "online/Endpoints.h"
#include "common/SettingsFile.h"
#include "support/EnvironmentGuard.h"

#include <gtest/gtest.h>
#include <cstdlib>

TEST (Endpoints, UnderTestEveryAddressIsLoopback)
{
    ASSERT_TRUE (Endpoints::isOverridden()) << "the test kit must set DRAVIK_ENDPOINTS";
    for (const auto& name : Endpoints::names())
    {
        const auto address = Endpoints::get (name);
        if (address.startsWith ("http"))
        {
            EXPECT_TRUE (Endpoints::isLoopbackHost (Endpoints::hostOf (address))) << name << " -> " << address;
        }
    }
}

struct AllowedCase { const char* address; bool allowedUnderOverride; };

class EndpointsAllowed : public ::testing::TestWithParam<AllowedCase> {};

TEST_P (EndpointsAllowed, OnlyHttpAndOnlyLoopbackWhileOverridden)
{
    EXPECT_EQ (Endpoints::isAllowed (GetParam().address), GetParam().allowedUnderOverride) << GetParam().address;
}

INSTANTIATE_TEST_SUITE_P (Cases, EndpointsAllowed, ::testing::Values (
    AllowedCase { "http://127.0.0.1:8080/x", true },
    AllowedCase { "https://127.0.0.5/x", true },
    AllowedCase { "http://localhost/watch?v=1", true },
    AllowedCase { "http://[::1]:9000/", true },
    AllowedCase { "https://www.youtube.com/results", false },
    AllowedCase { "http://127.0.0.1.evil.example/", false },
    AllowedCase { "http://user@10.0.0.1/", false },
    AllowedCase { "http://localhost@example.com/", false },
    AllowedCase { "file:///etc/passwd", false },
    AllowedCase { "ftp://127.0.0.1/", false },
    AllowedCase { "127.0.0.1/no-scheme", false },
    AllowedCase { "", false },
    // The classic confusions between what a hand-made check and curl see.
    AllowedCase { "http://evil.example#@127.0.0.1/", false },
    AllowedCase { "http://evil.example\\@127.0.0.1/", false },
    AllowedCase { "http://127.0.0.1\\@evil.example/", false },
    AllowedCase { "http://evil.example?@127.0.0.1/", false },
    AllowedCase { "http://127.0.0.1:80@evil.example/", false },
    AllowedCase { "http://user:pass@127.0.0.1/", false },
    AllowedCase { "http://localhost.evil.example/", false },
    AllowedCase { "http://localhost./", false },
    AllowedCase { "http://127.0.0.1.nip.io/", false },
    // curl decodes a percent-encoded host before it connects: the decoded
    // host is the one judged.
    AllowedCase { "http://%31%32%37.0.0.1/", true },
    AllowedCase { "http://%6c%6f%63%61%6c%68%6f%73%74/", true },
    AllowedCase { "http://evil%2eexample/", false },
    AllowedCase { "http://evil.example%2f@127.0.0.1/", false },
    AllowedCase { "http://127.0.0.1%2f@evil.example/", false },
    AllowedCase { "http://127.0.0.1%00.evil.example/", false },
    AllowedCase { "http://127.0.0.999/", false },
    AllowedCase { "http://[::ffff:7f00:1]/", false },
    AllowedCase { "http://[::2]/", false },
    AllowedCase { "http://127.0.0.1:99999/", false },
    AllowedCase { "http://2147483649/", false },
    AllowedCase { "http://128.0.0.1/", false },
    AllowedCase { "http://[::1]/", true },
    AllowedCase { "http://[0:0:0:0:0:0:0:1]:8080/", true },
    AllowedCase { "http://127.1/", true },
    AllowedCase { "http://2130706433/", true },
    AllowedCase { "http://0x7f.1/", true },
    AllowedCase { "HTTP://LocalHost:8080/", true },
    AllowedCase { "http://127.255.255.254/", true }));

// Where the request would really go, as curl's own parser splits the address.
TEST (Endpoints, TheHostIsTheOneCurlConnectsTo)
{
    struct Case { const char* address; const char* host; };
    const Case cases[] = {
        { "http://evil.example#@127.0.0.1/", "evil.example" },
        { "http://evil.example?@127.0.0.1/", "evil.example" },
        { "http://user@10.0.0.1/", "10.0.0.1" },
        { "http://127.0.0.1:80@evil.example/", "evil.example" },
        { "http://127.1:8080/x", "127.0.0.1" },
        { "http://2130706433/", "127.0.0.1" },
        { "http://[::1]:9000/", "::1" },
        { "https://API.Example.org/v1", "api.example.org" },
        { "http://%31%32%37.0.0.1/", "127.0.0.1" },
        { "http://evil%2eexample/", "evil.example" },
        { "127.0.0.1/no-scheme", "" },
        { "http://exa mple.org/", "" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (Endpoints::hostOf (c.address), c.host) << c.address;
    }
}

TEST (Endpoints, AnOverrideNamingAnOutsideHostIsRefused)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("endpoints.json");
    ASSERT_TRUE (file.replaceWithText (R"({ "gemini": "https://example.com", "openai": "http://127.0.0.1:4000/" })"));
    ::setenv ("DRAVIK_ENDPOINTS", file.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (Endpoints::get ("gemini"), "");
    EXPECT_EQ (Endpoints::get ("openai"), "http://127.0.0.1:4000");
    EXPECT_EQ (Endpoints::get ("claude"), "") << "an entry missing from the override is not taken from the defaults";
    EXPECT_EQ (Endpoints::get ("releaseOwner"), "dravik-dj");
    EXPECT_EQ (Endpoints::get ("noSuchEntry"), "");
}

namespace
{
    // The override and the settings this test changes, put back however it
    // ends: the tests after it in the same process must stay on loopback.
    struct WithoutOverride
    {
        const std::string previous = std::getenv ("DRAVIK_ENDPOINTS") != nullptr ? std::getenv ("DRAVIK_ENDPOINTS") : "";
        WithoutOverride() { ::unsetenv ("DRAVIK_ENDPOINTS"); }
        ~WithoutOverride()
        {
            SettingsFile::remove ("soundcloudApiHost");
            SettingsFile::remove ("releaseApiHost");
            if (! previous.empty())
                ::setenv ("DRAVIK_ENDPOINTS", previous.c_str(), 1);
        }
    };
}

// Only reads the table and parses addresses: nothing here looks a name up
// or connects (the test kit's network fence would fail the test if it did).
TEST (Endpoints, WithoutOverrideDefaultsAndSettingsApply)
{
    WithoutOverride scope;
    EXPECT_FALSE (Endpoints::isOverridden());
    EXPECT_TRUE (Endpoints::isAllowed ("https://www.youtube.com/results"));
    EXPECT_TRUE (Endpoints::get ("youtubeWeb").startsWith ("https://"));

    SettingsFile::write ("soundcloudApiHost", "  https://sc.example.org/  ");
    EXPECT_EQ (Endpoints::get ("soundcloudApi"), "https://sc.example.org");

    SettingsFile::write ("releaseApiHost", "file:///etc");
    EXPECT_EQ (Endpoints::get ("releaseApi"), "") << "a setting cannot point the program at a file";
}

// The test kit puts the override, HOME and TMPDIR back after any test that
// changed them, as the guard does at the end of this one.
TEST (Endpoints, TheTestKitPutsTheEnvironmentBackAfterATest)
{
    const std::string home = std::getenv ("HOME");
    const std::string tmp = std::getenv ("TMPDIR");
    const std::string endpoints = std::getenv ("DRAVIK_ENDPOINTS");
    SettingsFile::write ("releaseApiHost", "https://elsewhere.example");
    ::unsetenv ("DRAVIK_ENDPOINTS");
    ::setenv ("HOME", "/nonexistent", 1);
    ::setenv ("TMPDIR", "/nonexistent", 1);
    ASSERT_TRUE (juce::File (endpoints).replaceWithText (R"({ "youtubeWeb": "http://127.0.0.1:4444" })"));

    EnvironmentGuard().OnTestEnd (*::testing::UnitTest::GetInstance()->current_test_info());

    EXPECT_EQ (std::string (std::getenv ("HOME")), home);
    EXPECT_EQ (std::string (std::getenv ("TMPDIR")), tmp);
    ASSERT_TRUE (Endpoints::isOverridden());
    EXPECT_EQ (std::string (std::getenv ("DRAVIK_ENDPOINTS")), endpoints);
    EXPECT_EQ (Endpoints::get ("youtubeWeb"), "http://127.0.0.1:9");
    EXPECT_EQ (Endpoints::get ("releaseApi"), "http://127.0.0.1:9");
    EXPECT_FALSE (Endpoints::isAllowed ("https://www.youtube.com/results"));
    SettingsFile::remove ("releaseApiHost");
}
