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
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

namespace
{
    using Window = DravikApplication::MainWindow;

    // Width of the text in a plain or bold font of the given height. Every minimum below is built
    // from it, so the limits follow the font's real metrics rather than fixed pixel counts.
    float textWidth (const juce::String& text, float height, bool bold)
    {
        return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain).getStringWidthFloat (text);
    }

    // The width a button needs for an icon followed by its text.
    float iconAndTextWidth (const DjButton& b, const juce::String& text)
    {
        // The sum is the button's icon, a 5 px gap, its caption in bold at the button's own font
        // size, then 8 px of padding.
        return b.getIconSize() + 5.0f + textWidth (text, b.getFontSize(), true) + 8.0f;
    }

    // Collects shortfalls instead of failing on the first one, so a single pass reports every
    // undersized control. Each message starts with `where`, which the caller sets before each
    // pass.
    struct Checker
    {
        juce::StringArray problems;
        juce::String where;

        void atLeast (const juce::Component& c, float minWidth, float minHeight, const char* what)
        {
            // A control that is short in either direction is reported. The message gives the
            // actual size in whole pixels and the need to one decimal, for example "key is 38x16,
            // needs 40.0x16.0".
            if ((float) c.getWidth() < minWidth || (float) c.getHeight() < minHeight)
                problems.add (where + what + " is " + juce::String (c.getWidth()) + "x" + juce::String (c.getHeight())
                              + ", needs " + juce::String (minWidth, 1) + "x" + juce::String (minHeight, 1));
        }

        // A label's text on one line, inside the label's border.
        void fits (const juce::Label& label, const juce::String& text, const char* what)
        {
            // The label's border sits inside its bounds, so the need is the text plus the border
            // on both sides. The height needed is the font height plus the top and bottom border.
            const auto border = label.getBorderSize();
            atLeast (label, textWidth (text, label.getFont().getHeight(), label.getFont().isBold()) + (float) border.getLeftAndRight(),
                     label.getFont().getHeight() + (float) border.getTopAndBottom(), what);
        }

        void knob (const DjKnob& k)
        {
            // The dial is the smaller of (height - 14) and the width, less 6. A 50x40 knob gives
            // min(26, 50) - 6 = 20 px and passes; at 36 px high it gives exactly 16, the smallest
            // that passes.
            const float dial = juce::jmin ((float) k.getHeight() - 14.0f, (float) k.getWidth()) - 6.0f;
            if (dial < 16.0f)
                problems.add (where + k.getCaption() + " dial is " + juce::String (dial, 1) + " px, needs 16");
        }

        void deck (DeckComponent& d)
        {
            // Room for a dozen letters of a track's title and artist, and
            // for the whole of the empty deck's texts in every language.
            float title = 100.0f, artist = 100.0f;
            // Starts from 100 px and grows to the widest empty-deck title in any language (13.5 px
            // bold, plus the label's border). The artist line does the same at 11 px plain. The
            // strings match the empty texts checked in the pictures test.
            for (auto* text : { "Bandeja 2", "Deck 2" })
                title = juce::jmax (title, textWidth (text, 13.5f, true) + (float) testAccess (d).titleLabel.getBorderSize().getLeftAndRight());
            for (auto* text : { "Sin pista cargada", "No track loaded", "Nenhuma faixa carregada" })
                artist = juce::jmax (artist, textWidth (text, 11.0f, false) + (float) testAccess (d).artistLabel.getBorderSize().getLeftAndRight());
            atLeast (testAccess (d).titleLabel, title, 16.0f, "title");
            atLeast (testAccess (d).artistLabel, artist, 16.0f, "artist");
            // Measured with a sample in the remaining-time layout, including its leading minus.
            fits (testAccess (d).timeLabel, "-00:00.0", "remaining time");
            atLeast (testAccess (d).keyLabel, 40.0f, 16.0f, "key");
            atLeast (testAccess (d).bpmLabel, 40.0f, 16.0f, "tempo");
            atLeast (testAccess (d).overview, 200.0f, 20.0f, "overview");
            fits (testAccess (d).tempoLabel, "128.0", "tempo readout");
            // The tempo blend takes a deck beyond the fader's range, up to
            // twice its speed, and the readout tells it.
            fits (testAccess (d).pitchLabel, "+100.0%", "pitch");
            // SYNC and KEY need their 10 px bold caption plus 8 px of padding, and 18 px of
            // height.
            atLeast (testAccess (d).syncButton, textWidth ("SYNC", 10.0f, true) + 8.0f, 18.0f, "SYNC");
            atLeast (testAccess (d).keyButton, textWidth ("KEY", 10.0f, true) + 8.0f, 18.0f, "KEY");
            // The fader's cap (18 px) travels 60 px inside the slot's 12 px insets.
            atLeast (testAccess (d).pitchSlider, 20.0f, 24.0f + 60.0f, "pitch fader");
            atLeast (testAccess (d).nudgeDownButton, 20.0f, 20.0f, "nudge -");
            atLeast (testAccess (d).nudgeUpButton, 20.0f, 20.0f, "nudge +");
            atLeast (testAccess (d).jogWheel, 100.0f, 100.0f, "jog wheel");
            // PLAY is held to the width of the text PAUSE; the loop button to a two-character
            // length.
            atLeast (testAccess (d).playButton, iconAndTextWidth (testAccess (d).playButton, "PAUSE"), 24.0f, "PLAY");
            atLeast (testAccess (d).cueButton, iconAndTextWidth (testAccess (d).cueButton, "CUE"), 24.0f, "CUE");
            atLeast (testAccess (d).loopButton, iconAndTextWidth (testAccess (d).loopButton, "32"), 24.0f, "loop");
            atLeast (testAccess (d).loopHalveButton, 20.0f, 24.0f, "loop halve");
            atLeast (testAccess (d).loopDoubleButton, 20.0f, 24.0f, "loop double");
            fits (testAccess (d).hotCueLabel, "HOT CUE", "HOT CUE");
            // Every hot cue button gets the same 24x20 floor.
            for (auto& cue : testAccess (d).hotCueButtons)
                atLeast (cue, 24.0f, 20.0f, "hot cue");

            // The pitch column's controls and the jog wheel each have their own room.
            const std::pair<const juce::Component*, const char*> column[] = {
                { &testAccess (d).syncButton, "SYNC" }, { &testAccess (d).keyButton, "KEY" },
                { &testAccess (d).tempoLabel, "tempo readout" }, { &testAccess (d).pitchLabel, "pitch" },
                { &testAccess (d).pitchSlider, "pitch fader" }, { &testAccess (d).nudgeDownButton, "nudge -" },
                { &testAccess (d).nudgeUpButton, "nudge +" }, { &testAccess (d).jogWheel, "jog wheel" },
                { &testAccess (d).playButton, "PLAY" } };
            // Checks each pair once, 36 pairs for the nine entries. An overlap is named in list
            // order, the earlier control first.
            for (size_t i = 0; i < std::size (column); ++i)
                for (size_t j = i + 1; j < std::size (column); ++j)
                    if (column[i].first->getBounds().intersects (column[j].first->getBounds()))
                        problems.add (where + column[i].second + " overlaps " + column[j].second);
        }

        void mixer (MixerComponent& m)
        {
            // Both channel strips get identical checks: their four knobs through knob(), plus the
            // channel fader and the channel CUE.
            for (auto* strip : { &testAccess (m).strip1, &testAccess (m).strip2 })
            {
                for (auto* k : { &testAccess (*strip).highKnob, &testAccess (*strip).midKnob, &testAccess (*strip).lowKnob, &testAccess (*strip).filterKnob })
                    knob (*k);
                atLeast (testAccess (*strip).fader, 20.0f, 80.0f, "channel fader");
                atLeast (testAccess (*strip).cueButton, 40.0f, 20.0f, "channel CUE");
            }
            // The centre column holds the master and phones knobs, the scrolling waveform, the
            // crossfader and the TEMPO BLEND button. TEMPO BLEND's caption is measured at 10.8 px
            // plain.
            auto& c = testAccess (m).centerColumn;
            knob (testAccess (c).masterKnob);
            knob (testAccess (c).phonesKnob);
            atLeast (testAccess (c).verticalWaveform, 100.0f, 60.0f, "scrolling waveform");
            atLeast (testAccess (c).crossfader, 100.0f, 20.0f, "crossfader");
            atLeast (testAccess (c).tempoBlendButton, textWidth ("TEMPO BLEND", 10.8f, false) + 8.0f, 18.0f, "TEMPO BLEND");
        }
    };

    // Everything that is too small at a size, in all four combinations of the strips.
    juce::StringArray problemsAt (MainComponent& main, int width, int height)
    {
        // One Checker spans all four strip combinations, so the result lists every problem at this
        // size.
        Checker check;
        // Resize first, so each strip toggle below lays out at this size.
        main.setSize (width, height);
        // Visits FX only, FX+sampler, neither, then sampler only. A strip's button is clicked only
        // when its state differs, so each step flips at most one strip.
        for (bool fx : { true, false })
        {
            for (bool sampler : { false, true })
            {
                if (testAccess (main).fxPanelVisible != fx)
                    testAccess (main).topBar.onFxClicked();
                if (testAccess (main).samplerVisible != sampler)
                    testAccess (main).topBar.onSamplerClicked();
                // Prefix for every message in this pass, for example "1360x860 FX SMP: ".
                check.where = juce::String (width) + "x" + juce::String (height) + (fx ? " FX" : "") + (sampler ? " SMP" : "") + ": ";
                check.deck (testAccess (main).deckA);
                check.deck (testAccess (main).deckB);
                check.mixer (testAccess (main).mixerView);
            }
        }
        // Leaves the FX panel shown and the sampler hidden for whatever resizes or checks come
        // next.
        if (! testAccess (main).fxPanelVisible)
            testAccess (main).topBar.onFxClicked();
        if (testAccess (main).samplerVisible)
            testAccess (main).topBar.onSamplerClicked();
        return check.problems;
    }

    void writeSettings (const char* language)
    {
        // Replaces the whole settings file, so only the language and onboardingDone remain. The
        // manager then reloads, so components built afterwards use that language.
        getSettingsFile().replaceWithText (juce::String ("{\"language\": \"") + language + "\", \"onboardingDone\": true}");
        LanguageManager::getInstance().loadFromSettings();
    }
}

