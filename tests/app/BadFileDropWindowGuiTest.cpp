// Bad files handed to a deck and to a sampler pad the way a user does it, in
// the real top-level window: dropped onto the deck through the window's peer,
// chosen for a pad in its file dialog (typed and opened through the dialog's
// peer). The user is told why, in the current language; the deck keeps what
// it had and the other deck stays usable; a good file afterwards loads and
// the message goes away.
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "engine/formats/HostileAudioFiles.h"
#include "support/ComponentSearch.h"
#include "support/DeckFixtures.h"
#include "support/MainWindowFixture.h"
#include "support/MessageLoop.h"
#include "support/TestAudioFiles.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

using namespace windowevents;

namespace
{
    struct Language
    {
        const char* code;
        const char* deckTitle;    // the deck's empty title
        const char* cannotLoad;   // the notice's first line, before the file name
        const char* specialFile, *hugeRate, *unreadable;
        const char* padTitle;
    };

    const Language languages[] = {
        { "es", "Bandeja 1", "No se pudo cargar ",
          "No es un archivo de audio (es una carpeta o un archivo especial).",
          "Frecuencia de muestreo no admitida: 2147483647 Hz (se admiten de 1 kHz a 768 kHz).",
          "No se puede leer este archivo de audio.",
          "Sample no cargado" },
        { "en", "Deck 1", "Could not load ",
          "Not an audio file (it is a folder or a special file).",
          "Unsupported sample rate: 2147483647 Hz (1 kHz to 768 kHz are supported).",
          "This audio file cannot be read.",
          "Sample not loaded" },
        { "pt", "Deck 1", "N\xc3\xa3o foi poss\xc3\xadvel carregar ",
          "N\xc3\xa3o \xc3\xa9 um arquivo de \xc3\xa1udio (\xc3\xa9 uma pasta ou um arquivo especial).",
          "Taxa de amostragem n\xc3\xa3o suportada: 2147483647 Hz (s\xc3\xa3o suportadas de 1 kHz a 768 kHz).",
          "N\xc3\xa3o \xc3\xa9 poss\xc3\xadvel ler este arquivo de \xc3\xa1udio.",
          "Sample n\xc3\xa3o carregado" },
    };

    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    struct BadFile
    {
        juce::File file;
        juce::String expected;   // the reason shown
    };

    // A FIFO named like a WAV file (opening it would wait for a writer
    // forever), a WAV whose header claims 2,147,483,647 Hz and random bytes
    // named like a FLAC file.
    std::vector<BadFile> makeBadFiles (const Language& lang)
    {
        const auto fifo = HostileAudioFiles::folder().getChildFile ("x.wav");
        fifo.deleteFile();
        EXPECT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

        juce::MemoryBlock noise (20000);
        std::mt19937 random (14);
        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = (char) (random() & 0xff);

        return { { fifo, utf8 (lang.specialFile) },
                 { HostileAudioFiles::write ("huge rate.wav", HostileAudioFiles::wavDeclaring (2147483647u, 2, 4800)),
                   utf8 (lang.hugeRate) },
                 { HostileAudioFiles::write ("noise.flac", noise), utf8 (lang.unreadable) } };
    }

    struct BadFileWindow : public MainWindowFixture
    {
        void open (const Language& lang)
        {
            ASSERT_NO_FATAL_FAILURE (openMainWindow (lang.code));
        }

        void TearDown() override
        {
            while (auto* modal = juce::Component::getCurrentlyModalComponent())
                modal->exitModalState (0);
            runMessageLoopFor (50);
            closeMainWindow();
        }

        // Drops the files onto a deck view and waits for the deck's background load.
        void dropOnto (DeckComponent& view, DeckPlayer& deck, const juce::File& file)
        {
            ASSERT_TRUE (dropFilesThroughPeer (*window, view, { file.getFullPathName() })) << file.getFileName();
            ASSERT_TRUE (runMessageLoopUntil ([&] { return ! deck.loading.load(); }, 20000)) << "the background load";
            runMessageLoopFor (60);
        }
    };

    juce::TextButton* buttonNamed (juce::Component& parent, const juce::String& text)
    {
        return findChild<juce::TextButton> (parent, [&] (juce::TextButton& b) { return b.getButtonText() == text; });
    }

    // A click through the window's peer; true when its effect showed.
    bool clickUntil (juce::Component& top, juce::Component& child, const std::function<bool()>& done)
    {
        clickThroughPeer (top, child, {});
        return runMessageLoopUntil (done, 20000);
    }

