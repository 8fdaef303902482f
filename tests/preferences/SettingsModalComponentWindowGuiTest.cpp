// The preferences window as a user meets it: opened from the main window's
// gear button, edited with clicks and keys through the dialog's own window
// peer, and judged by what reaches "settings.json" and the running program.
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/DownloadsFolder.h"
#include "common/SettingsFile.h"
#include "common/WaveformColours.h"
#include "support/DeckFixtures.h"
#include "support/MessageLoop.h"
#include "support/PreferencesTestAccess.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

#include <thread>

using namespace windowevents;

namespace
{
    struct PreferencesWindow : public ::testing::Test
    {
        std::unique_ptr<DravikApplication::MainWindow> window;
        MainComponent* main = nullptr;

        void SetUp() override
        {
            getSettingsFile().replaceWithText ("{\"language\": \"es\", \"onboardingDone\": true, \"keepMe\": 7}");
            LanguageManager::getInstance().loadFromSettings();
            getWaveformColours() = readWaveformColours();
            window = std::make_unique<DravikApplication::MainWindow> ("Dravik");
            main = dynamic_cast<MainComponent*> (window->getContentComponent());
            ASSERT_NE (main, nullptr);
            ASSERT_TRUE (waitUntilShowing (*window));
        }

        void TearDown() override
        {
            if (auto* dialog = dialogWindow())
            {
                dialog->closeButtonPressed();
                runMessageLoopUntil ([this] { return dialogWindow() == nullptr; }, 2000);
            }
            window.reset();
            getSettingsFile().deleteFile();
            LanguageManager::getInstance().loadFromSettings();
            getWaveformColours() = WaveformColours();
        }

        juce::DialogWindow* dialogWindow() { return testAccess (*main).settingsWindow.getComponent(); }

        SettingsModalComponent& openFromGearButton()
        {
            // A press that reaches a window still settling after it was shown
            // can be dropped on a loaded machine: it is made again only while
            // it had no effect.
            for (int attempt = 0; attempt < 4 && dialogWindow() == nullptr; ++attempt)
            {
                clickThroughPeer (*window, testAccess (testAccess (*main).topBar).settingsButton, {});
                runMessageLoopUntil ([this] { return dialogWindow() != nullptr; }, 1500);
            }
            EXPECT_TRUE (runMessageLoopUntil ([this] { return dialogWindow() != nullptr && dialogWindow()->isShowing(); }, 5000));
            auto* dialog = dialogWindow();
            if (dialog == nullptr)
                throw std::runtime_error ("the preferences window did not open; modal components: "
                                          + std::to_string (juce::ModalComponentManager::getInstance()->getNumModalComponents()));
            EXPECT_TRUE (waitUntilShowing (*dialog));
            return *dynamic_cast<SettingsModalComponent*> (dialog->getContentComponent());
        }

        // Clicks a tab button (again, only while the click had no effect).
        void showTab (SettingsModalComponent& prefs, int tab)
        {
            for (int attempt = 0; attempt < 4 && prefs.getCurrentTab() != tab; ++attempt)
            {
                click (*testAccess (prefs).tabButtons[(size_t) tab]);
                runMessageLoopUntil ([&] { return prefs.getCurrentTab() == tab; }, 500);
            }
            ASSERT_EQ (prefs.getCurrentTab(), tab);
        }

        void click (juce::Component& child)
        {
            clickThroughPeer (*dialogWindow(), child, {});
            runMessageLoopFor (30);
        }

        // A click whose effect can be seen: made again (up to three more
        // times) only while it had none, since a press that reaches a window
        // still settling can be dropped on a loaded machine.
        void clickUntil (juce::Component& child, const std::function<bool()>& done)
        {
            for (int attempt = 0; attempt < 4 && ! done(); ++attempt)
            {
                clickThroughPeer (*dialogWindow(), child, {});
                runMessageLoopUntil (done, 800);
            }
        }

