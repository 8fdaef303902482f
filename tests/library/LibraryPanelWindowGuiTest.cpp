// The library panel inside the real main window, operated as a user does:
// clicks and double-clicks through the window's peer, keys from outside the
// process through xdotool, and drags of table rows and queue rows with the
// mouse held down. Loads are checked on the decks' players.
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/DownloadsFolder.h"
#include "common/SettingsFile.h"
#include "library/FolderTreeComponent.h"
#include "library/LoadButtonsComponent.h"
#include "platform/FontMapping.h"
#include "support/MessageLoop.h"
#include "support/TestAudioFiles.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

using namespace windowevents;

namespace
{
    struct LibraryPanelWindow : ::testing::Test
    {
        std::unique_ptr<DravikApplication::MainWindow> window;
        MainComponent* main = nullptr;
        juce::File downloads;

        void SetUp() override
        {
            getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
            LanguageManager::getInstance().loadFromSettings();
            downloads = DownloadsFolder::get();
            downloads.createDirectory();
            // Long enough for the automix queue, which takes no track under a minute.
            for (auto* name : { "Alpha - One.wav", "Beta - Two.wav", "Gamma - Three.wav" })
                ASSERT_TRUE (testaudio::writeSineWav (downloads.getChildFile (name), 22050.0, 1, 22050 * 65, 330.0, 0.3f));

            window = std::make_unique<DravikApplication::MainWindow> ("Dravik");
            main = dynamic_cast<MainComponent*> (window->getContentComponent());
            ASSERT_NE (main, nullptr);
            ASSERT_TRUE (waitUntilShowing (*window));
            runMessageLoopFor (100);
        }

        void TearDown() override
        {
            window.reset();
            runMessageLoopFor (20);
            downloads.deleteRecursively();
        }

        LibraryComponent& library() { return testAccess (*main).library; }
        juce::TableListBox& table() { return testAccess (library()).table; }
        juce::File fileOfRow (int row) { return library().getTrackList().getRow (row)->file; }
        DeckPlayer& deck (int d) { return d == 0 ? testAccess (*main).engine.deck1 : testAccess (*main).engine.deck2; }

        bool deckHolds (int d, const juce::File& f)
        {
            return runMessageLoopUntil ([&] { return deck (d).loadedFile == f && deck (d).loaded.load() && ! deck (d).loading.load(); }, 20000);
        }

        void activate() { windowevents::activate (*window); }

        // Keys typed into the activated window.
        void typeKeys (const juce::StringArray& keys, const std::function<bool()>& done)
        {
            const auto id = windowId (*window);
            juce::StringArray args { "windowfocus", "--sync", id, "key", "--window", id };
            args.addArray (keys);
            xdotool (args);
            runMessageLoopUntil (done, 20000);
        }

        // A key typed as a user types it: to whichever window has the
        // display's input focus (no window is named or activated).
        bool press (const juce::String& key, const std::function<bool()>& done)
        {
            xdotool ({ "key", key });
            return runMessageLoopUntil (done, 20000);
        }

        // A point in the middle of a table row's title cell, in the table.
        juce::Point<int> rowPoint (int row)
        {
            return table().getCellPosition (3, row, true).getCentre();
        }

        // The mouse pressed at one point of a component, moved in steps to a
        // point of another, released there.
        void dragThroughPeer (juce::Component& from, juce::Point<int> start, juce::Component& to, juce::Point<int> end)
        {
            // What an earlier drag set off has arrived: its picture's window
            // gone and the display's focus back with this window (a late
            // crossing or focus event from it would say no button is held).
            runMessageLoopUntil ([this] { return ! main->isDragAndDropActive() && window->getPeer()->isFocused(); }, 20000);
            runMessageLoopFor (100);
            auto* peer = window->getPeer();
            const auto a = window->getLocalPoint (&from, start).toFloat();
            const auto b = window->getLocalPoint (&to, end).toFloat();
            const auto send = [&] (juce::Point<float> p, juce::ModifierKeys mods) {
                juce::ModifierKeys::currentModifiers = mods;
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods, juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
                runMessageLoopFor (15);
            };
            const juce::ModifierKeys held (juce::ModifierKeys::leftButtonModifier);
            // The display's pointer where the press is, as a hand puts it
            // there: the framework asks the display where the pointer is
            // while it drags.
            moveThroughPeer (*window, a.roundToInt());
            send (a, {});
            send (a, held);
            for (int i = 1; i <= 12; ++i)
                send (a + (b - a) * ((float) i / 12.0f), held);
            send (b, held);
            send (b, {});
            // The framework lets go of a finished drag on its next timer tick.
            runMessageLoopUntil ([this] { return ! main->isDragAndDropActive(); }, 20000);
            runMessageLoopFor (50);
        }
    };
}

