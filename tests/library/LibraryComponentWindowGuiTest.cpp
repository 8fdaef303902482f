#include "common/DownloadsFolder.h"
#include "common/LanguageManager.h"
#include "common/SettingsFile.h"
#include "library/LibraryComponent.h"
#include "library/LibraryFixtures.h"
#include "support/WindowEvents.h"

#include <typeinfo>

namespace
{
    // The library in a window of its own on the (virtual) screen, driven by
    // mouse and key events handed to the window's peer, as the system would.
    struct LibraryWindowTest : ::testing::Test
    {
        LibraryTestFolder folder;
        EngineFormats formats;
        std::unique_ptr<LibraryCache> cache;
        std::unique_ptr<LibraryComponent> library;
        juce::File downloads;

        void SetUp() override
        {
            getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
            LanguageManager::getInstance().loadFromSettings();
            downloads = DownloadsFolder::get();
            downloads.createDirectory();
            for (auto* name : { "Beta - Two.wav", "Alpha - One.wav", "Gamma - Three.wav" })
                ASSERT_TRUE (testaudio::writeSineWav (downloads.getChildFile (name), 44100.0, 1, 4410, 440.0));

            cache = std::make_unique<LibraryCache> (folder.cacheFile());
            cache->waitUntilLoaded (5000);
            library = std::make_unique<LibraryComponent> (formats.shared, *cache);
            library->setBounds (20, 20, 1360, 400);
            library->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            library->setVisible (true);
            ASSERT_TRUE (windowevents::waitUntilShowing (*library));
            // Active, as a window a user clicks into is: its text boxes take
            // the keyboard focus only then.
            ASSERT_TRUE (windowevents::activate (*library));
        }

        void TearDown() override
        {
            library.reset();
            downloads.deleteRecursively();
        }

        juce::ComponentPeer& peer() { return *library->getPeer(); }

        void click (juce::Point<int> at, juce::ModifierKeys mods = {}, int times = 1)
        {
            const auto pos = at.toFloat();
            for (int i = 0; i < times; ++i)
            {
                const auto t = juce::Time::currentTimeMillis();
                peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos,
                                         mods.withFlags (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, t);
                peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos,
                                         mods.withoutMouseButtons(), 0.0f, 0.0f, t + 5);
                runMessageLoopFor (30);
            }
        }

        // A click into the search box, which takes the keys. The display has
        // no window manager: should its focus have left the window, the
        // window is made active again before the next click, as a window
        // manager does on a click into a window (the framework's own request
        // for the focus carries the time of the last event from the display,
        // which the display refuses when the focus moved since).
        bool clickIntoSearchBox()
        {
            auto& box = library->getSearchBox();
            for (int attempt = 0; attempt < 3; ++attempt)
            {
                if (! peer().isFocused())
                    windowevents::activate (*library);
                click (box.getBounds().getCentre());
                if (runMessageLoopUntil ([&] { return box.hasKeyboardFocus (true); }, 7000))
                    return true;
            }
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            ADD_FAILURE() << "the search box never took the keys; the window "
                          << (peer().isFocused() ? "has" : "does not have") << " the display's focus, the keys are with "
                          << (focused != nullptr ? focused->getName() + " (" + typeid (*focused).name() + ")" : juce::String ("nobody"));
            return false;
        }

        void type (const juce::String& text)
        {
            for (auto c : text)
            {
                peer().handleKeyPress (juce::KeyPress (c, {}, c));
                runMessageLoopFor (10);
            }
        }

        std::vector<juce::String> titles() const
        {
            std::vector<juce::String> t;
            for (int r = 0; r < library->getTrackList().getNumRows(); ++r)
                t.push_back (library->getTrackList().getRow (r)->title);
            return t;
        }
    };
}