        // Steps a focused combo box to an item with the arrow keys, as a
        // user does; its handler runs as it does then.
        void chooseWithKeys (juce::ComboBox& combo, int itemId)
        {
            combo.grabKeyboardFocus();
            auto* peer = dialogWindow()->getPeer();
            for (int guard = 0; guard < 10 && combo.getSelectedId() != itemId; ++guard)
            {
                peer->handleKeyPress (juce::KeyPress (combo.getSelectedId() < itemId ? juce::KeyPress::downKey : juce::KeyPress::upKey));
                runMessageLoopFor (30);
            }
            runMessageLoopFor (50);
        }

        static juce::var stored (const char* key) { return SettingsFile::read (key); }

        // Pixels of the default high colour and of the light grey of "Mono Silver".
        struct Counts { int cyan = 0, grey = 0; };
        static Counts countColours (juce::Component& view)
        {
            const auto image = view.createComponentSnapshot (view.getLocalBounds());
            Counts counts;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    const auto p = image.getPixelAt (x, y);
                    if (p.getRed() < 40 && p.getGreen() > 190 && p.getBlue() > 215)
                        ++counts.cyan;
                    if (p.getRed() > 200 && std::abs (p.getRed() - p.getGreen()) < 8 && std::abs (p.getRed() - p.getBlue()) < 8)
                        ++counts.grey;
                }
            return counts;
        }
    };
} // namespace

TEST_F (PreferencesWindow, GeneralTabSettingsReachTheFileAndTheRunningProgram)
{
    auto& prefs = openFromGearButton();
    EXPECT_EQ (prefs.getCurrentTab(), SettingsModalComponent::generalTab);
    auto window = testAccess (prefs);
    auto general = testAccess (window.page<GeneralTab> (SettingsModalComponent::generalTab));
    auto& engine = testAccess (*main).engine;

    // Language: stored by its owner, and the open window and the main window relabel at once.
    EXPECT_EQ (window.tabButtons[1]->getText(), "Dispositivos");
    chooseWithKeys (general.languageBox, 3);
    EXPECT_EQ (stored ("language").toString(), "en");
    EXPECT_EQ (window.tabButtons[1]->getText(), "Devices");
    EXPECT_EQ (general.languageTitle.getText(), "Interface Language");
    EXPECT_EQ (testAccess (testAccess (*main).topBar).settingsButton.getTooltip(), "Preferences");
    EXPECT_EQ (general.languageBox.getSelectedId(), 3) << "the relabelled box keeps its choice";

    // Pitch range and jog mode: live on both decks (the deck faders follow), not stored.
    chooseWithKeys (general.pitchRangeBox, 3);
    EXPECT_EQ (engine.deck1.pitchRangePercent.load(), 50.0f);
    EXPECT_EQ (engine.deck2.pitchRangePercent.load(), 50.0f);
    auto& fader = testAccess (testAccess (*main).deckA).pitchSlider;
    EXPECT_TRUE (runMessageLoopUntil ([&] { return std::abs (fader.getMaximum() - 50.0) < 0.01; }, 3000))
        << "deck A's pitch fader spans " << fader.getMaximum();
    chooseWithKeys (general.jogModeBox, 2);
    EXPECT_EQ (engine.deck1.jogMode.load(), 1);
    EXPECT_EQ (engine.deck2.jogMode.load(), 1);
    EXPECT_TRUE (stored ("pitchRange").isVoid());

    // Saving downloads enables the downloads row at once; Default stores the default folder.
    EXPECT_FALSE (general.downloadsRow.reset.isEnabled());
    clickUntil (general.saveDownloadsToggle, [&] { return general.saveDownloadsToggle.getToggleState(); });
    EXPECT_TRUE (static_cast<bool> (stored ("saveDownloadedTracks")));
    EXPECT_TRUE (general.downloadsRow.reset.isEnabled());
    clickUntil (general.downloadsRow.reset, [&] { return ! stored ("downloadsFolder").isVoid(); });
    EXPECT_EQ (stored ("downloadsFolder").toString(), DownloadsFolder::getDefault().getFullPathName());
    EXPECT_EQ (general.downloadsFolderEditor.getText(), DownloadsFolder::getDefault().getFullPathName());

    // Recording Default removes the stored folder.
    SettingsFile::write ("recordingDirectory", juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName());
    clickUntil (general.recordingRow.reset, [&] { return stored ("recordingDirectory").isVoid(); });
    EXPECT_TRUE (stored ("recordingDirectory").isVoid());
    EXPECT_EQ (general.recordingFolderEditor.getText(), AudioEngine::getDefaultRecordingDirectory().getFullPathName());

    // Autoplay waits for Apply, which then closes the window.
    ASSERT_TRUE (general.autoplayToggle.getToggleState());
    clickUntil (general.autoplayToggle, [&] { return ! general.autoplayToggle.getToggleState(); });
    EXPECT_TRUE (stored ("youtubeAutoplay").isVoid()) << "stored before Apply";
    clickUntil (window.applyButton, [&] { return dialogWindow() == nullptr || ! stored ("youtubeAutoplay").isVoid(); });
    EXPECT_FALSE (static_cast<bool> (stored ("youtubeAutoplay")));
    EXPECT_TRUE (runMessageLoopUntil ([this] { return dialogWindow() == nullptr; }, 3000)) << "Apply closes the window";
    EXPECT_EQ (static_cast<int> (stored ("keepMe")), 7) << "other keys survive every write";
}

