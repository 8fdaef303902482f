#include "online/Endpoints.h"
#include "common/SettingsFile.h"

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
    AllowedCase { "", false }));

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

TEST (Endpoints, WithoutOverrideDefaultsAndSettingsApply)
{
    ::unsetenv ("DRAVIK_ENDPOINTS");
    EXPECT_FALSE (Endpoints::isOverridden());
    EXPECT_TRUE (Endpoints::isAllowed ("https://www.youtube.com/results"));
    EXPECT_TRUE (Endpoints::get ("youtubeWeb").startsWith ("https://"));

    SettingsFile::write ("soundcloudApiHost", "  https://sc.example.org/  ");
    EXPECT_EQ (Endpoints::get ("soundcloudApi"), "https://sc.example.org");

    SettingsFile::write ("releaseApiHost", "file:///etc");
    EXPECT_EQ (Endpoints::get ("releaseApi"), "") << "a setting cannot point the program at a file";
}