TEST (MainWindowSize, TheMinimumIsTheSmallestSizeWhereEveryControlIsUsable)
{
    writeSettings ("en");
    MainComponent main;
    // A loaded deck A gives the title and artist labels real text. The test waits up to 20 s for
    // the engine's deck to finish loading, then runs 100 ms more so the views catch up.
    ASSERT_TRUE (testAccess (main).deckA.loadFile (deckfixtures::makeTrack()));
    ASSERT_TRUE (runMessageLoopUntil ([&] { auto& d = testAccess (main).engine.deck1; return d.loaded.load() && ! d.loading.load(); }, 20000)) << "the background load";
    runMessageLoopFor (100);

    const auto atMinimum = problemsAt (main, Window::minimumWidth, Window::minimumHeight);
    EXPECT_TRUE (atMinimum.isEmpty()) << atMinimum.joinIntoString ("\n");
    // One pixel narrower must break at least one control, which proves the minimum width is tight.
    EXPECT_FALSE (problemsAt (main, Window::minimumWidth - 1, Window::minimumHeight).isEmpty()) << "not the smallest width";
    // Scans up to 39 px below the minimum height and stops at the first height with a problem.
    // That height must be exactly one below the minimum; otherwise the message names the last
    // height that worked.
    for (int h = Window::minimumHeight - 1; h > Window::minimumHeight - 40; --h)
        if (const auto below = problemsAt (main, Window::minimumWidth, h); ! below.isEmpty())
        {
            EXPECT_EQ (h, Window::minimumHeight - 1) << "not the smallest height: " << h + 1 << " works";
            break;
        }
    // Comparing to an empty StringArray prints the problem list when it fails.
    EXPECT_EQ (problemsAt (main, 1360, 860), juce::StringArray()) << "the first size";
    EXPECT_EQ (problemsAt (main, 3840, 2160), juce::StringArray());
}