TEST_F (LibraryWindowTest, DownloadsAreListedThenSearchedSortedAndSelected)
{
    EXPECT_EQ (titles(), (std::vector<juce::String> { "Two", "One", "Three" }));
    EXPECT_EQ (library->getStatusText(), "All Tracks  3 Tracks");
    EXPECT_EQ (library->getTrackList()[0].source, "Descargas");
    EXPECT_EQ (library->getTrackList()[0].artist, "Beta");

    // Typing into the search box filters as each key arrives.
    ASSERT_TRUE (clickIntoSearchBox());
    type ("ga");
    EXPECT_EQ (titles(), (std::vector<juce::String> { "Three" }));
    EXPECT_EQ (library->getStatusText(), "All Tracks  1 Tracks");
    peer().handleKeyPress (juce::KeyPress (juce::KeyPress::backspaceKey));
    peer().handleKeyPress (juce::KeyPress (juce::KeyPress::backspaceKey));
    runMessageLoopFor (30);
    EXPECT_EQ (titles().size(), 3u);

    // A click on the title header sorts by title; a second click reverses.
    const auto& table = library->getTable();
    const auto header = table.getHeader().getColumnPosition (table.getHeader().getIndexOfColumnId (3, true))
                            .translated (table.getX(), table.getY());
    click (header.getCentre());
    EXPECT_EQ (titles(), (std::vector<juce::String> { "One", "Three", "Two" }));
    click (header.getCentre());
    EXPECT_EQ (titles(), (std::vector<juce::String> { "Two", "Three", "One" }));

    // Click a row, then Ctrl+A selects every row.
    const auto firstRow = juce::Point<int> (table.getX() + 400, table.getY() + table.getHeader().getHeight() + 17);
    click (firstRow);
    EXPECT_EQ (library->getTable().getNumSelectedRows(), 1);
    peer().handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 'a'));
    runMessageLoopFor (30);
    EXPECT_EQ (library->getTable().getNumSelectedRows(), 3);
    EXPECT_EQ (library->getDragSourceDescription (library->getTable().getSelectedRows()).toString(),
               downloads.getChildFile ("Beta - Two.wav").getFullPathName() + "\n"
                   + downloads.getChildFile ("Gamma - Three.wav").getFullPathName() + "\n"
                   + downloads.getChildFile ("Alpha - One.wav").getFullPathName());

    // A double click on a row loads it to deck A.
    std::vector<std::pair<int, juce::File>> loads;
    library->onLoadTrack = [&] (int deck, const juce::File& f) { loads.emplace_back (deck, f); };
    click (firstRow.translated (0, 34), {}, 2);
    ASSERT_EQ (loads.size(), 1u);
    EXPECT_EQ (loads[0].first, 0);
    EXPECT_EQ (loads[0].second, downloads.getChildFile ("Gamma - Three.wav"));
}

TEST_F (LibraryWindowTest, TheSearchBoxFindsCapitalsBeyondAsciiFromSmallLetters)
{
    // "ÑANDÚ - ÖLÉ.wav": artist ÑANDÚ, title ÖLÉ.
    ASSERT_TRUE (testaudio::writeSineWav (downloads.getChildFile (juce::String::fromUTF8 ("\xc3\x91" "AND\xc3\x9a - \xc3\x96L\xc3\x89.wav")),
                                          44100.0, 1, 4410, 440.0));
    library->reloadDownloadsFolder();
    const auto title = juce::String::fromUTF8 ("\xc3\x96L\xc3\x89");
    ASSERT_EQ (titles().size(), 4u);

    ASSERT_TRUE (clickIntoSearchBox());

    // Backspace until the box is empty: a box that stops taking the keys
    // fails here instead of holding the run.
    const auto clear = [this] {
        for (int key = 0; key < 64 && library->getSearchBox().getText().isNotEmpty(); ++key)
            peer().handleKeyPress (juce::KeyPress (juce::KeyPress::backspaceKey));
        EXPECT_EQ (library->getSearchBox().getText(), "") << "the box took the keys";
        runMessageLoopUntil ([this] { return titles().size() == 4; }, 20000);
    };
    for (auto* typed : { "\xc3\xb1" "and\xc3\xba",   // ñandú: the artist
                         "\xc3\xb6l\xc3\xa9",         // ölé: the title
                         "\xc3\x96L" })               // ÖL, as written
    {
        type (juce::String::fromUTF8 (typed));
        runMessageLoopUntil ([&] { return titles() == std::vector<juce::String> { title }; }, 20000);
        EXPECT_EQ (titles(), (std::vector<juce::String> { title })) << typed << " in the box: " << library->getSearchBox().getText();
        EXPECT_EQ (library->getStatusText(), "All Tracks  1 Tracks") << typed;
        clear();
    }
    EXPECT_EQ (titles().size(), 4u);
}