    // The colour of the notice box's face, just inside its left edge.
    juce::Colour noticeFace (DeckComponent& view)
    {
        const auto bounds = testAccess (view).noticeBounds;
        const auto image = view.createComponentSnapshot (view.getLocalBounds());
        return image.getPixelAt (bounds.getX() + 4, bounds.getBottom() - 3);
    }

    bool near (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }
}

//==============================================================================
TEST_F (BadFileWindow, ADroppedBadFileIsExplainedOnTheDeckWhichKeepsItsTrack)
{
    for (const auto& lang : languages)
    {
        SCOPED_TRACE (lang.code);
        open (lang);
        auto& view = testAccess (*main).deckA;
        auto& deck = testAccess (*main).engine.deck1;
        auto& other = testAccess (*main).engine.deck2;
        const auto expectedFace = DjPalette::get (DjPalette::Role::noticeFace);
        const auto track = deckfixtures::makeTrack();
        const auto files = makeBadFiles (lang);

        // On the empty deck: it stays empty and says why.
        for (const auto& bad : files)
        {
            SCOPED_TRACE (bad.file.getFileName());
            dropOnto (view, deck, bad.file);
            EXPECT_FALSE (deck.loaded.load());
            EXPECT_EQ (testAccess (view).titleLabel.getText(), utf8 (lang.deckTitle));
            EXPECT_EQ (testAccess (view).noticeText, utf8 (lang.cannotLoad) + bad.file.getFileName());
            EXPECT_EQ (testAccess (view).noticeDetail, bad.expected);
            ASSERT_FALSE (testAccess (view).noticeBounds.isEmpty()) << "the notice has its place in the deck";
            EXPECT_TRUE (near (noticeFace (view), expectedFace, 12)) << noticeFace (view).toDisplayString (false);
            EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "nothing waits for the user";
        }

        // A good file loads and the notice goes.
        dropOnto (view, deck, track);
        ASSERT_TRUE (deck.loaded.load());
        EXPECT_TRUE (testAccess (view).noticeText.isEmpty());
        EXPECT_TRUE (testAccess (view).noticeBounds.isEmpty());
        EXPECT_FALSE (near (noticeFace (view), expectedFace, 3)) << "the box is gone from the screen";
        const auto title = testAccess (view).titleLabel.getText();
        EXPECT_NE (title, utf8 (lang.deckTitle));

        // On the loaded deck: it keeps its track, and the other deck still
        // answers the user.
        for (const auto& bad : files)
        {
            SCOPED_TRACE (bad.file.getFileName());
            dropOnto (view, deck, bad.file);
            EXPECT_TRUE (deck.loaded.load());
            EXPECT_EQ (deck.loadedFile, track);
            EXPECT_EQ (testAccess (view).titleLabel.getText(), title);
            EXPECT_EQ (testAccess (view).noticeText, utf8 (lang.cannotLoad) + bad.file.getFileName());
            EXPECT_EQ (testAccess (view).noticeDetail, bad.expected);
            EXPECT_TRUE (near (noticeFace (view), expectedFace, 12));
        }
        auto& otherView = testAccess (*main).deckB;
        dropOnto (otherView, other, track);
        ASSERT_TRUE (other.loaded.load()) << "the other deck takes a drop while the notice shows";
        EXPECT_TRUE (clickUntil (*window, testAccess (otherView).playButton, [&] { return other.playing.load(); }))
            << "and a click on its PLAY";
        EXPECT_EQ (testAccess (view).noticeDetail, files.back().expected) << "the first deck's notice stays";

        dropOnto (view, deck, track);
        EXPECT_TRUE (deck.loaded.load());
        EXPECT_TRUE (testAccess (view).noticeText.isEmpty());

        files.front().file.deleteFile();
        window.reset();
        runMessageLoopFor (20);
    }
}