TEST (MainWindowSize, TheWindowCannotBeMadeSmallerThanTheMinimum)
{
    writeSettings ("en");
    Window window ("Dravik");
    window.setSize (600, 400);
    // The window must carry a constrainer, and its minimums must be the window's published minimum
    // size.
    auto* constrainer = window.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), Window::minimumWidth);
    EXPECT_EQ (constrainer->getMinimumHeight(), Window::minimumHeight);

    // A resize by the user goes through the constrainer.
    auto bounds = juce::Rectangle<int> (100, 100, 600, 400);
    // Simulates dragging the bottom-right corner (top and left fixed) down to 600x400 within the
    // displays' area. The constrainer raises both dimensions to the minimum.
    constrainer->checkBounds (bounds, window.getBounds(), juce::Desktop::getInstance().getDisplays().getTotalBounds (true),
                              false, false, true, true);
    EXPECT_EQ (bounds.getWidth(), Window::minimumWidth);
    EXPECT_EQ (bounds.getHeight(), Window::minimumHeight);
}

TEST (MainWindowSize, PicturesAtTheMinimumShowEveryDeckTextInEachLanguage)
{
    // Pictures go to DRAVIK_SNAPSHOT_DIR when that variable is non-empty, and to the temporary
    // folder otherwise.
    const auto folder = juce::SystemStats::getEnvironmentVariable ("DRAVIK_SNAPSHOT_DIR", {}).isNotEmpty()
                            ? juce::File (juce::SystemStats::getEnvironmentVariable ("DRAVIK_SNAPSHOT_DIR", {}))
                            : juce::File::getSpecialLocation (juce::File::tempDirectory);
    folder.createDirectory();
    const auto track = deckfixtures::makeTrack();

    // Each entry is a language code and the title and artist an empty deck B should show in it.
    for (auto [code, emptyTitle, emptyArtist] : { std::tuple { "es", "Bandeja 2", "Sin pista cargada" },
                                                  std::tuple { "en", "Deck 2", "No track loaded" },
                                                  std::tuple { "pt", "Deck 2", "Nenhuma faixa carregada" } })
    {
        // Settings are written before MainComponent is built, so the whole window starts in that
        // language.
        writeSettings (code);
        MainComponent main;
        main.setSize (Window::minimumWidth, Window::minimumHeight);
        ASSERT_TRUE (testAccess (main).deckA.loadFile (track));
        ASSERT_TRUE (runMessageLoopUntil ([&] { auto& d = testAccess (main).engine.deck1; return d.loaded.load() && ! d.loading.load(); }, 20000)) << "the background load";
        runMessageLoopFor (100);

        EXPECT_EQ (testAccess (main).deckB.getTitleText(), emptyTitle);
        // The expected artist is decoded as UTF-8 so it compares as the same characters as the
        // label's text.
        EXPECT_EQ (testAccess (main).deckB.getArtistText(), juce::String::fromUTF8 (emptyArtist));
        for (auto* deck : { &testAccess (main).deckA, &testAccess (main).deckB })
        {
            // The title and artist texts fit, whole, on their lines.
            for (auto* label : { &testAccess (*deck).titleLabel, &testAccess (*deck).artistLabel })
                EXPECT_LE (textWidth (label->getText(), label->getFont().getHeight(), label->getFont().isBold()),
                           (float) (label->getWidth() - label->getBorderSize().getLeftAndRight()))
                    << code << ": " << label->getText();
        }

        // The snapshot must be exactly the minimum width, so it shows the layout at the minimum.
        const auto image = main.createComponentSnapshot (main.getLocalBounds());
        ASSERT_EQ (image.getWidth(), Window::minimumWidth);
        const auto file = folder.getChildFile (juce::String ("minimum-") + code + ".png");
        // FileOutputStream appends to an existing file, so any earlier picture is removed first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));

        // The title of deck A is drawn: white text in its label.
        const auto title = main.getLocalArea (&testAccess (main).deckA, testAccess (testAccess (main).deckA).titleLabel.getBounds());
        // Counts pixels brighter than 0.8 inside the title. More than 20 means text was drawn
        // there, not just a background.
        int white = 0;
        for (int y = title.getY(); y < title.getBottom(); ++y)
            for (int x = title.getX(); x < title.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.8f)
                    ++white;
        EXPECT_GT (white, 20) << code;
    }
}
