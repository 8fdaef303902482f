// The folder tree in a window of its own, clicked through the window's peer
// as the system would: the expander, a name, and the right-click menu.
#include "common/LanguageManager.h"
#include "common/SettingsFile.h"
#include "library/FolderTreeComponent.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

namespace
{
    struct FolderTreeWindowTest : ::testing::Test
    {
        std::unique_ptr<FolderTreeComponent> tree;
        juce::StringArray selected, unsynced;

        void SetUp() override
        {
            getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
            LanguageManager::getInstance().loadFromSettings();

            std::vector<TrackItem> tracks;
            for (auto* s : { "House", "House / Voze", "House / Voze", "House / Voze / 2024", "Techno" })
            {
                TrackItem t;
                t.file = juce::File ("/music/" + juce::String ((int) tracks.size()) + ".wav");
                t.source = s;
                tracks.push_back (t);
            }

            tree = std::make_unique<FolderTreeComponent>();
            tree->onFolderSelected = [this] (const juce::String& p) { selected.add (p); };
            tree->onUnsyncFolder = [this] (const juce::String& p) { unsynced.add (p); };
            tree->updateTree (tracks);
            tree->setBounds (40, 40, 216, 360);
            tree->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            tree->setVisible (true);
            ASSERT_TRUE (windowevents::waitUntilShowing (*tree));
        }

        void TearDown() override
        {
            juce::PopupMenu::dismissAllActiveMenus();
            runMessageLoopFor (50);
            tree.reset();
        }

        juce::Component& rows() { return testAccess (*tree).rowList(); }
        static juce::Point<int> rowPoint (int row, int x) { return { x, FolderTreeComponent::rowHeight * row + 14 }; }

        // The popup menu's window: a desktop window that is not the tree's.
        juce::Component* menuWindow()
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent (i); c != tree.get() && c->isShowing())
                    return c;
            return nullptr;
        }
    };
}

TEST_F (FolderTreeWindowTest, TheExpanderOpensWithoutSelectingAndTheNameSelects)
{
    // Rows: All Tracks, Downloads, House, Techno. House's expander box sits at x 2..26.
    windowevents::clickThroughPeer (*tree, rows(), {}, rowPoint (2, 12));
    EXPECT_TRUE (selected.isEmpty());
    EXPECT_EQ (testAccess (*tree).flatRows.size(), 5u);   // "House / Voze" is shown
    EXPECT_EQ (tree->getSelectedPath(), juce::String ("Todas las Pistas"));

    windowevents::clickThroughPeer (*tree, rows(), {}, rowPoint (3, 100));
    EXPECT_EQ (selected, juce::StringArray ({ "House / Voze" }));
    EXPECT_EQ (tree->getSelectedPath(), juce::String ("House / Voze"));
}

TEST_F (FolderTreeWindowTest, RightClickOffersUnsyncAndChoosingItTellsTheOwner)
{
    // A right click on a fixed root opens nothing and never selects.
    windowevents::clickThroughPeer (*tree, rows(), juce::ModifierKeys::rightButtonModifier, rowPoint (1, 100));
    runMessageLoopFor (300);
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_EQ (menuWindow(), nullptr);
    EXPECT_TRUE (selected.isEmpty());

    windowevents::clickThroughPeer (*tree, rows(), juce::ModifierKeys::rightButtonModifier, rowPoint (2, 100));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return menuWindow() != nullptr; }, 20000));
    EXPECT_TRUE (selected.isEmpty());

    // The menu ignores a click in its first moments (the release of the right button).
    runMessageLoopFor (400);
    auto* menu = menuWindow();
    ASSERT_NE (menu, nullptr);
    const juce::Point<int> item (menu->getWidth() / 2, 12);
    windowevents::pressThroughPeer (*menu, *menu, {}, item);
    runMessageLoopFor (100);
    windowevents::releaseThroughPeer (*menu, *menu, item);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! unsynced.isEmpty(); }, 20000));
    EXPECT_EQ (unsynced, juce::StringArray ({ "House" }));
    EXPECT_TRUE (selected.isEmpty());
}