TEST_F (BadFileWindow, ABadFileChosenForAPadIsExplainedAndThePadStaysAsItWas)
{
    const auto good = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("pad sample.wav");
    ASSERT_TRUE (testaudio::writeSineWav (good, 44100.0, 2, 22050, 440.0));

    for (const auto& lang : languages)
    {
        SCOPED_TRACE (lang.code);
        open (lang);
        auto& panel = testAccess (*main).samplerPanel;
        ASSERT_TRUE (clickUntil (*window, testAccess (testAccess (*main).topBar).smpButton, [&] { return panel.isShowing(); }));
        auto& pad = *testAccess (panel).padButtons[0];
        auto& bank = testAccess (*main).engine.sampler;
        auto files = makeBadFiles (lang);
        files.push_back ({ good, {} });

        for (const auto& choice : files)
        {
            SCOPED_TRACE (choice.file.getFileName());
            const bool refused = choice.expected.isNotEmpty();

            // A click on the empty pad opens the file dialog; the path typed
            // into its file name box, then Open.
            juce::FileChooserDialogBox* dialog = nullptr;
            ASSERT_TRUE (clickUntil (*window, pad, [&] { return (dialog = findOnDesktop<juce::FileChooserDialogBox>()) != nullptr; }))
                << "the file dialog opens";
            ASSERT_NE (dialog->getPeer(), nullptr);
            auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
            ASSERT_NE (browser, nullptr);
            auto* nameBox = findChild<juce::TextEditor> (*browser);
            ASSERT_NE (nameBox, nullptr);
            clickThroughPeer (*dialog, *nameBox, {});
            ASSERT_TRUE (runMessageLoopUntil ([&] { return nameBox->hasKeyboardFocus (false); }, 20000));
            for (auto c : choice.file.getFullPathName())
                dialog->getPeer()->handleKeyPress (juce::KeyPress (0, {}, c));
            runMessageLoopFor (20);
            ASSERT_EQ (nameBox->getText(), choice.file.getFullPathName());
            auto* openButton = buttonNamed (*dialog, browser->getActionVerb());
            ASSERT_NE (openButton, nullptr);
            ASSERT_TRUE (runMessageLoopUntil ([&] { return openButton->isEnabled(); }, 20000)) << "Open takes the typed name";
            ASSERT_TRUE (clickUntil (*dialog, *openButton, [] { return findOnDesktop<juce::FileChooserDialogBox>() == nullptr; }))
                << "Open closes the dialog";
            runMessageLoopFor (100);

            auto* box = findOnDesktop<juce::AlertWindow>();
            if (! refused)
            {
                EXPECT_EQ (box, nullptr);
                EXPECT_TRUE (bank.isPadLoaded (0));
                EXPECT_EQ (bank.getPadName (0), "pad sample");
                break;
            }

            EXPECT_FALSE (bank.isPadLoaded (0)) << "the pad stays empty";
            EXPECT_EQ (pad.getText(), "1 +");
            ASSERT_NE (box, nullptr) << "a message box tells why";
            EXPECT_EQ (box->getName(), utf8 (lang.padTitle));
            // The file and the reason are the box's message (as a screen reader reads it, after the title).
            EXPECT_EQ (box->getDescription(), box->getName() + ". " + choice.file.getFileName() + "\n\n" + choice.expected);

            auto* ok = buttonNamed (*box, "OK");
            ASSERT_NE (ok, nullptr);
            EXPECT_TRUE (clickUntil (*box, *ok, [] { return findOnDesktop<juce::AlertWindow>() == nullptr
                                                         && juce::Component::getCurrentlyModalComponent() == nullptr; }))
                << "OK closes it";
        }

        files.front().file.deleteFile();
        window.reset();
        runMessageLoopFor (20);
    }
}

