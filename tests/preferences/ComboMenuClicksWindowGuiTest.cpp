// A combo box's menu as a user meets it on a busy machine: the pointer
// clicks the box, the menu shows, the pointer clicks an item. Every click
// picks its item, the menu stays open until then, and nothing under the
// menu (a toggle, another box) takes the click. As many busy loops as the
// machine has cores run beside it; the clicks are the display's own
// (xdotool), as a hand makes them.
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "support/MainWindowFixture.h"
#include "support/MessageLoop.h"
#include "support/PreferencesTestAccess.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"
#include "ui/KeysStayTraverser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace windowevents;

namespace
{
    // Busy loops on every core while it lives.
    class BusyLoops
    {
    public:
        BusyLoops()
        {
            const auto count = juce::jmax (1u, std::thread::hardware_concurrency());
            for (unsigned i = 0; i < count; ++i)
                threads.emplace_back ([this]
                {
                    volatile unsigned long spin = 0;
                    while (! stop.load (std::memory_order_relaxed))
                        spin = spin + 1;
                });
        }

        ~BusyLoops()
        {
            stop = true;
            for (auto& t : threads)
                t.join();
        }

    private:
        std::atomic<bool> stop { false };
        std::vector<std::thread> threads;
    };

    void collect (juce::Component& c, juce::Array<juce::ComboBox*>& boxes, juce::Array<juce::ToggleButton*>& toggles)
    {
        // The framework's device selector switches the audio device: not these clicks' subject.
        if (dynamic_cast<juce::AudioDeviceSelectorComponent*> (&c) != nullptr)
            return;
        if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
            boxes.add (box);
        if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&c))
            toggles.add (toggle);
        for (auto* child : c.getChildren())
            collect (*child, boxes, toggles);
    }

    juce::Component* openMenu()
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        return modal != nullptr && modal->getName() == "menu" && modal->isOnDesktop() ? modal : nullptr;
    }

    // A click of the display's pointer at a point of the screen, the button
    // held a moment as a hand holds it.
    void clickAt (juce::Point<int> screen)
    {
        xdotool ({ "mousemove", "--sync", juce::String (screen.x), juce::String (screen.y),
                   "mousedown", "1", "sleep", "0.08", "mouseup", "1" });
    }

    // Where a click opens the box's menu: its middle, or its arrow when its
    // text can be typed in (a click on the text edits it).
    juce::Point<int> opener (juce::ComboBox& box)
    {
        const auto area = box.getScreenBounds();
        return box.isTextEditable() ? juce::Point<int> (area.getRight() - area.getHeight() / 2, area.getCentreY())
                                    : area.getCentre();
    }

    struct ComboMenuClicks : public MainWindowFixture
    {

        void SetUp() override
        {
            ASSERT_NO_FATAL_FAILURE (openMainWindow());
        }

        void TearDown() override
        {
            if (auto* menu = openMenu())
                menu->exitModalState (0);
            if (main != nullptr)
                main->closeSettings();
            closeMainWindow();
            forgetSettings();
        }
    };
}

TEST_F (ComboMenuClicks, EveryClickOnAMenuItemPicksItOnABusyMachine)
{
    main->openSettings (0);
    SettingsModalComponent* prefs = nullptr;
    ASSERT_NO_FATAL_FAILURE (waitForPreferences (prefs));

    const BusyLoops busy;
    int picked = 0;
    for (int tab = 0; tab < SettingsModalComponent::numTabs; ++tab)
    {
        prefs->selectTab (tab);
        runMessageLoopFor (50);
        juce::Array<juce::ComboBox*> boxes;
        juce::Array<juce::ToggleButton*> toggles;
        collect (testAccess (*prefs).page (tab), boxes, toggles);

        for (auto* box : boxes)
        {
            if (! box->isShowing() || ! box->isEnabled() || box->getNumItems() < 2)
                continue;
            for (int item = 0; item < box->getNumItems(); ++item)
            {
                const int wanted = box->getItemId (item);
                if (wanted == box->getSelectedId() || ! box->isItemEnabled (wanted))
                    continue;
                SCOPED_TRACE ("tab " + juce::String (tab) + ", box " + box->getName() + " (" + box->getText()
                              + "), item " + box->getItemText (item));

                juce::Array<bool> ticks;
                for (auto* t : toggles)
                    ticks.add (t->getToggleState());

                // The box, in view, clicked at its centre; the menu shows.
                KeysStayTraverser::scrollIntoView (*box);
                runMessageLoopFor (30);
                clickAt (opener (*box));
                ASSERT_TRUE (runMessageLoopUntil ([&] { return openMenu() != nullptr && openMenu()->isShowing(); }, 20000))
                    << "no menu opened";
                auto* menu = openMenu();
                ASSERT_TRUE (waitUntilShowing (*menu, 20000));

                // Its items, top to bottom, one for each of the box's items.
                auto rows = menu->getChildren();
                std::sort (rows.begin(), rows.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
                ASSERT_EQ (rows.size(), box->getNumItems());
                auto* row = rows[item];
                const auto target = row->getScreenBounds();
                ASSERT_TRUE (menu->getScreenBounds().contains (target)) << "the item is scrolled out of its menu";

                // Still open a while later, when the pointer gets there, whatever the load.
                runMessageLoopUntil ([&] { return openMenu() != menu; }, 1500);
                runMessageLoopUntilPostedMessagesHandled();
                ASSERT_EQ (openMenu(), menu) << "the menu closed by itself after the click that opened it";
                clickAt (target.getCentre());
                EXPECT_TRUE (runMessageLoopUntil ([&] { return box->getSelectedId() == wanted && openMenu() == nullptr; }, 20000))
                    << "the click did not pick its item (selected " << box->getText() << ")";
                runMessageLoopUntilPostedMessagesHandled();
                ASSERT_NE (preferencesWindow(), nullptr) << "the preferences closed";
                for (int i = 0; i < toggles.size(); ++i)
                    EXPECT_EQ (toggles[i]->getToggleState(), ticks[i]) << "a click ticked " << toggles[i]->getButtonText();
                ++picked;
                if (openMenu() != nullptr)
                    openMenu()->exitModalState (0);
            }
        }
    }
    EXPECT_GE (picked, 10);
}