TEST_F (PreferencesWindow, UndoClosesAndKeepsWhatTookEffect)
{
    auto& prefs = openFromGearButton();
    auto window = testAccess (prefs);
    auto general = testAccess (window.page<GeneralTab> (SettingsModalComponent::generalTab));
    chooseWithKeys (general.languageBox, 4);
    clickUntil (general.autoplayToggle, [&] { return ! general.autoplayToggle.getToggleState(); });
    clickUntil (window.undoButton, [&] { return dialogWindow() == nullptr; });
    EXPECT_TRUE (runMessageLoopUntil ([this] { return dialogWindow() == nullptr; }, 3000));
    EXPECT_EQ (stored ("language").toString(), "pt");
    EXPECT_EQ (LanguageManager::getInstance().getLanguage(), 2);
    EXPECT_TRUE (stored ("youtubeAutoplay").isVoid()) << "Undo drops what waits for Apply";
}

TEST_F (PreferencesWindow, AskingForATabSwitchesTheOpenWindow)
{
    auto& prefs = openFromGearButton();
    auto* first = dialogWindow();
    main->openSettings (SettingsModalComponent::versionTab);
    runMessageLoopFor (50);
    EXPECT_EQ (dialogWindow(), first) << "no second window";
    EXPECT_EQ (prefs.getCurrentTab(), SettingsModalComponent::versionTab);

    // The tab buttons switch the shown page and scroll back to the top.
    auto window = testAccess (prefs);
    showTab (prefs, SettingsModalComponent::midiTab);
    EXPECT_EQ (prefs.getCurrentTab(), SettingsModalComponent::midiTab);
    EXPECT_TRUE (window.page (SettingsModalComponent::midiTab).isVisible());
    EXPECT_FALSE (window.page (SettingsModalComponent::versionTab).isVisible());
    EXPECT_TRUE (window.viewport.canScrollVertically()) << "the mapping table makes the MIDI tab taller than the window";
    window.viewport.setViewPosition (0, 200);
    showTab (prefs, SettingsModalComponent::soundTab);
    EXPECT_EQ (window.viewport.getViewPositionY(), 0);
}

