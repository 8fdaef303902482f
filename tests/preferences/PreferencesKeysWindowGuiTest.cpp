// The preferences window and the keyboard, as a user meets them: keys typed
// into the dialog's own window from outside the process, clicks through its
// peer. Tab and Shift+Tab reach its buttons and Space or Return press the
// focused one, a click presses nothing a later key could press again, and a
// language chosen in the open window reaches the texts set once (its title,
// the version chooser's placeholder).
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
    struct PreferencesKeys : public MainWindowFixture
    {
        SettingsModalComponent* prefs = nullptr;

        void SetUp() override
        {
            ASSERT_NO_FATAL_FAILURE (openMainWindow ("es"));

            clickThroughPeer (*window, testAccess (testAccess (*main).topBar).settingsButton, {});
            ASSERT_TRUE (runMessageLoopUntil ([this] { return dialog() != nullptr && dialog()->isShowing(); }, 20000));
            ASSERT_TRUE (waitUntilShowing (*dialog()));
            prefs = dynamic_cast<SettingsModalComponent*> (dialog()->getContentComponent());
            ASSERT_NE (prefs, nullptr);
            ASSERT_TRUE (xdotoolUntil ({ "windowfocus", "--sync", windowId (*dialog()) },
                                       [this] { return dialog()->getPeer()->isFocused(); }));
        }

        void TearDown() override
        {
            if (auto* d = dialog())
            {
                d->closeButtonPressed();
                runMessageLoopUntil ([this] { return dialog() == nullptr; }, 2000);
            }
            window.reset();
            forgetSettings();
        }

        juce::DialogWindow* dialog() { return testAccess (*main).settingsWindow.getComponent(); }

        // Keys typed into the dialog's window, as a user types them; true
        // when their effect showed. A key that closes the dialog makes
        // xdotool fail on the key's release: the effect is the judge.
        bool press (const juce::String& keys, const std::function<bool()>& done)
        {
            const auto id = windowId (*dialog());
            auto args = juce::StringArray { "windowfocus", "--sync", id, "key", "--window", id };
            args.addTokens (keys, " ", {});
            return xdotoolUntil (args, done);
        }

        static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

        juce::String nameOfFocused()
        {
            auto* f = focused();
            return f == nullptr ? juce::String ("nothing") : f->getName() + " (" + typeid (*f).name() + ")";
        }

        // Tab pressed until the component has the keys; false when a round
        // through the window did not reach it.
        bool tabTo (juce::Component& target, const char* key = "Tab")
        {
            for (int i = 0; i < 80 && ! target.hasKeyboardFocus (false); ++i)
            {
                auto* before = focused();
                if (! press (key, [&] { return focused() != before; }))
                    return false;
            }
            return target.hasKeyboardFocus (false);
        }
    };
}

// The window takes the keys when it opens, and Tab goes from the tab row on
// through the shown page to the footer; Shift+Tab goes back. Space and
// Return press the focused button, and only that one.
TEST_F (PreferencesKeys, TabAndShiftTabReachTheButtonsAndSpaceOrReturnPressesTheFocusedOne)
{
    auto window = testAccess (*prefs);
    auto& tabs = window.tabButtons;
    ASSERT_TRUE (runMessageLoopUntil ([this] { return prefs->hasKeyboardFocus (true); }, 20000)) << nameOfFocused();
    EXPECT_FALSE (tabs[0]->hasKeyboardFocus (false)) << "a stray Return at opening would press the first tab";

    // Tab: the tabs one after the other, from the first.
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_TRUE (press ("Tab", [&] { return tabs[(size_t) i]->hasKeyboardFocus (false); })) << nameOfFocused();
    }
    // Space presses the Shortcuts tab that has the keys.
    EXPECT_TRUE (press ("space", [&] { return prefs->getCurrentTab() == SettingsModalComponent::shortcutsTab; }));
    EXPECT_TRUE (tabs[SettingsModalComponent::shortcutsTab]->hasKeyboardFocus (false));

    // Shift+Tab twice: back to Sound; Return shows it.
    EXPECT_TRUE (press ("shift+Tab", [&] { return tabs[SettingsModalComponent::midiTab]->hasKeyboardFocus (false); }));
    EXPECT_TRUE (press ("shift+Tab", [&] { return tabs[SettingsModalComponent::soundTab]->hasKeyboardFocus (false); }));
    EXPECT_TRUE (press ("Return", [&] { return prefs->getCurrentTab() == SettingsModalComponent::soundTab; }));

    // On into the page: its toggle, switched by Space and by Return.
    auto& limiter = testAccess (window.page<SoundTab> (SettingsModalComponent::soundTab)).limiterToggle;
    const bool was = limiter.getToggleState();
    ASSERT_TRUE (tabTo (limiter)) << nameOfFocused();
    EXPECT_TRUE (press ("space", [&] { return limiter.getToggleState() != was; }));
    EXPECT_TRUE (press ("Return", [&] { return limiter.getToggleState() == was; }));

    // Shift+Tab from the first tab leads round to the footer's Apply, Undo
    // before it (the window itself, which shows nothing, is no stop).
    ASSERT_TRUE (tabTo (*tabs[0], "shift+Tab")) << nameOfFocused();
    EXPECT_TRUE (press ("shift+Tab", [&] { return window.applyButton.hasKeyboardFocus (false); })) << nameOfFocused();
    EXPECT_TRUE (press ("shift+Tab", [&] { return window.undoButton.hasKeyboardFocus (false); })) << nameOfFocused();
    // Return on Undo closes the window.
    EXPECT_TRUE (press ("Return", [&] { return dialog() == nullptr; }));
}