TEST_F (LibraryPanelWindow, ButtonsDoubleClicksAndKeysLoadEachDeck)
{
    ASSERT_EQ (library().getTrackList().getNumRows(), 3);
    activate();

    // The "1" and "2" buttons of a row.
    auto* row0 = dynamic_cast<LoadButtonsComponent*> (table().getCellComponent (9, 0));
    auto* row1 = dynamic_cast<LoadButtonsComponent*> (table().getCellComponent (9, 1));
    ASSERT_NE (row0, nullptr);
    ASSERT_NE (row1, nullptr);
    clickThroughPeer (*window, row0->deckButton (0), {});
    EXPECT_TRUE (deckHolds (0, fileOfRow (0))) << "button 1 of row 0 loads deck A";
    clickThroughPeer (*window, row1->deckButton (1), {});
    EXPECT_TRUE (deckHolds (1, fileOfRow (1))) << "button 2 of row 1 loads deck B";

    // A double click on a row loads deck A.
    const auto row2 = rowPoint (2);
    doubleClickThroughPeer (*window, table(), row2);
    EXPECT_TRUE (deckHolds (0, fileOfRow (2))) << "double click on row 2";

    // Keys: a click selects row 0, "2" loads it onto deck B; Down moves to
    // row 1 and "1" loads that onto deck A.
    clickThroughPeer (*window, table(), {}, rowPoint (0));
    ASSERT_EQ (table().getSelectedRow(), 0);
    typeKeys ({ "2" }, [&] { return deck (1).loadedFile == fileOfRow (0); });
    EXPECT_TRUE (deckHolds (1, fileOfRow (0))) << "key 2 on row 0";
    typeKeys ({ "Down", "1" }, [&] { return deck (0).loadedFile == fileOfRow (1); });
    EXPECT_EQ (table().getSelectedRow(), 1);
    EXPECT_TRUE (deckHolds (0, fileOfRow (1))) << "Down, then key 1";
}

TEST_F (LibraryPanelWindow, RowsAreDraggedOntoTheDecksAndIntoTheQueueAndReorderedThere)
{
    activate();
    auto& queueView = *testAccess (library()).queueView;

    // A row dragged onto each deck loads it there.
    for (int d = 0; d < 2; ++d)
    {
        auto& deckView = main->deckView (d);
        clickThroughPeer (*window, table(), {}, rowPoint (d + 1));
        dragThroughPeer (table(), rowPoint (d + 1), deckView, deckView.getLocalBounds().getCentre());
        EXPECT_TRUE (deckHolds (d, fileOfRow (d + 1))) << "row " << d + 1 << " dragged onto deck " << d;
    }

    // Each of the three rows dragged from the table onto the queue.
    for (int row = 0; row < 3; ++row)
    {
        clickThroughPeer (*window, table(), {}, rowPoint (row));
        dragThroughPeer (table(), rowPoint (row), queueView, queueView.getLocalBounds().getCentre());
        ASSERT_EQ ((int) library().getAutomixQueue().size(), row + 1) << "row " << row << " dropped on the queue";
        EXPECT_EQ (library().getAutomixQueue().back().file, fileOfRow (row));
    }

    // The queue's first row dragged below its last.
    auto& rows = testAccess (queueView).content->rows;
    ASSERT_EQ (rows.size(), 3u);
    const auto first = library().getAutomixQueue()[0].file;
    dragThroughPeer (*rows[0], { 40, 17 }, queueView, { 60, 2 + 3 * LibraryComponent::queueRowHeight - 4 });
    ASSERT_EQ (library().getAutomixQueue().size(), 3u);
    juce::StringArray order;
    for (const auto& item : library().getAutomixQueue())
        order.add (item.file.getFileName());
    EXPECT_EQ (library().getAutomixQueue()[2].file, first) << "the top row moved to the bottom: " << order.joinIntoString (", ")
                                                           << " (the top was " << first.getFileName() << ")";
}

