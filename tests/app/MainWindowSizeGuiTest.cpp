// The smallest window the user can make: every deck and mixer control keeps
// a usable size and every text stays on one readable line, with the FX and
// sampler strips in any combination; one pixel less in either direction and
// something does not. Writes pictures at that size in the three languages
// (kept in DRAVIK_SNAPSHOT_DIR when it is set).
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "support/DeckFixtures.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    using Window = DravikApplication::MainWindow;

    float textWidth (const juce::String& text, float height, bool bold)
    {
        return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain).getStringWidthFloat (text);
    }

    // The width a button needs for an icon followed by its text.
    float iconAndTextWidth (const DjButton& b, const juce::String& text)
    {
        return b.iconSize + 5.0f + textWidth (text, b.fontSize, true) + 8.0f;
    }

    struct Checker
    {
        juce::StringArray problems;
        juce::String where;

        void atLeast (const juce::Component& c, float minWidth, float minHeight, const char* what)
        {
            if ((float) c.getWidth() < minWidth || (float) c.getHeight() < minHeight)
                problems.add (where + what + " is " + juce::String (c.getWidth()) + "x" + juce::String (c.getHeight())
                              + ", needs " + juce::String (minWidth, 1) + "x" + juce::String (minHeight, 1));
        }

        // A label's text on one line, inside the label's border.
        void fits (const juce::Label& label, const juce::String& text, const char* what)
        {
            const auto border = label.getBorderSize();
            atLeast (label, textWidth (text, label.getFont().getHeight(), label.getFont().isBold()) + (float) border.getLeftAndRight(),
                     label.getFont().getHeight() + (float) border.getTopAndBottom(), what);
        }

        void knob (const DjKnob& k)
        {
            const float dial = juce::jmin ((float) k.getHeight() - 14.0f, (float) k.getWidth()) - 6.0f;
            if (dial < 16.0f)
                problems.add (where + k.name + " dial is " + juce::String (dial, 1) + " px, needs 16");
        }

        void deck (DeckComponent& d)
        {
            // Room for a dozen letters of a track's title and artist, and
            // for the whole of the empty deck's texts in every language.
            float title = 100.0f, artist = 100.0f;
            for (auto* text : { "Bandeja 2", "Deck 2" })
                title = juce::jmax (title, textWidth (text, 13.5f, true) + (float) d.titleLabel.getBorderSize().getLeftAndRight());
            for (auto* text : { "Sin pista cargada", "No track loaded", "Nenhuma faixa carregada" })
                artist = juce::jmax (artist, textWidth (text, 11.0f, false) + (float) d.artistLabel.getBorderSize().getLeftAndRight());
            atLeast (d.titleLabel, title, 16.0f, "title");
            atLeast (d.artistLabel, artist, 16.0f, "artist");
            fits (d.timeLabel, "-00:00.0", "remaining time");
            atLeast (d.keyLabel, 40.0f, 16.0f, "key");
            atLeast (d.bpmLabel, 40.0f, 16.0f, "tempo");
            atLeast (d.overview, 200.0f, 20.0f, "overview");
            fits (d.tempoLabel, "128.0", "tempo readout");
            fits (d.pitchLabel, "+8.0%", "pitch");
            atLeast (d.syncButton, textWidth ("SYNC", 10.0f, true) + 8.0f, 18.0f, "SYNC");
            atLeast (d.keyButton, textWidth ("KEY", 10.0f, true) + 8.0f, 18.0f, "KEY");
            atLeast (d.pitchSlider, 20.0f, 48.0f, "pitch fader");
            atLeast (d.nudgeDownButton, 20.0f, 20.0f, "nudge -");
            atLeast (d.nudgeUpButton, 20.0f, 20.0f, "nudge +");
            atLeast (d.jogWheel, 100.0f, 100.0f, "jog wheel");
            atLeast (d.playButton, iconAndTextWidth (d.playButton, "PAUSE"), 24.0f, "PLAY");
            atLeast (d.cueButton, iconAndTextWidth (d.cueButton, "CUE"), 24.0f, "CUE");
            atLeast (d.loopButton, iconAndTextWidth (d.loopButton, "32"), 24.0f, "loop");
            atLeast (d.loopHalveButton, 20.0f, 24.0f, "loop halve");
            atLeast (d.loopDoubleButton, 20.0f, 24.0f, "loop double");
            fits (d.hotCueLabel, "HOT CUE", "HOT CUE");
            for (auto& cue : d.hotCueButtons)
                atLeast (cue, 24.0f, 20.0f, "hot cue");
        }

        void mixer (MixerComponent& m)
        {
            for (auto* strip : { &m.strip1, &m.strip2 })
            {
                for (auto* k : { &strip->highKnob, &strip->midKnob, &strip->lowKnob, &strip->filterKnob })
                    knob (*k);
                atLeast (strip->fader, 20.0f, 80.0f, "channel fader");
                atLeast (strip->cueButton, 40.0f, 20.0f, "channel CUE");
            }
            auto& c = m.centerColumn;
            knob (c.masterKnob);
            knob (c.phonesKnob);
            atLeast (c.verticalWaveform, 100.0f, 60.0f, "scrolling waveform");
            atLeast (c.crossfader, 100.0f, 20.0f, "crossfader");
            atLeast (c.tempoBlendButton, textWidth ("TEMPO BLEND", 10.8f, false) + 8.0f, 18.0f, "TEMPO BLEND");
        }
    };

    // Everything that is too small at a size, in all four combinations of the strips.
    juce::StringArray problemsAt (MainComponent& main, int width, int height)
    {
        Checker check;
        main.setSize (width, height);
        for (bool fx : { true, false })
        {
            for (bool sampler : { false, true })
            {
                if (main.fxPanelVisible != fx)
                    main.topBar.onFxClicked();
                if (main.samplerVisible != sampler)
                    main.topBar.onSamplerClicked();
                check.where = juce::String (width) + "x" + juce::String (height) + (fx ? " FX" : "") + (sampler ? " SMP" : "") + ": ";
                check.deck (main.deckA);
                check.deck (main.deckB);
                check.mixer (main.mixerView);
            }
        }
        if (! main.fxPanelVisible)
            main.topBar.onFxClicked();
        if (main.samplerVisible)
            main.topBar.onSamplerClicked();
        return check.problems;
    }

    void writeSettings (const char* language)
    {
        getSettingsFile().replaceWithText (juce::String ("{\"language\": \"") + language + "\", \"onboardingDone\": true}");
        LanguageManager::getInstance().loadFromSettings();
    }
}