// A click on a tab, a toggle or a page's button leaves the keys where they
// were: a later Space or Return presses none of them.
TEST_F (PreferencesKeys, AClickedButtonIsNotPressedAgainByALaterKey)
{
    auto window = testAccess (*prefs);
    auto& soundTab = *window.tabButtons[SettingsModalComponent::soundTab];
    clickThroughPeer (*dialog(), soundTab, {});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return prefs->getCurrentTab() == SettingsModalComponent::soundTab; }, 20000));
    EXPECT_FALSE (soundTab.hasKeyboardFocus (false));

    auto& limiter = testAccess (window.page<SoundTab> (SettingsModalComponent::soundTab)).limiterToggle;
    const bool was = limiter.getToggleState();
    clickThroughPeer (*dialog(), limiter, {});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return limiter.getToggleState() != was; }, 20000));
    EXPECT_FALSE (limiter.hasKeyboardFocus (false));

    // Each key is followed by a Tab that moves the keys on to the first
    // tab, which shows that the key before it arrived.
    for (auto* key : { "space", "Return" })
    {
        SCOPED_TRACE (key);
        EXPECT_TRUE (prefs->hasKeyboardFocus (false)) << nameOfFocused();
        auto& first = *window.tabButtons[0];
        EXPECT_TRUE (press (juce::String (key) + " Tab", [&] { return first.hasKeyboardFocus (false); })) << nameOfFocused();
        runMessageLoopFor (50);
        EXPECT_NE (limiter.getToggleState(), was) << key << " switched the clicked toggle back";
        EXPECT_EQ (prefs->getCurrentTab(), SettingsModalComponent::soundTab);
        EXPECT_NE (dialog(), nullptr);
        prefs->grabKeyboardFocus();   // where the keys were at the clicks
    }
}

// The language chosen in the open window reaches its title and the version
// chooser's placeholder, which are set once when the window opens.
TEST_F (PreferencesKeys, TheTitleAndTheVersionPlaceholderFollowTheLanguageChosenInTheOpenWindow)
{
    struct Case
    {
        int languageItem;
        const char *title, *versions;
    };
    const Case cases[] = {
        { 3, "Dravik Preferences", "Check available versions..." },
        { 4, "Prefer\xc3\xaancias do Dravik", "Buscar vers\xc3\xb5" "es dispon\xc3\xadveis..." },
        { 2, "Preferencias de Dravik", "Buscar versiones disponibles..." },
    };

    auto window = testAccess (*prefs);
    auto general = testAccess (window.page<GeneralTab> (SettingsModalComponent::generalTab));
    VersionTab* version = nullptr;
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        if (auto* v = dynamic_cast<VersionTab*> (&c))
            version = v;
        for (auto* child : c.getChildren())
            find (*child);
    };
    find (window.page (SettingsModalComponent::versionTab));
    ASSERT_NE (version, nullptr);
    auto& combo = testAccess (*version).releaseCombo;

    ASSERT_EQ (dialog()->getName(), "Preferencias de Dravik");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.languageItem);
        general.languageBox.grabKeyboardFocus();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return general.languageBox.hasKeyboardFocus (false); }, 20000)) << nameOfFocused();
        for (int guard = 0; guard < 10 && general.languageBox.getSelectedId() != c.languageItem; ++guard)
        {
            // Through the peer, as the other preferences tests choose (the
            // subject here is the texts, not the keys' way in).
            const int before = general.languageBox.getSelectedId();
            dialog()->getPeer()->handleKeyPress (juce::KeyPress (before < c.languageItem ? juce::KeyPress::downKey : juce::KeyPress::upKey));
            ASSERT_TRUE (runMessageLoopUntil ([&] { return general.languageBox.getSelectedId() != before; }, 20000));
        }
        ASSERT_EQ (general.languageBox.getSelectedId(), c.languageItem);

        // The box reports its choice at the next turn of the message loop.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return LanguageManager::getInstance().getLanguage() == c.languageItem - 2; }, 20000));
        EXPECT_EQ (dialog()->getName(), juce::String::fromUTF8 (c.title));
        EXPECT_EQ (combo.getTextWhenNothingSelected(), juce::String::fromUTF8 (c.versions));
    }
}