TEST_F (PreferencesWindow, SoundTabMovesTheHeadphoneMixLive)
{
    auto& prefs = openFromGearButton();
    auto window = testAccess (prefs);
    showTab (prefs, SettingsModalComponent::soundTab);
    auto sound = testAccess (window.page<SoundTab> (SettingsModalComponent::soundTab));
    auto& mixer = testAccess (*main).engine.mixer;

    struct Case { juce::Slider* slider; std::atomic<float>* value; double expected; };
    for (auto c : { Case { &sound.headphoneMixSlider, &mixer.cueMix, 0.75 }, Case { &sound.headphoneVolumeSlider, &mixer.phonesVolume, 1.125 } })
    {
        auto& s = *c.slider;
        const auto at = juce::Point<int> ((int) (s.getPositionOfValue (c.expected)), s.getHeight() / 2);
        pressThroughPeer (*dialogWindow(), s, juce::ModifierKeys::leftButtonModifier, at);
        releaseThroughPeer (*dialogWindow(), s, at);
        runMessageLoopFor (30);
        EXPECT_NEAR (c.value->load(), c.expected, 0.03);
    }

    // Output routing on the Devices tab: live, not stored.
    showTab (prefs, SettingsModalComponent::devicesTab);
    auto devices = testAccess (window.page<DevicesTab> (SettingsModalComponent::devicesTab));
    chooseWithKeys (devices.masterOutputBox, 2);
    chooseWithKeys (devices.headphonesOutputBox, 2);
    EXPECT_EQ (testAccess (*main).engine.masterOutputPair.load(), 1);
    EXPECT_EQ (testAccess (*main).engine.cueOutputPair.load(), 0);
}

TEST_F (PreferencesWindow, APresetRedrawsTheWaveformsAndIsStored)
{
    auto& deckView = testAccess (*main).deckA;
    ASSERT_TRUE (deckView.loadFile (deckfixtures::makeTrack()));
    auto& deck = testAccess (*main).engine.deck1;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return deck.loaded.load() && ! deck.loading.load(); }, 20000));

    auto& prefs = openFromGearButton();
    auto window = testAccess (prefs);
    showTab (prefs, SettingsModalComponent::designTab);
    auto design = testAccess (window.page<DesignTab> (SettingsModalComponent::designTab));
    EXPECT_EQ (design.swatchButtons[0].getText(), "#E63946");
    EXPECT_EQ (design.swatchButtons[1].getText(), "#FF9F1C");
    EXPECT_EQ (design.swatchButtons[2].getText(), "#00E5FF");

    auto& overview = testAccess (deckView).overview;
    const auto before = countColours (overview);
    ASSERT_GT (before.cyan, 200) << "the default colours are drawn first";
    RepaintProbe probe;
    probe.cover (deckView, overview.getBoundsInParent());
    ASSERT_TRUE (settle (probe));

    clickUntil (design.presetButtons[2], [&] { return ! stored ("waveLow").isVoid(); });   // "Mono Silver"
    EXPECT_EQ (static_cast<int> (stored ("waveLow")), (int) 0xFF555555);
    EXPECT_EQ (static_cast<int> (stored ("waveMid")), (int) 0xFF999999);
    EXPECT_EQ (static_cast<int> (stored ("waveHigh")), (int) 0xFFEEEEEE);
    EXPECT_EQ (static_cast<int> (stored ("keepMe")), 7);
    EXPECT_EQ (design.swatchButtons[0].getText(), "#555555");
    EXPECT_TRUE (runMessageLoopUntil ([&] { return probe.paints > 0; }, 1000)) << "the overview is redrawn at once";

    // The overview now draws in the scheme's greys, no longer in the default
    // cyan of the high band (drawn over the other two).
    probe.setVisible (false);
    const auto after = countColours (overview);
    EXPECT_GT (after.grey, 200);
    EXPECT_LT (after.cyan * 10, before.cyan) << "cyan before " << before.cyan << ", after " << after.cyan;
}