// A load by dragging a row onto a deck leaves the keys with the window, as a
// load by a button, a double click or a key does: the shortcut keys typed next
// act at once, without a click first. So do a drop on the queue and files
// dropped from outside onto a deck.
TEST_F (LibraryPanelWindow, ShortcutKeysActRightAfterADrop)
{
    activate();
    ASSERT_TRUE (window->getPeer()->isFocused());
    auto& e = testAccess (*main).engine;
    auto& queueView = *testAccess (library()).queueView;

    // A row dragged onto deck A, then Q plays it; onto deck B, then P.
    for (int d = 0; d < 2; ++d)
    {
        SCOPED_TRACE ("deck " + juce::String (d + 1));
        auto& deckView = main->deckView (d);
        clickThroughPeer (*window, table(), {}, rowPoint (d));
        dragThroughPeer (table(), rowPoint (d), deckView, deckView.getLocalBounds().getCentre());
        ASSERT_TRUE (deckHolds (d, fileOfRow (d)));
        EXPECT_TRUE (window->getPeer()->isFocused()) << "the window lost the display's keys";
        EXPECT_TRUE (press (d == 0 ? "q" : "p", [&] { return deck (d).playing.load(); })) << "the deck's play key after the drop";
    }
    EXPECT_TRUE (press ("p", [&] { return ! deck (1).playing.load(); })) << "and again";

    // A row dragged onto the queue, then X moves the crossfader.
    clickThroughPeer (*window, table(), {}, rowPoint (2));
    dragThroughPeer (table(), rowPoint (2), queueView, queueView.getLocalBounds().getCentre());
    ASSERT_EQ (library().getAutomixQueue().size(), 1u);
    EXPECT_TRUE (press ("x", [&] { return e.mixer.crossfader.load() < -0.99f; })) << "after a drop on the queue";

    // Escape during a drag still cancels it: nothing is dropped.
    {
        auto* peer = window->getPeer();
        const auto from = window->getLocalPoint (&table(), rowPoint (2)).toFloat();
        const auto to = window->getLocalPoint (&main->deckView (0), main->deckView (0).getLocalBounds().getCentre()).toFloat();
        const juce::ModifierKeys held (juce::ModifierKeys::leftButtonModifier);
        const auto send = [&] (juce::Point<float> p, juce::ModifierKeys mods) {
            juce::ModifierKeys::currentModifiers = mods;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
            runMessageLoopFor (15);
        };
        clickThroughPeer (*window, table(), {}, rowPoint (2));
        send (from, held);
        for (int i = 1; i <= 8; ++i)
            send (from + (to - from) * ((float) i / 8.0f), held);
        ASSERT_TRUE (main->isDragAndDropActive());
        xdotool ({ "key", "Escape" });
        EXPECT_TRUE (runMessageLoopUntil ([&] { return ! main->isDragAndDropActive(); }, 20000)) << "Escape cancels the drag";
        send (to, {});
        ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
        EXPECT_EQ (deck (0).loadedFile, fileOfRow (0)) << "the cancelled drag loaded nothing";
    }

    // Files dropped from outside onto deck B.
    ASSERT_TRUE (dropFilesThroughPeer (*window, main->deckView (1), { fileOfRow (2).getFullPathName() }));
    ASSERT_TRUE (deckHolds (1, fileOfRow (2)));
    EXPECT_TRUE (press ("v", [&] { return e.mixer.crossfader.load() > 0.99f; })) << "after files dropped on a deck";

    deck (0).pause();
    deck (1).pause();
}

