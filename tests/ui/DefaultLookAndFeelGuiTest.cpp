#include "ui/DefaultLookAndFeel.h"
#include "ui/FallbackTypeface.h"

#include <gtest/gtest.h>

namespace
{
    bool symbolaInstalled() { return juce::Font::findAllTypefaceNames().contains ("Symbola"); }
}

TEST (DefaultLookAndFeel, WhileItLivesFontsKeepTheirFaceAndGainTheFallback)
{
    if (! symbolaInstalled())
        GTEST_SKIP() << "no fallback font with emoji outlines (Symbola) is installed";

    // Fresh fonts each time: a font keeps the face it was first given.
    const auto fonts = []
    {
        return std::vector<juce::Font> { juce::Font (14.0f), juce::Font (13.5f, juce::Font::bold),
                                         juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.0f, juce::Font::plain) };
    };
    {
        juce::SharedResourcePointer<DefaultLookAndFeel> lookAndFeel;
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &*lookAndFeel);

        for (size_t i = 0; i < fonts().size(); ++i)
        {
            auto font = fonts()[i];
            const auto framework = juce::Font::getDefaultTypefaceForFont (font);
            auto face = font.getTypefacePtr();
            auto* fallback = dynamic_cast<FallbackTypeface*> (face.get());
            ASSERT_NE (fallback, nullptr) << font.getTypefaceName();
            EXPECT_EQ (fallback->getFace (0)->getName(), framework->getName());
            EXPECT_EQ (fallback->getFace (0)->getStyle(), framework->getStyle());
            EXPECT_EQ (fallback->getFace (fallback->getNumFaces() - 1)->getName(), "Symbola");
            EXPECT_GT (fallback->faceFor (0x1F525), 0);

            // Made once and kept by the framework's cache, not per paint.
            EXPECT_EQ (fonts()[i].getTypefacePtr(), face) << font.getTypefaceName();
        }
    }

    // Gone with its last holder: the framework's own faces again.
    EXPECT_EQ (dynamic_cast<DefaultLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    for (auto font : fonts())
        EXPECT_EQ (dynamic_cast<FallbackTypeface*> (font.getTypefacePtr().get()), nullptr);
}

TEST (DefaultLookAndFeel, TheFallbackFamiliesAreFoundByNameInTheSystemsFonts)
{
    const auto families = DefaultLookAndFeel::fallbackFamilies();
    EXPECT_TRUE (families.contains ("Symbola"));
    EXPECT_TRUE (families.contains ("DejaVu Sans"));
    if (! symbolaInstalled())
        GTEST_SKIP() << "no fallback font with emoji outlines (Symbola) is installed";

    // Bold text asks for the bold face of the sans fallback, and the emoji
    // family in the one style it has.
    juce::SharedResourcePointer<DefaultLookAndFeel> lookAndFeel;
    auto face = lookAndFeel->getTypefaceForFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::bold));
    auto* fallback = dynamic_cast<FallbackTypeface*> (face.get());
    ASSERT_NE (fallback, nullptr);
    ASSERT_EQ (fallback->getNumFaces(), 3);
    EXPECT_EQ (fallback->getFace (1)->getName(), "DejaVu Sans");
    EXPECT_EQ (fallback->getFace (1)->getStyle(), "Bold");
    EXPECT_EQ (fallback->getFace (2)->getName(), "Symbola");
}
