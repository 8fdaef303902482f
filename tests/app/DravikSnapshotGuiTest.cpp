// Runs the built program with --snapshot in each language, on a first start
// and on a normal start, and probes flat areas of the pictures.
#include "app/OnboardingComponent.h"

#include <gtest/gtest.h>

namespace
{
    // Result of one snapshot run: exitCode stays -1 when the program could not be started, and
    // image stays invalid when no picture was written.
    struct Run
    {
        juce::Image image;
        int exitCode = -1;
    };

    // Starts the program with its own HOME (holding settingsJson when given)
    // and system language, and reads back its snapshot.
    Run snapshot (const char* name, const char* systemLang, const juce::String& settingsJson)
    {
        // Each case gets its own folder under the temp directory, wiped first so a picture or
        // settings file from an earlier run is never read back.
        const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
        root.deleteRecursively();
        const auto home = root.getChildFile ("home");
        home.getChildFile (".config/Dravik").createDirectory();
        // An empty settingsJson leaves the config folder without a settings file, which is what
        // makes the run a first start.
        if (settingsJson.isNotEmpty())
            home.getChildFile (".config/Dravik/settings.json").replaceWithText (settingsJson);

        // HOME is restored after the run, while the locale variables stay as set. LC_ALL and
        // LC_MESSAGES are emptied because they take precedence over LANG, so LANG alone decides
        // the system language.
        const auto oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("LC_ALL", "", 1);
        ::setenv ("LC_MESSAGES", "", 1);
        ::setenv ("LANG", systemLang, 1);

        const auto picture = root.getChildFile ("snap.png");
        Run run;
        juce::ChildProcess process;
        // The child inherits the environment set just above, so it reads its settings from the
        // test's home and takes its language from LANG.
        if (process.start (juce::StringArray { DRAVIK_BINARY_DIR "/Dravik", "--snapshot=" + picture.getFullPathName() },
                           juce::ChildProcess::wantStdOut))
        {
            // Output is drained so the child cannot block on a full stdout pipe, then the wait is
            // capped at 30 seconds.
            process.readAllProcessOutput();
            process.waitForProcessToFinish (30000);
            run.exitCode = (int) process.getExitCode();
        }
        ::setenv ("HOME", oldHome.toRawUTF8(), 1);

        // A missing or unreadable file yields an invalid image, which the tests assert against.
        run.image = juce::ImageFileFormat::loadFrom (picture);
        return run;
    }

    ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 3)
    {
        // Each channel is compared on its own and alpha is ignored. With a tolerance of 3, (9, 7,
        // 10) matches (6, 7, 10), but (10, 7, 10) does not.
        if (std::abs (actual.getRed() - expected.getRed()) <= tolerance
            && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
            && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << actual.toDisplayString (false) << " instead of "
                                             << expected.toDisplayString (false);
    }

    // Exact pixel equality at the same coordinates in both images; r must lie inside both of them.
    bool sameRegion (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> r)
    {
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    // A card's body, brightened by 0.03 when the pointer happens to rest on
    // it; the selected card has the accent at 0.16 on top.
    juce::Colour cardFill (bool hovered, bool selected, juce::Colour accent)
    {
        auto body = juce::Colour (17, 20, 27);
        if (hovered)
            body = body.brighter (0.03f);
        // For the Spanish accent (0, 180, 216) on an unhovered selected card, red becomes 17 - 17
        // * 0.16 ≈ 14 and green becomes 20 + 160 * 0.16 ≈ 46.
        return selected ? body.interpolatedWith (accent, 0.16f) : body;
    }

    juce::Rectangle<int> languageButton (juce::Rectangle<int> card, int index)
    {
        // The inner width leaves 34 px on each side, and three buttons share it with two 10 px
        // gaps. With a card 800 wide, iw is 732, bw is 237, and button 2 starts at card x + 528.
        const int iw = card.getWidth() - 68;
        const int bw = (iw - 20) / 3;
        return { card.getX() + 34 + index * (bw + 10), card.getY() + 160, bw, 72 };
    }
}

TEST (DravikSnapshot, FirstStartShowsTheChooserWithTheSystemLanguageMarked)
{
    // Each case gives a folder name, the system locale, the index of the card expected to be
    // marked, and that card's accent colour.
    const std::tuple<const char*, const char*, int, juce::Colour> cases[] = {
        { "snap-first-es", "es_ES.UTF-8", 0, juce::Colour (0, 180, 216) },
        { "snap-first-en", "en_US.UTF-8", 1, juce::Colour (139, 92, 246) },
        { "snap-first-pt", "pt_BR.UTF-8", 2, juce::Colour (250, 204, 21) },
    };
    std::vector<juce::Image> headings;

    for (auto [name, lang, selected, accent] : cases)
    {
        const auto run = snapshot (name, lang, {});
        ASSERT_EQ (run.exitCode, 0) << name;
        ASSERT_TRUE (run.image.isValid()) << name;
        const auto& image = run.image;
        // Probes are placed from the component's own card bounds, so they follow its layout at
        // whatever size the snapshot has.
        const auto card = OnboardingComponent::cardBounds (image.getWidth(), image.getHeight());

        EXPECT_TRUE (colourNear (image.getPixelAt (5, 5), juce::Colour (6, 7, 10))) << name << " backdrop";
        EXPECT_TRUE (colourNear (image.getPixelAt (card.getRight() - 40, card.getY() + 60), juce::Colour (11, 13, 18)))
            << name << " card";

        for (int i = 0; i < 3; ++i)
        {
            const auto b = languageButton (card, i);
            // The probe sits 12 px in from the button's right edge and 60 px down. Both the
            // hovered and unhovered fills are accepted because the pointer position is not
            // controlled.
            const auto probe = image.getPixelAt (b.getRight() - 12, b.getY() + 60);
            EXPECT_TRUE (colourNear (probe, cardFill (false, i == selected, accent))
                         || colourNear (probe, cardFill (true, i == selected, accent)))
                << name << " language card " << i << ": " << probe.toDisplayString (false);
        }

        // Headings are pushed in the order of cases, so index 0 is Spanish, 1 English and 2
        // Portuguese.
        headings.push_back (image.getClippedImage ({ card.getX() + 34, card.getY() + 94, 300, 32 }));
    }

    // Each language has its own heading.
    const juce::Rectangle<int> all (0, 0, 300, 32);
    EXPECT_FALSE (sameRegion (headings[0], headings[1], all));
    EXPECT_FALSE (sameRegion (headings[1], headings[2], all));
    EXPECT_FALSE (sameRegion (headings[0], headings[2], all));
}

TEST (DravikSnapshot, NormalStartShowsThePerformanceLayoutInTheChosenLanguage)
{
    std::map<juce::String, juce::Image> images;
    for (const char* code : { "es", "en", "pt" })
    {
        // The stored choice wins over a system language of another kind.
        const auto run = snapshot ((juce::String ("snap-normal-") + code).toRawUTF8(), "de_DE.UTF-8",
                                   juce::String ("{\"language\": \"") + code + "\", \"onboardingDone\": true}");
        ASSERT_EQ (run.exitCode, 0) << code;
        ASSERT_TRUE (run.image.isValid()) << code;
        const auto& image = run.image;
        const int w = image.getWidth(), h = image.getHeight();

        // These are fixed pixel coordinates in flat areas of the top bar, its toggles, deck A and
        // the window edge; only the library probe depends on the picture's size.
        EXPECT_TRUE (colourNear (image.getPixelAt (300, 20), juce::Colour (15, 17, 21))) << code << " top bar";
        EXPECT_TRUE (colourNear (image.getPixelAt (300, 39), juce::Colour (32, 35, 44))) << code << " top bar line";
        EXPECT_TRUE (colourNear (image.getPixelAt (100, 12), juce::Colour (30, 41, 59))) << code << " FX on";
        EXPECT_TRUE (colourNear (image.getPixelAt (164, 12), juce::Colour (24, 26, 32))) << code << " SMP off";
        EXPECT_TRUE (colourNear (image.getPixelAt (100, 200), juce::Colour (17, 19, 24))) << code << " deck A";
        EXPECT_TRUE (colourNear (image.getPixelAt (w / 2, h - 20), juce::Colour (12, 13, 18))) << code << " library";
        EXPECT_TRUE (colourNear (image.getPixelAt (3, 200), juce::Colour (12, 13, 16))) << code << " window";
        images[code] = image;
    }

    // The deck badge reads "2 Bandejas" in Spanish and "2 Decks" in English and Portuguese.
    const int w = images["es"].getWidth();
    // The badge is anchored 177 px in from the right edge, so its position follows the width of
    // the Spanish picture.
    const juce::Rectangle<int> badge (w - 177, 9, 95, 22);
    EXPECT_FALSE (sameRegion (images["es"], images["en"], badge));
    EXPECT_TRUE (sameRegion (images["en"], images["pt"], badge));
}