// Counts and row numbers of six digits are drawn whole: with 100,003 tracks the
// tree's "All Tracks" row and the "#" column of the last row both show
// 100003, every digit inside its box, in the pixels the window draws.
TEST_F (LibraryPanelWindow, SixDigitCountsAndRowNumbersAreDrawnWhole)
{
    auto& list = testAccess (library()).trackList;
    const int total = 100003;
    for (int i = (int) list.size(); i < total; ++i)
    {
        TrackItem t;
        t.file = juce::File ("/nowhere/many/track " + juce::String (i) + ".wav");
        t.title = "Track " + juce::String (i);
        t.source = "Descargas";
        list.add (t);
    }
    testAccess (library()).showTrackList();
    ASSERT_EQ (library().getTrackList().getNumRows(), total);

    // The light pixels' columns in an area of a picture: the first and the
    // last one, -1 when none.
    const auto litColumns = [] (const juce::Image& image, juce::Rectangle<int> area, float level)
    {
        int first = -1, last = -1;
        for (int x = area.getX(); x < area.getRight(); ++x)
            for (int y = area.getY(); y < area.getBottom(); ++y)
                if (image.getPixelAt (x, y).getBrightness() >= level)
                {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        return std::make_pair (first, last);
    };
    const auto expectWhole = [&] (juce::Component& c, juce::Rectangle<int> box, const juce::Font& font, float level, const char* what)
    {
        SCOPED_TRACE (what);
        const auto picture = main->createComponentSnapshot (main->getLocalArea (&c, c.getLocalBounds()));
        const auto area = box;
        const auto [first, last] = litColumns (picture, area, level);
        // Five digits' advance is more than five digits draw, and less than six do.
        const auto fiveDigits = font.getStringWidthFloat ("10000");
        ASSERT_GE (first, 0) << "no number drawn";
        EXPECT_GT (first, area.getX()) << "the number touches the box's left edge";
        EXPECT_LT (last, area.getRight() - 1) << "the number touches the box's right edge";
        EXPECT_GT ((float) (last - first + 1), fiveDigits) << "fewer than six digits drawn";
    };

    // The tree's first row ("All Tracks"): the count at the row's right.
    auto& tree = *testAccess (library()).folderTree;
    auto& rows = testAccess (tree).rowList();
    main->repaint();
    runMessageLoopFor (100);
    expectWhole (rows, { rows.getWidth() / 2, 0, rows.getWidth() / 2, FolderTreeComponent::rowHeight },
                 FontMapping::font ("Menlo", 10.0f), 0.35f, "the tree's count");

    // The last row's number in the table.
    table().scrollToEnsureRowIsOnscreen (total - 1);
    runMessageLoopFor (100);
    const auto cell = table().getCellPosition (1, total - 1, true);
    ASSERT_GT (cell.getWidth(), 0);
    expectWhole (table(), cell, juce::Font (LibraryComponent::numberFontHeight), 0.5f, "the table's row number");
    EXPECT_GE (table().getHeader().getColumnWidth (1), LibraryComponent::numberColumnWidthFor (total));
    // And every column still fits the table.
    EXPECT_LE (table().getHeader().getTotalWidth(), table().getViewport()->getMaximumVisibleWidth());
}

// The smart automix status line is shown whole, on one line or wrapped onto a
// second, in each language at the window's smallest size.
TEST_F (LibraryPanelWindow, TheSmartAutomixStatusIsShownWholeInEachLanguageAtTheSmallestWindow)
{
    for (auto* code : { "es", "en", "pt" })
    {
        SCOPED_TRACE (code);
        window.reset();
        runMessageLoopFor (20);
        getSettingsFile().replaceWithText (juce::String ("{\"language\": \"") + code + "\", \"onboardingDone\": true}");
        LanguageManager::getInstance().loadFromSettings();
        window = std::make_unique<DravikApplication::MainWindow> ("Dravik");
        main = dynamic_cast<MainComponent*> (window->getContentComponent());
        ASSERT_NE (main, nullptr);
        ASSERT_TRUE (waitUntilShowing (*window));
        window->setSize (DravikApplication::MainWindow::minimumWidth, DravikApplication::MainWindow::minimumHeight);
        runMessageLoopFor (100);

        // A track on deck A (its row's "1"), then Smart AutoMix without an AI.
        auto* row0 = dynamic_cast<LoadButtonsComponent*> (table().getCellComponent (9, 0));
        ASSERT_NE (row0, nullptr);
        clickThroughPeer (*window, row0->deckButton (0), {});
        ASSERT_TRUE (deckHolds (0, fileOfRow (0)));
        auto& label = testAccess (library()).queueHeaderLabel;
        clickThroughPeer (*window, testAccess (library()).smartAutomixButton, {});
        ASSERT_TRUE (runMessageLoopUntil ([&] { return label.getText().contains ("(IA") || label.getText().contains ("(AI"); }, 5000))
            << label.getText();

        // Laid out as the label draws itself: every character of the text
        // placed (none cut or replaced by an ellipsis), inside the label.
        auto& lf = label.getLookAndFeel();
        const auto font = lf.getLabelFont (label);
        const auto area = lf.getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        const int lines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, label.getText(), (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                              (float) area.getHeight(), label.getJustificationType(), lines, label.getMinimumHorizontalScale());
        juce::String placed;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            if (! glyphs.getGlyph (i).isWhitespace())
                placed << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
        EXPECT_EQ (placed, label.getText().removeCharacters (" ")) << "the status is cut";
        EXPECT_TRUE (area.toFloat().expanded (1.0f).contains (glyphs.getBoundingBox (0, -1, true))) << "the status leaves its label";
        EXPECT_TRUE (label.getBounds().getBottom() <= testAccess (library()).queueView->getY()) << "the status covers the queue";
        if (const auto dir = juce::SystemStats::getEnvironmentVariable ("DRAVIK_SNAPSHOT_DIR", {}); dir.isNotEmpty())
        {
            const auto file = juce::File (dir).getChildFile (juce::String ("queue-status-") + code + ".png");
            file.getParentDirectory().createDirectory();
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (library().createComponentSnapshot (library().getLocalBounds()), out);
        }

        main->stopAutomix();
        deck (0).pause();
        deck (1).pause();
        runMessageLoopFor (50);
    }
}

// A column the user widened by dragging its header's edge keeps that width
// whatever the window's width does afterwards; and a "#" column the user
// dragged elsewhere stays there when it widens for longer numbers.
TEST_F (LibraryPanelWindow, ColumnsTheUserSizedOrMovedStayAsTheUserLeftThem)
{
    auto& header = table().getHeader();
    const auto columnArea = [&] (int id) { return header.getColumnPosition (header.getIndexOfColumnId (id, true)); };

    // The ARTIST column's right edge dragged 40 px to the right.
    const int artist = 4;
    const int before = header.getColumnWidth (artist);
    const int edge = columnArea (artist).getRight();
    const int y = header.getHeight() / 2;
    dragThroughPeer (header, { edge - 1, y }, header, { edge + 39, y });
    const int sized = header.getColumnWidth (artist);
    ASSERT_NEAR (sized, before + 40, 2) << "the drag did not size the column";

    // The window narrower, wider, and back: the table's width changes each time.
    const auto original = window->getBounds();
    for (int width : { original.getWidth() - 300, original.getWidth() + 200, original.getWidth() })
    {
        SCOPED_TRACE (width);
        const int tableWidth = table().getWidth();
        window->setSize (width, original.getHeight());
        ASSERT_TRUE (runMessageLoopUntil ([&] { return table().getWidth() != tableWidth; }, 20000));
        runMessageLoopFor (50);
        EXPECT_EQ (header.getColumnWidth (artist), sized);
    }

    // "#" dragged by its header onto the TITLE column: it moves behind it.
    const auto number = columnArea (1);
    dragThroughPeer (header, number.getCentre(), header, columnArea (3).getCentre().translated (20, 0));
    const int place = header.getIndexOfColumnId (1, true);
    ASSERT_GT (place, 0) << "the drag did not move the column";

    // Six-digit row numbers: the column widens where it is.
    auto& list = testAccess (library()).trackList;
    const int total = 100003;
    for (int i = (int) list.size(); i < total; ++i)
    {
        TrackItem t;
        t.file = juce::File ("/nowhere/many/track " + juce::String (i) + ".wav");
        t.title = "Track " + juce::String (i);
        t.source = "Descargas";
        list.add (t);
    }
    testAccess (library()).showTrackList();
    runMessageLoopFor (50);
    EXPECT_GE (header.getColumnWidth (1), LibraryComponent::numberColumnWidthFor (total));
    EXPECT_GT (LibraryComponent::numberColumnWidthFor (total), 38) << "the column had to widen";
    EXPECT_EQ (header.getIndexOfColumnId (1, true), place);
    EXPECT_EQ (header.getColumnWidth (artist), sized);
}
