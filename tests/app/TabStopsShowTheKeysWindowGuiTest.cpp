// Every control Tab stops at shows that it has the keys: in the main window
// and on every tab of the preferences, each stop's picture differs with and
// without the keys, and a stop in a page or list that scrolls is scrolled
// into view. Tab is typed into the real windows from outside the process.
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "support/MainWindowFixture.h"
#include "support/MessageLoop.h"
#include "support/PreferencesTestAccess.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

using namespace windowevents;

namespace
{
    juce::String nameOf (juce::Component* c)
    {
        if (c == nullptr)
            return "nothing";
        juce::String path;
        for (auto* p = c; p != nullptr; p = p->getParentComponent())
            path = (p->getName().isNotEmpty() ? p->getName() : juce::String (typeid (*p).name())) + "/" + path;
        return path;
    }

    bool samePicture (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    // The part of the component that the window shows: its bounds clipped by
    // every parent up to the window.
    juce::Rectangle<int> shownPart (juce::Component& c)
    {
        auto area = c.getLocalBounds();
        for (auto* comp = &c; comp != nullptr && ! area.isEmpty(); comp = comp->getParentComponent())
        {
            area = area.getIntersection (comp->getLocalBounds());
            if (auto* parent = comp->getParentComponent())
                area = parent->getLocalArea (comp, area);
        }
        return area;
    }

    // A stop as the user meets it: a list's rows are recycled as it
    // scrolls, so a control in a row is told by its list, row and place.
    juce::String stopKey (juce::Component& c)
    {
        if (auto* list = c.findParentComponentOfClass<juce::ListBox>())
        {
            auto* rows = list->getViewport()->getViewedComponent();
            for (auto* comp = &c; comp != nullptr && comp != list; comp = comp->getParentComponent())
                if (comp->getParentComponent() == rows)
                    return juce::String::toHexString ((juce::pointer_sized_int) list) + " row "
                           + juce::String (list->getRowNumberOfComponent (comp)) + " "
                           + juce::String (comp->getIndexOfChildComponent (&c)) + " " + c.getName();
        }
        return juce::String::toHexString ((juce::pointer_sized_int) &c);
    }

    // The program's focus listeners hear of a change at a later turn of the
    // message loop: this one tells when that turn has come.
    struct FocusHeard : public juce::FocusChangeListener
    {
        FocusHeard()  { juce::Desktop::getInstance().addFocusChangeListener (this); }
        ~FocusHeard() override { juce::Desktop::getInstance().removeFocusChangeListener (this); }
        void globalFocusChanged (juce::Component* c) override { last = c; }
        juce::Component* last = nullptr;
    };

    struct TabStopsShowTheKeys : public MainWindowFixture
    {
        FocusHeard heard;


        void SetUp() override
        {
            ASSERT_NO_FATAL_FAILURE (openMainWindow());
            // The pointer stays away from the controls: no hover between pictures.
            xdotool ({ "mousemove", "--sync", "0", "0" });
        }

        void TearDown() override
        {
            if (main != nullptr)
                main->closeSettings();
            closeMainWindow();
            forgetSettings();
        }

        static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

        // Tab typed into a window; true once the keys moved.
        static bool tab (juce::Component& top)
        {
            auto* was = focused();
            const auto id = windowId (top);
            xdotool ({ "windowfocus", "--sync", id, "key", "--window", id, "Tab" });
            return runMessageLoopUntil ([&] { return focused() != was && focused() != nullptr; }, 20000);
        }

        // One round of Tab from where the keys are to where it started
        // again; each stop is judged: in view, and its picture differs
        // without the keys (which go to the window's content meanwhile).
        // Returns the stops.
        juce::Array<juce::Component*> walkRound (juce::Component& top, juce::Component& content)
        {
            juce::Array<juce::Component*> stops;
            juce::StringArray keys;
            for (int i = 0; i < 600; ++i)
            {
                if (! tab (top))
                {
                    ADD_FAILURE() << "Tab moved nothing from " << nameOf (focused());
                    break;
                }
                auto* stop = focused();
                if (keys.contains (stopKey (*stop)))
                    break;
                keys.add (stopKey (*stop));
                stops.addIfNotAlreadyThere (stop);
                SCOPED_TRACE (nameOf (stop));
                EXPECT_NE (stop, &content) << "a stop on the bare window";

                // In view: as much of it as its area allows.
                runMessageLoopUntil ([&] { return heard.last == stop; }, 5000);
                const auto shown = shownPart (*stop);
                EXPECT_GE (shown.getHeight(), juce::jmin (stop->getHeight(), 12)) << "not scrolled into view";
                EXPECT_GE (shown.getWidth(), juce::jmin (stop->getWidth(), 12)) << "not scrolled into view";

                // Its picture with the keys, then without them (they go to
                // the window's content), until it changes or a bound passes.
                const auto with = stop->createComponentSnapshot (stop->getLocalBounds(), true, 1.0f);
                content.grabKeyboardFocus();
                EXPECT_TRUE (runMessageLoopUntil ([&]
                {
                    return ! samePicture (with, stop->createComponentSnapshot (stop->getLocalBounds(), true, 1.0f));
                }, 3000)) << "shows nothing with the keys";
                stop->grabKeyboardFocus();
                runMessageLoopUntil ([&] { return stop->hasKeyboardFocus (false); }, 5000);
            }
            return stops;
        }
    };
}

TEST_F (TabStopsShowTheKeys, EveryStopOfTheMainWindow)
{
    ASSERT_TRUE (activate (*window));
    main->grabKeyboardFocus();
    const auto stops = walkRound (*window, *main);
    EXPECT_GT (stops.size(), 20);
}

TEST_F (TabStopsShowTheKeys, EveryStopOfEachPreferencesTab)
{
    clickThroughPeer (*window, testAccess (testAccess (*main).topBar).settingsButton, {});
    SettingsModalComponent* prefs = nullptr;
    ASSERT_NO_FATAL_FAILURE (waitForPreferences (prefs));

    auto window = testAccess (*prefs);
    for (int tab = 0; tab < SettingsModalComponent::numTabs; ++tab)
    {
        SCOPED_TRACE ("tab " + juce::String (tab));
        prefs->selectTab (tab);
        runMessageLoopFor (50);
        prefs->grabKeyboardFocus();
        const auto stops = walkRound (*preferencesWindow(), *prefs);
        // The tabs, the footer's two buttons, and the page's own.
        EXPECT_GE (stops.size(), SettingsModalComponent::numTabs + 2);
        EXPECT_TRUE (stops.contains (&window.undoButton));
        EXPECT_TRUE (stops.contains (&window.applyButton));
    }
}
