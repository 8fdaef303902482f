// The release check that the main component starts three seconds after it
// is built, answered by a loopback release server.
#include "app/MainComponent.h"
#include "common/LanguageManager.h"
#include "common/SettingsFile.h"
#include "support/LoopbackServer.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
    // Serves the release list with one release whose tag each test picks, counting requests and
    // noting when the first arrived; atomics because the handler may run on the server's own
    // thread.
    struct ReleaseServer
    {
        LoopbackServer http;
        std::atomic<int> calls { 0 };
        std::atomic<juce::uint32> firstCallAt { 0 };

        explicit ReleaseServer (const std::string& tag)
        {
            // Points the releaseApi endpoint at this loopback server, so the component's check
            // reaches the handler below.
            http.pointEndpointsHere ({ { "releaseApi", "" } });
            http.server().Get ("/repos/dravik-dj/dravik/releases", [this, tag] (const httplib::Request&, httplib::Response& res)
            {
                // The post-increment makes only the first request record its time.
                if (calls++ == 0)
                    firstCallAt = juce::Time::getMillisecondCounter();
                res.set_content (R"([{"tag_name":")" + tag + R"(","name":"","body":"","html_url":"https://github.com/x","assets":[]}])",
                                 "application/json");
            });
        }
    };

    void startSettings()
    {
        // Starts from English with onboarding done, the state every test here builds the component
        // in.
        getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
        LanguageManager::getInstance().loadFromSettings();
    }
}

TEST (MainComponentUpdateCheck, ANewerReleaseShowsTheUpdateButtonAboutThreeSecondsAfterStart)
{
    startSettings();
    ReleaseServer server ("v99.0.0");
    const auto start = juce::Time::getMillisecondCounter();
    MainComponent main;
    auto& button = testAccess (testAccess (main).topBar).updateButton;

    // What the start posted has run; unless the machine took nearly three
    // seconds for that, nothing has asked yet and the bar has no button.
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    // 100 ms of slack below three seconds; the early checks are skipped when posting alone took
    // that long.
    if (juce::Time::getMillisecondCounter() - start < 2900u)
    {
        EXPECT_EQ (server.calls.load(), 0) << "no check before three seconds";
        EXPECT_FALSE (button.isVisible());
    }

    ASSERT_TRUE (runMessageLoopUntil ([&] { return button.isVisible(); }, 15000));
    EXPECT_EQ (server.calls.load(), 1);
    // Unsigned millisecond difference: the first request came no sooner than 2.9 s after
    // construction began.
    EXPECT_GE (server.firstCallAt.load() - start, 2900u);
    EXPECT_GT (button.getWidth(), 0) << "the bar made room for it";
}

TEST (MainComponentUpdateCheck, NoNewerReleaseLeavesTheTopBarAlone)
{
    startSettings();
    ReleaseServer server ("v0.9.0");
    MainComponent main;
    // Waits for the single request, then for background work, so the answer for the older v0.9.0
    // was handled before the button is checked.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return server.calls.load() == 1; }, 15000));
    ASSERT_TRUE (runMessageLoopUntilBackgroundWorkDone()) << "the answer was handled";
    EXPECT_FALSE (testAccess (testAccess (main).topBar).updateButton.isVisible());
    EXPECT_EQ (server.calls.load(), 1);
}