TEST (MainWindowSize, TheMinimumIsTheSmallestSizeWhereEveryControlIsUsable)
{
    writeSettings ("en");
    MainComponent main;
    ASSERT_TRUE (main.deckA.loadFile (deckfixtures::makeTrack()));

    EXPECT_EQ (problemsAt (main, Window::minimumWidth, Window::minimumHeight), juce::StringArray());
    EXPECT_FALSE (problemsAt (main, Window::minimumWidth - 1, Window::minimumHeight).isEmpty()) << "not the smallest width";
    EXPECT_FALSE (problemsAt (main, Window::minimumWidth, Window::minimumHeight - 1).isEmpty()) << "not the smallest height";
    EXPECT_EQ (problemsAt (main, 1360, 860), juce::StringArray()) << "the first size";
    EXPECT_EQ (problemsAt (main, 3840, 2160), juce::StringArray());
}

TEST (MainWindowSize, TheWindowCannotBeMadeSmallerThanTheMinimum)
{
    writeSettings ("en");
    Window window ("Dravik");
    window.setSize (600, 400);
    auto* constrainer = window.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), Window::minimumWidth);
    EXPECT_EQ (constrainer->getMinimumHeight(), Window::minimumHeight);

    // A resize by the user goes through the constrainer.
    auto bounds = juce::Rectangle<int> (100, 100, 600, 400);
    constrainer->checkBounds (bounds, window.getBounds(), juce::Desktop::getInstance().getDisplays().getTotalBounds (true),
                              false, false, true, true);
    EXPECT_EQ (bounds.getWidth(), Window::minimumWidth);
    EXPECT_EQ (bounds.getHeight(), Window::minimumHeight);
}

TEST (MainWindowSize, PicturesAtTheMinimumShowEveryDeckTextInEachLanguage)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("DRAVIK_SNAPSHOT_DIR", {}).isNotEmpty()
                            ? juce::File (juce::SystemStats::getEnvironmentVariable ("DRAVIK_SNAPSHOT_DIR", {}))
                            : juce::File::getSpecialLocation (juce::File::tempDirectory);
    folder.createDirectory();
    const auto track = deckfixtures::makeTrack();

    for (auto [code, emptyTitle, emptyArtist] : { std::tuple { "es", "Bandeja 2", "Sin pista cargada" },
                                                  std::tuple { "en", "Deck 2", "No track loaded" },
                                                  std::tuple { "pt", "Deck 2", "Nenhuma faixa carregada" } })
    {
        writeSettings (code);
        MainComponent main;
        main.setSize (Window::minimumWidth, Window::minimumHeight);
        ASSERT_TRUE (main.deckA.loadFile (track));
        runMessageLoopFor (100);

        EXPECT_EQ (main.deckB.getTitleText(), emptyTitle);
        EXPECT_EQ (main.deckB.getArtistText(), juce::String::fromUTF8 (emptyArtist));
        for (auto* deck : { &main.deckA, &main.deckB })
        {
            // The title and artist texts fit, whole, on their lines.
            for (auto* label : { &deck->titleLabel, &deck->artistLabel })
                EXPECT_LE (textWidth (label->getText(), label->getFont().getHeight(), label->getFont().isBold()),
                           (float) (label->getWidth() - label->getBorderSize().getLeftAndRight()))
                    << code << ": " << label->getText();
        }

        const auto image = main.createComponentSnapshot (main.getLocalBounds());
        ASSERT_EQ (image.getWidth(), Window::minimumWidth);
        const auto file = folder.getChildFile (juce::String ("minimum-") + code + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));

        // The title of deck A is drawn: white text in its label.
        const auto title = main.getLocalArea (&main.deckA, main.deckA.titleLabel.getBounds());
        int white = 0;
        for (int y = title.getY(); y < title.getBottom(); ++y)
            for (int x = title.getX(); x < title.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.8f)
                    ++white;
        EXPECT_GT (white, 20) << code;
    }
}