TEST_F (PreferencesWindow, AColourChosenInTheChooserIsStoredWithItsAlpha)
{
    auto& prefs = openFromGearButton();
    auto window = testAccess (prefs);
    showTab (prefs, SettingsModalComponent::designTab);
    auto design = testAccess (window.page<DesignTab> (SettingsModalComponent::designTab));
    runMessageLoopFor (300);
    clickThroughPeer (*dialogWindow(), design.swatchButtons[1], {});
    if (design.colourSelector == nullptr)
    {
        // A click right after the page appeared may be taken for the second
        // of a double click on the tab: it counts only once it had an effect.
        runMessageLoopFor (500);
        clickThroughPeer (*dialogWindow(), design.swatchButtons[1], {});
    }
    ASSERT_TRUE (runMessageLoopUntil ([&] { return design.colourSelector != nullptr; }, 3000)) << "the chooser opens; modal "
        << juce::ModalComponentManager::getInstance()->getNumModalComponents() << " blocked " << design.swatchButtons[1].isCurrentlyBlockedByAnotherModalComponent()
        << " showing " << design.swatchButtons[1].isShowing() << " tab " << prefs.getCurrentTab();
    EXPECT_EQ (design.editingBand, 1);
    auto* selector = dynamic_cast<juce::ColourSelector*> (design.colourSelector.get());
    ASSERT_NE (selector, nullptr);

    // The chooser's colour text, edited as a user does: a click opens its
    // editor, the new ARGB digits are typed, Return takes them.
    std::function<juce::Component* (juce::Component&, bool)> find = [&] (juce::Component& c, bool editor) -> juce::Component*
    {
        for (auto* child : c.getChildren())
        {
            if (editor ? dynamic_cast<juce::TextEditor*> (child) != nullptr : dynamic_cast<juce::Label*> (child) != nullptr)
                return child;
            if (auto* inner = find (*child, editor))
                return inner;
        }
        return nullptr;
    };
    auto* colourText = find (*selector, false);
    ASSERT_NE (colourText, nullptr);
    auto* chooserWindow = selector->getTopLevelComponent();
    ASSERT_TRUE (waitUntilShowing (*chooserWindow));
    clickThroughPeer (*chooserWindow, *colourText, {});
    runMessageLoopFor (50);
    auto* hex = dynamic_cast<juce::TextEditor*> (find (*selector, true));
    ASSERT_NE (hex, nullptr) << "a click opens the colour text for editing";
    hex->selectAll();
    for (auto ch : juce::String ("0A112233"))
        chooserWindow->getPeer()->handleKeyPress (juce::KeyPress (0, {}, ch));
    chooserWindow->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return getWaveformColours().mid.getARGB() == 0x0A112233u; }, 2000))
        << "mid is " << getWaveformColours().mid.toDisplayString (true);
    EXPECT_EQ (static_cast<int> (stored ("waveMid")), (int) 0x0A112233);
    EXPECT_EQ (design.swatchButtons[1].getText(), "#112233") << "six digits, also below alpha 16";
    delete chooserWindow;
    runMessageLoopFor (30);
    EXPECT_EQ (design.colourSelector, nullptr);
}

TEST_F (PreferencesWindow, MidiTabHostsTheMonitorAndTheMappingTable)
{
    auto& prefs = openFromGearButton();
    auto window = testAccess (prefs);
    showTab (prefs, SettingsModalComponent::midiTab);
    auto midiTab = testAccess (window.page<MidiTab> (SettingsModalComponent::midiTab));
    EXPECT_EQ (midiTab.midiDevicesHeader.getText(), "DISPOSITIVOS CONECTADOS (0)");
    ASSERT_NE (midiTab.mappingTable, nullptr);
    EXPECT_TRUE (midiTab.mappingTable->isShowing());

    // A controller message arrives on the MIDI thread and shows in the monitor.
    const auto waiting = midiTab.midiMonitorLabel.getText();
    auto& manager = testAccess (*main).midiManager;
    std::thread midiThread ([&manager] { manager.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (2, 19, 64)); });
    midiThread.join();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return midiTab.midiMonitorLabel.getText() != waiting; }, 2000));

    // A language change puts the waiting text back, in the new language.
    LanguageManager::getInstance().setLanguagePreference (2);
    EXPECT_EQ (midiTab.midiMonitorLabel.getText(), "Waiting for fader, jog or pad movement...");

    // Scan Ports asks the manager again (no controller here: still none).
    click (midiTab.scanButton);
    EXPECT_EQ (midiTab.midiDevicesHeader.getText(), "DISPOSITIVOS CONECTADOS (0)");

    // Closing the window hands the monitor back.
    clickUntil (window.undoButton, [&] { return dialogWindow() == nullptr; });
    ASSERT_TRUE (runMessageLoopUntil ([this] { return dialogWindow() == nullptr; }, 3000));
    EXPECT_FALSE (static_cast<bool> (manager.onMidiMonitor));
}