// A sample loaded onto a pad through its file dialog leaves the keys with the
// main window: the shortcut keys typed next (as a user types them, to the
// window that has the display's input focus) act at once.
TEST_F (BadFileWindow, AfterAPadIsLoadedThroughItsDialogTheKeysActAtOnce)
{
    const auto good = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("pad sample.wav");
    ASSERT_TRUE (testaudio::writeSineWav (good, 44100.0, 2, 22050, 440.0));
    open (languages[1]);
    ASSERT_TRUE (activate (*window));

    auto& panel = testAccess (*main).samplerPanel;
    ASSERT_TRUE (clickUntil (*window, testAccess (testAccess (*main).topBar).smpButton, [&] { return panel.isShowing(); }));
    auto& pad = *testAccess (panel).padButtons[0];
    juce::FileChooserDialogBox* dialog = nullptr;
    ASSERT_TRUE (clickUntil (*window, pad, [&] { return (dialog = findOnDesktop<juce::FileChooserDialogBox>()) != nullptr; }));
    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    auto* nameBox = findChild<juce::TextEditor> (*browser);
    ASSERT_NE (nameBox, nullptr);
    clickThroughPeer (*dialog, *nameBox, {});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return nameBox->hasKeyboardFocus (false); }, 20000));
    for (auto c : good.getFullPathName())
        dialog->getPeer()->handleKeyPress (juce::KeyPress (0, {}, c));
    runMessageLoopFor (20);
    ASSERT_EQ (nameBox->getText(), good.getFullPathName());
    auto* openButton = buttonNamed (*dialog, browser->getActionVerb());
    ASSERT_NE (openButton, nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return openButton->isEnabled(); }, 20000));
    ASSERT_TRUE (clickUntil (*dialog, *openButton, [] { return findOnDesktop<juce::FileChooserDialogBox>() == nullptr; }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return testAccess (*main).engine.sampler.isPadLoaded (0); }, 20000));
    runMessageLoopFor (100);

    auto& e = testAccess (*main).engine;
    // Typed once the main window has the display's input focus back, as a
    // user types after seeing the dialog go.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return window->getPeer()->isFocused(); }, 20000))
        << "the main window has the display's keys";
    xdotool ({ "key", "x" });
    EXPECT_TRUE (runMessageLoopUntil ([&] { return e.mixer.crossfader.load() < -0.99f; }, 20000)) << "X after the pad's dialog closed";
    EXPECT_TRUE (window->getPeer()->isFocused()) << "the main window has the display's keys";
    good.deleteFile();
}

// The box that tells why a pad was not loaded closes with Return, Space and
// Escape, typed as a user types them; its warning icon stands beside its
// title and message in every language, not over them.
TEST_F (BadFileWindow, ThePadRefusalBoxClosesWithReturnOrEscapeAndItsIconStandsBesideItsTexts)
{
    for (const auto& lang : languages)
    {
        SCOPED_TRACE (lang.code);
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("a sample with a long name.flac");

        // Each key meets the first box of a window of its own.
        for (auto* key : { "Return", "Escape", "space" })
        {
            SCOPED_TRACE (key);
            open (lang);
            auto& panel = testAccess (*main).samplerPanel;
            testAccess (panel).showLoadRefusal (file, utf8 (lang.unreadable));
            juce::Component::SafePointer<juce::AlertWindow> box;
            ASSERT_TRUE (runMessageLoopUntil ([&] { return (box = findOnDesktop<juce::AlertWindow>()) != nullptr && box->getPeer() != nullptr; }, 20000));
            ASSERT_TRUE (waitUntilShowing (*box)) << "the box is mapped by the display";
            ASSERT_NE (box, nullptr) << "the box went by itself";
            EXPECT_EQ (box->getName(), utf8 (lang.padTitle));

            // The icon's pixels (its warm colour) and the texts' (light, grey)
            // above the button row: their boxes do not meet.
            const auto picture = box->createComponentSnapshot (box->getLocalBounds());
            auto* ok = buttonNamed (*box, "OK");
            ASSERT_NE (ok, nullptr);
            juce::Rectangle<int> icon, text;
            const auto include = [] (juce::Rectangle<int>& area, int x, int y)
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                area = area.isEmpty() ? pixel : area.getUnion (pixel);
            };
            for (int y = 0; y < ok->getY() - 2; ++y)
                for (int x = 0; x < picture.getWidth(); ++x)
                {
                    const auto p = picture.getPixelAt (x, y);
                    if (p.getRed() > p.getGreen() + 60 && p.getRed() > p.getBlue() + 60)
                        include (icon, x, y);
                    else if (p.getBrightness() > 0.7f && p.getSaturation() < 0.15f)
                        include (text, x, y);
                }
            ASSERT_FALSE (icon.isEmpty()) << "no icon drawn";
            ASSERT_FALSE (text.isEmpty()) << "no text drawn";
            EXPECT_FALSE (icon.intersects (text)) << "icon " << icon.toString() << ", text " << text.toString();

            const auto id = windowId (*box);
            for (int attempt = 0; attempt < 4 && findOnDesktop<juce::AlertWindow>() != nullptr; ++attempt)
            {
                // Typed to the focused window, as the keyboard does: the key's
                // release reaches whichever window has the keys once the box is gone.
                xdotool ({ "windowfocus", "--sync", id, "key", key });
                runMessageLoopUntil ([] { return findOnDesktop<juce::AlertWindow>() == nullptr; }, 20000);
            }
            EXPECT_EQ (findOnDesktop<juce::AlertWindow>(), nullptr) << key << " leaves the box open";
            EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
            window.reset();
            runMessageLoopFor (20);
        }
    }
}
