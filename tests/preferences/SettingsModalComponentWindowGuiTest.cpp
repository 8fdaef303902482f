// The preferences window as a user meets it: opened from the main window's
// gear button, edited with clicks and keys through the dialog's own window
// peer, and judged by what reaches "settings.json" and the running program.
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/DownloadsFolder.h"
#include "common/SettingsFile.h"
#include "common/WaveformColours.h"
#include "midi/MidiMappingTableComponent.h"
#include "online/AIService.h"
#include "online/YouTubeService.h"
#include "platform/SecretProtector.h"
#include "support/ComponentSearch.h"
#include "support/DeckFixtures.h"
#include "support/MessageLoop.h"
#include "support/PreferencesTestAccess.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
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
            // A test that failed with a chooser or a box still open leaves
            // it to none of the next tests.
            for (int i = juce::Component::getNumCurrentlyModalComponents(); --i >= 0;)
                if (auto* modal = juce::Component::getCurrentlyModalComponent (i); modal != nullptr && modal != dialogWindow())
                    modal->exitModalState (0);
            runMessageLoopUntilPostedMessagesHandled();
            if (auto* dialog = dialogWindow())
            {
                dialog->closeButtonPressed();
                runMessageLoopUntil ([this] { return dialogWindow() == nullptr; }, 20000);
            }
            window.reset();
            getSettingsFile().deleteFile();
            LanguageManager::getInstance().loadFromSettings();
            getWaveformColours() = WaveformColours();
        }

        juce::DialogWindow* dialogWindow() { return testAccess (*main).settingsWindow.getComponent(); }

        SettingsModalComponent& openFromGearButton()
        {
            clickThroughPeer (*window, testAccess (testAccess (*main).topBar).settingsButton, {});
            EXPECT_TRUE (runMessageLoopUntil ([this] { return dialogWindow() != nullptr && dialogWindow()->isShowing(); }, 20000));
            auto* dialog = dialogWindow();
            if (dialog == nullptr)
                throw std::runtime_error ("the preferences window did not open; modal components: "
                                          + std::to_string (juce::ModalComponentManager::getInstance()->getNumModalComponents()));
            EXPECT_TRUE (waitUntilShowing (*dialog));
            return *dynamic_cast<SettingsModalComponent*> (dialog->getContentComponent());
        }

        // Clicks a tab button.
        void showTab (SettingsModalComponent& prefs, int tab)
        {
            click (*testAccess (prefs).tabButtons[(size_t) tab]);
            runMessageLoopUntil ([&] { return prefs.getCurrentTab() == tab; }, 20000);
            ASSERT_EQ (prefs.getCurrentTab(), tab);
        }

        void click (juce::Component& child)
        {
            clickThroughPeer (*dialogWindow(), child, {});
            runMessageLoopFor (30);
        }

        // A click, and the message loop run until its effect shows.
        void clickUntil (juce::Component& child, const std::function<bool()>& done)
        {
            clickThroughPeer (*dialogWindow(), child, {});
            runMessageLoopUntil (done, 20000);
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
        static juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

        // Gives a child the keyboard focus with a click, as a user does.
        void focus (juce::Component& child)
        {
            clickUntil (child, [&] { return child.hasKeyboardFocus (true); });
            ASSERT_TRUE (child.hasKeyboardFocus (true));
        }

        // Types into the focused control through the dialog's peer.
        void typeText (const juce::String& text)
        {
            auto* peer = dialogWindow()->getPeer();
            for (auto ch : text)
                peer->handleKeyPress (juce::KeyPress (0, {}, ch));
            runMessageLoopFor (30);
        }

        // Select-all and backspace in the focused editor.
        void eraseField()
        {
            auto* peer = dialogWindow()->getPeer();
            peer->handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
            peer->handleKeyPress (juce::KeyPress (juce::KeyPress::backspaceKey));
            runMessageLoopFor (30);
        }

        void closeWith (juce::Button& button)
        {
            clickUntil (button, [this] { return dialogWindow() == nullptr; });
            ASSERT_TRUE (runMessageLoopUntil ([this] { return dialogWindow() == nullptr; }, 20000));
        }

        static juce::Colour colourOf (juce::Label& label) { return label.findColour (juce::Label::textColourId); }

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
    EXPECT_TRUE (runMessageLoopUntil ([&] { return std::abs (fader.getMaximum() - 50.0) < 0.01; }, 20000))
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
    EXPECT_TRUE (runMessageLoopUntil ([this] { return dialogWindow() == nullptr; }, 20000)) << "Apply closes the window";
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
    EXPECT_TRUE (runMessageLoopUntil ([this] { return dialogWindow() == nullptr; }, 20000));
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
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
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
    EXPECT_TRUE (runMessageLoopUntil ([&] { return probe.paints > 0; }, 20000)) << "the overview is redrawn at once";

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
    ASSERT_TRUE (runMessageLoopUntil ([&] { return design.colourSelector != nullptr; }, 20000)) << "the chooser opens; modal "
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
    juce::TextEditor* hex = nullptr;
    runMessageLoopUntil ([&] { return (hex = dynamic_cast<juce::TextEditor*> (find (*selector, true))) != nullptr; }, 20000);
    ASSERT_NE (hex, nullptr) << "a click opens the colour text for editing";
    hex->selectAll();
    for (auto ch : juce::String ("0A112233"))
        chooserWindow->getPeer()->handleKeyPress (juce::KeyPress (0, {}, ch));
    chooserWindow->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return getWaveformColours().mid.getARGB() == 0x0A112233u; }, 20000))
        << "mid is " << getWaveformColours().mid.toDisplayString (true);
    EXPECT_EQ (static_cast<int> (stored ("waveMid")), (int) 0x0A112233);
    EXPECT_EQ (design.swatchButtons[1].getText(), "#112233") << "six digits, also below alpha 16";
    delete chooserWindow;
    runMessageLoopFor (30);
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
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
    ASSERT_TRUE (runMessageLoopUntil ([&] { return midiTab.midiMonitorLabel.getText() != waiting; }, 20000));

    // A language change puts the waiting text back, in the new language.
    LanguageManager::getInstance().setLanguagePreference (2);
    EXPECT_EQ (midiTab.midiMonitorLabel.getText(), "Waiting for fader, jog or pad movement...");

    // Scan Ports asks the manager again (no controller here: still none).
    click (midiTab.scanButton);
    EXPECT_EQ (midiTab.midiDevicesHeader.getText(), "DISPOSITIVOS CONECTADOS (0)");

    // Closing the window hands the monitor back.
    clickUntil (window.undoButton, [&] { return dialogWindow() == nullptr; });
    ASSERT_TRUE (runMessageLoopUntil ([this] { return dialogWindow() == nullptr; }, 20000));
    EXPECT_FALSE (static_cast<bool> (manager.onMidiMonitor));
}

TEST_F (PreferencesWindow, AIStatusFollowsTheKeyAndTheSwitchAsTheyAreEdited)
{
    AIService::setEnabled (true);
    auto& prefs = openFromGearButton();
    showTab (prefs, SettingsModalComponent::aiMatchTab);
    auto ai = testAccess (testAccess (prefs).page<AIMatchTab> (SettingsModalComponent::aiMatchTab));
    ASSERT_TRUE (ai.aiEnabledToggle.getToggleState());
    EXPECT_EQ (ai.aiKeyEditor.getText(), "");
    EXPECT_EQ (ai.aiStatusLabel.getText(), utf8 ("● Sin Clave API (Recomendaciones Desactivadas)"));
    EXPECT_EQ (colourOf (ai.aiStatusLabel), juce::Colour (148, 163, 184));
    EXPECT_EQ (ai.aiKeyEditor.getPasswordCharacter(), (juce::juce_wchar) '*') << "a key is never shown in clear";

    // One typed character makes the line active at once, naming the provider item and the model.
    focus (ai.aiKeyEditor);
    typeText ("k");
    EXPECT_EQ (ai.aiStatusLabel.getText(), utf8 ("● Recomendaciones IA Activas (Google Gemini (Flash - Gratuito en AI Studio) / gemini-3.8-flash)"));
    EXPECT_EQ (colourOf (ai.aiStatusLabel), juce::Colour (74, 222, 128));

    clickUntil (ai.aiEnabledToggle, [&] { return ! ai.aiEnabledToggle.getToggleState(); });
    EXPECT_EQ (ai.aiStatusLabel.getText(), utf8 ("● Clave Guardada pero IA Desactivada"));
    EXPECT_EQ (colourOf (ai.aiStatusLabel), juce::Colour (251, 191, 36));

    // Undo drops the typed key and the switch.
    closeWith (testAccess (prefs).undoButton);
    EXPECT_TRUE (AIService::isEnabled());
    EXPECT_TRUE (stored ("aiApiKey_gemini").isVoid());
}

TEST_F (PreferencesWindow, AnotherProviderShowsItsStoredKeyAndModelAndDropsTheTypedKey)
{
    AIService::setEnabled (true);
    ASSERT_TRUE (AIService::setApiKey (0, "gemini-stored"));
    ASSERT_TRUE (AIService::setApiKey (1, "openai-stored"));
    AIService::setModel (1, "gpt-4o");
    auto& prefs = openFromGearButton();
    showTab (prefs, SettingsModalComponent::aiMatchTab);
    auto ai = testAccess (testAccess (prefs).page<AIMatchTab> (SettingsModalComponent::aiMatchTab));
    EXPECT_EQ (ai.providerCombo.getSelectedId(), 1);
    EXPECT_EQ (ai.aiKeyEditor.getText(), "gemini-stored");

    focus (ai.aiKeyEditor);
    typeText ("XYZ");
    ASSERT_TRUE (ai.aiKeyEditor.getText().contains ("XYZ"));

    chooseWithKeys (ai.providerCombo, 2);
    ASSERT_EQ (ai.providerCombo.getSelectedId(), 2);
    EXPECT_EQ (ai.aiKeyEditor.getText(), "openai-stored");
    EXPECT_EQ (ai.modelCombo.getSelectedId(), 2) << "the stored model is picked from the list";
    EXPECT_EQ (ai.modelCombo.getText(), "gpt-4o");
    EXPECT_EQ (ai.modelCombo.getNumItems(), 2);
    EXPECT_EQ (ai.aiStatusLabel.getText(), utf8 ("● Recomendaciones IA Activas (OpenAI (ChatGPT / GPT-4o mini) / gpt-4o)"));

    chooseWithKeys (ai.providerCombo, 1);
    EXPECT_EQ (ai.aiKeyEditor.getText(), "gemini-stored") << "the unapplied key typed for Gemini is gone";
    EXPECT_EQ (ai.modelCombo.getText(), "gemini-3.8-flash");

    chooseWithKeys (ai.providerCombo, 5);
    EXPECT_EQ (ai.providerCombo.getText(), "OpenRouter (Key sk-or-...)");
    EXPECT_EQ (ai.aiKeyEditor.getText(), "");
    closeWith (testAccess (prefs).undoButton);
    EXPECT_EQ (AIService::getProvider(), 0) << "Undo keeps the stored provider";
    EXPECT_EQ (AIService::getApiKey (0), "gemini-stored");
}

TEST_F (PreferencesWindow, ApplyStoresTheTypedKeyProtectedAndKeepsATypedModel)
{
    AIService::setProvider (2);
    AIService::setModel (2, "claude-custom-7");
    auto& prefs = openFromGearButton();
    showTab (prefs, SettingsModalComponent::aiMatchTab);
    auto ai = testAccess (testAccess (prefs).page<AIMatchTab> (SettingsModalComponent::aiMatchTab));
    EXPECT_EQ (ai.providerCombo.getSelectedId(), 3);
    EXPECT_EQ (ai.modelCombo.getText(), "claude-custom-7") << "a model not in the list shows as typed text";
    EXPECT_EQ (ai.modelCombo.getSelectedId(), 0);
    EXPECT_FALSE (ai.aiEnabledToggle.getToggleState());

    focus (ai.aiKeyEditor);
    typeText ("  sk-ant-secret-123  ");
    clickUntil (ai.aiEnabledToggle, [&] { return ai.aiEnabledToggle.getToggleState(); });
    closeWith (testAccess (prefs).applyButton);

    EXPECT_EQ (stored ("aiModel_claude").toString(), "claude-custom-7") << "the typed model survives Apply";
    EXPECT_EQ (stored ("aiProvider").toString(), "claude");
    EXPECT_TRUE (AIService::isEnabled());
    EXPECT_EQ (AIService::getApiKey (2), "sk-ant-secret-123") << "stored trimmed";
    EXPECT_TRUE (stored ("aiApiKey_claude").toString().startsWith ("dpapi:"));
    EXPECT_FALSE (getSettingsFile().loadFileAsString().contains ("sk-ant-secret")) << "never stored in clear";
    EXPECT_EQ (static_cast<int> (stored ("keepMe")), 7);
}

TEST_F (PreferencesWindow, AIClearKeyRemovesOnlyTheKeyServingTheSelectedProvider)
{
    struct Case
    {
        const char* name;
        int storedProvider;     // the provider in the file when the window opens
        bool legacy;            // an older single key "aiApiKey" is in the file
        int ownKeys[3];         // providers with their own key (-1: none)
        int clearFor;           // the provider item chosen before Clear Key
        juce::String shownBeforeClear;
        bool legacyRemoved;
    };
    const Case cases[] = {
        { "own key among others", 1, false, { 0, 1, 2 }, 1, "key-1", false },
        { "older key serving the stored provider", 0, true, { 1, -1, -1 }, 0, "legacy-key", true },
        { "older key not serving the chosen provider", 0, true, { 1, -1, -1 }, 1, "key-1", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        getSettingsFile().replaceWithText ("{\"language\": \"es\", \"onboardingDone\": true, \"keepMe\": 7}");
        AIService::setProvider (c.storedProvider);
        if (c.legacy)
            SettingsFile::write ("aiApiKey", "legacy-key");
        for (int p : c.ownKeys)
        {
            if (p >= 0)
            {
                ASSERT_TRUE (AIService::setApiKey (p, "key-" + juce::String (p)));
            }
        }

        auto& prefs = openFromGearButton();
        showTab (prefs, SettingsModalComponent::aiMatchTab);
        auto ai = testAccess (testAccess (prefs).page<AIMatchTab> (SettingsModalComponent::aiMatchTab));
        if (ai.providerCombo.getSelectedId() != c.clearFor + 1)
            chooseWithKeys (ai.providerCombo, c.clearFor + 1);
        ASSERT_EQ (ai.providerCombo.getSelectedId(), c.clearFor + 1);
        EXPECT_EQ (ai.aiKeyEditor.getText(), c.shownBeforeClear);

        clickUntil (ai.clearKeyButton, [&] { return ai.aiKeyEditor.getText().isEmpty(); });
        EXPECT_EQ (ai.aiKeyEditor.getText(), "");
        EXPECT_EQ (ai.aiStatusLabel.getText(), utf8 ("● Sin Clave API (Recomendaciones Desactivadas)"));
        // At once, before Apply and kept after Undo.
        closeWith (testAccess (prefs).undoButton);

        EXPECT_EQ (AIService::getApiKey (c.clearFor), "") << "the cleared provider has no key left";
        for (int p : c.ownKeys)
        {
            if (p >= 0 && p != c.clearFor)
            {
                EXPECT_EQ (AIService::getApiKey (p), "key-" + juce::String (p)) << "provider " << p << " keeps its key";
            }
        }
        if (c.legacy)
        {
            EXPECT_EQ (stored ("aiApiKey").isVoid(), c.legacyRemoved);
        }
    }
}

TEST_F (PreferencesWindow, YouTubeKeyIsStoredTrimmedAndProtectedByApplyAndClearedAtOnce)
{
    const auto scraping = utf8 ("● Scraping Público Activo (Sin Clave API)");
    const auto saved = utf8 ("● YouTube Data API v3 Clave Guardada (Sin Restricciones)");
    {
        auto& prefs = openFromGearButton();
        showTab (prefs, SettingsModalComponent::streamingTab);
        auto yt = testAccess (testAccess (prefs).page<StreamingTab> (SettingsModalComponent::streamingTab));
        EXPECT_EQ (yt.youtubeStatusLabel.getText(), scraping);
        EXPECT_EQ (colourOf (yt.youtubeStatusLabel), juce::Colour (0, 229, 255));
        EXPECT_EQ (yt.youtubeKeyEditor.getPasswordCharacter(), (juce::juce_wchar) '*');

        focus (yt.youtubeKeyEditor);
        typeText ("  AIzaSyTypedKey123  ");
        EXPECT_EQ (yt.youtubeStatusLabel.getText(), scraping) << "typing alone leaves the line as it was";
        showTab (prefs, SettingsModalComponent::generalTab);
        showTab (prefs, SettingsModalComponent::streamingTab);
        EXPECT_EQ (yt.youtubeStatusLabel.getText(), saved);
        EXPECT_EQ (colourOf (yt.youtubeStatusLabel), juce::Colour (74, 222, 128));
        EXPECT_TRUE (stored ("youtubeApiKey").isVoid()) << "stored before Apply";
        closeWith (testAccess (prefs).applyButton);
    }
    EXPECT_EQ (YouTubeService::getApiKey(), "AIzaSyTypedKey123");
    EXPECT_TRUE (stored ("youtubeApiKey").toString().startsWith ("dpapi:"));
    EXPECT_FALSE (getSettingsFile().loadFileAsString().contains ("TypedKey123")) << "never stored in clear";

    {
        // An emptied field removes the key on Apply.
        auto& prefs = openFromGearButton();
        showTab (prefs, SettingsModalComponent::streamingTab);
        auto yt = testAccess (testAccess (prefs).page<StreamingTab> (SettingsModalComponent::streamingTab));
        EXPECT_EQ (yt.youtubeKeyEditor.getText(), "AIzaSyTypedKey123");
        EXPECT_EQ (yt.youtubeStatusLabel.getText(), saved);
        focus (yt.youtubeKeyEditor);
        eraseField();
        ASSERT_EQ (yt.youtubeKeyEditor.getText(), "");
        closeWith (testAccess (prefs).applyButton);
    }
    EXPECT_TRUE (stored ("youtubeApiKey").isVoid());

    {
        // Clear Key removes the stored key at once; Undo does not bring it back.
        ASSERT_TRUE (YouTubeService::setApiKey ("AIzaSyOtherKey"));
        auto& prefs = openFromGearButton();
        showTab (prefs, SettingsModalComponent::streamingTab);
        auto yt = testAccess (testAccess (prefs).page<StreamingTab> (SettingsModalComponent::streamingTab));
        clickUntil (yt.clearKeyButton, [] { return SettingsFile::read ("youtubeApiKey").isVoid(); });
        EXPECT_TRUE (stored ("youtubeApiKey").isVoid());
        EXPECT_EQ (yt.youtubeKeyEditor.getText(), "");
        EXPECT_EQ (yt.youtubeStatusLabel.getText(), scraping);
        closeWith (testAccess (prefs).undoButton);
    }
    EXPECT_EQ (YouTubeService::getApiKey(), "");
    EXPECT_EQ (static_cast<int> (stored ("keepMe")), 7);
}

TEST_F (PreferencesWindow, StreamingAndAITabsSpeakTheChosenLanguage)
{
    struct Case
    {
        int languageItem;
        const char *streamingTitle, *youtubeStatus, *youtubePlaceholder, *aiTitle, *aiStatus, *aiPlaceholder, *clearKey, *toggle;
    };
    const Case cases[] = {
        { 3, "YouTube Streaming Integration", "● Public Scraping Active (No API Key)", "Paste your AIzaSy key...",
          "Artificial Intelligence (AI Smart Match)", "● No API Key (Recommendations Disabled)", "Paste your API Key...", "Clear Key",
          "Enable AI Smart Recommendations" },
        { 4, "Integração com YouTube Streaming", "● Scraping Público ativo (sem API Key)", "Cole sua chave AIzaSy...",
          "Inteligência Artificial (AI Smart Match)", "● Sem API Key (recomendações desativadas)", "Cole sua API Key...", "Apagar Key",
          "Ativar Recomendações Inteligentes de IA" },
        { 2, "Integración de YouTube Streaming", "● Scraping Público Activo (Sin Clave API)", "Pega tu clave AIzaSy...",
          "Inteligencia Artificial (AI Smart Match)", "● Sin Clave API (Recomendaciones Desactivadas)", "Pega tu API Key...", "Borrar Key",
          "Habilitar Recomendaciones Inteligentes de IA" },
    };

    auto& prefs = openFromGearButton();
    auto window = testAccess (prefs);
    auto general = testAccess (window.page<GeneralTab> (SettingsModalComponent::generalTab));
    auto yt = testAccess (window.page<StreamingTab> (SettingsModalComponent::streamingTab));
    auto ai = testAccess (window.page<AIMatchTab> (SettingsModalComponent::aiMatchTab));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.languageItem);
        showTab (prefs, SettingsModalComponent::generalTab);
        chooseWithKeys (general.languageBox, c.languageItem);
        ASSERT_EQ (general.languageBox.getSelectedId(), c.languageItem);

        showTab (prefs, SettingsModalComponent::streamingTab);
        EXPECT_EQ (yt.sectionTitle.getText(), utf8 (c.streamingTitle));
        EXPECT_EQ (yt.youtubeStatusLabel.getText(), utf8 (c.youtubeStatus));
        EXPECT_EQ (yt.youtubeKeyEditor.getTextToShowWhenEmpty(), utf8 (c.youtubePlaceholder));
        EXPECT_EQ (yt.clearKeyButton.getText(), utf8 (c.clearKey));

        showTab (prefs, SettingsModalComponent::aiMatchTab);
        EXPECT_EQ (ai.sectionTitle.getText(), utf8 (c.aiTitle));
        EXPECT_EQ (ai.aiStatusLabel.getText(), utf8 (c.aiStatus));
        EXPECT_EQ (ai.aiKeyEditor.getTextToShowWhenEmpty(), utf8 (c.aiPlaceholder));
        EXPECT_EQ (ai.clearKeyButton.getText(), utf8 (c.clearKey));
        EXPECT_EQ (ai.aiEnabledToggle.getButtonText(), utf8 (c.toggle));
        EXPECT_EQ (ai.providerCombo.getText(), "Google Gemini (Flash - Gratuito en AI Studio)") << "provider names in one form";
    }
}

TEST_F (PreferencesWindow, AnEmptiedAIKeyFieldRemovesTheOlderKeyItShowed)
{
    SettingsFile::write ("aiApiKey", "legacy-key");
    auto& prefs = openFromGearButton();
    showTab (prefs, SettingsModalComponent::aiMatchTab);
    auto ai = testAccess (testAccess (prefs).page<AIMatchTab> (SettingsModalComponent::aiMatchTab));
    ASSERT_EQ (ai.aiKeyEditor.getText(), "legacy-key");
    focus (ai.aiKeyEditor);
    eraseField();
    ASSERT_EQ (ai.aiKeyEditor.getText(), "");
    closeWith (testAccess (prefs).applyButton);
    EXPECT_EQ (AIService::getApiKey (0), "") << "the key the user erased does not come back";
    EXPECT_TRUE (stored ("aiApiKey").isVoid());
}

TEST_F (PreferencesWindow, AKeyThatCannotBeProtectedKeepsTheWindowOpenAndSaysSo)
{
    ASSERT_TRUE (SecretProtector::protect (juce::MemoryBlock ("x", 1)).has_value());
    const auto keyFile = SecretProtector::getKeyFile().getFullPathName();
    auto& prefs = openFromGearButton();
    auto window = testAccess (prefs);
    showTab (prefs, SettingsModalComponent::streamingTab);
    auto yt = testAccess (window.page<StreamingTab> (SettingsModalComponent::streamingTab));
    focus (yt.youtubeKeyEditor);
    typeText ("AIzaSyUnprotectable");

    // A key file others can read is not trusted: nothing can be protected.
    struct Restore { juce::String path; ~Restore() { ::chmod (path.toRawUTF8(), 0600); } } restore { keyFile };
    ASSERT_EQ (::chmod (keyFile.toRawUTF8(), 0644), 0);
    clickUntil (window.applyButton, [&] { return window.footerStatus.isVisible(); });
    EXPECT_TRUE (window.footerStatus.isVisible());
    EXPECT_EQ (window.footerStatus.getText(), "No se pudo guardar la API Key de YouTube");
    EXPECT_NE (dialogWindow(), nullptr) << "the window stays open";
    EXPECT_TRUE (stored ("youtubeApiKey").isVoid());
    EXPECT_FALSE (getSettingsFile().loadFileAsString().contains ("Unprotectable"));
}

TEST_F (PreferencesWindow, AnUnreadableKeyStoreIsNamedWithWhatToDo)
{
    ASSERT_TRUE (SecretProtector::protect (juce::MemoryBlock ("x", 1)).has_value());
    const auto keyFile = SecretProtector::getKeyFile();
    // A key file from elsewhere: not a key of ours (wrong size).
    struct Restore { juce::File file; juce::MemoryBlock bytes; ~Restore() { file.replaceWithData (bytes.getData(), bytes.getSize()); ::chmod (file.getFullPathName().toRawUTF8(), 0600); } } restore { keyFile, {} };
    ASSERT_TRUE (keyFile.loadFileAsData (restore.bytes));
    ASSERT_TRUE (keyFile.replaceWithText ("not a key at all, copied from another machine"));
    ASSERT_EQ (::chmod (keyFile.getFullPathName().toRawUTF8(), 0600), 0);

    const auto storeText = utf8 ("No se puede leer el almac\xc3\xa9n de claves (secret.key en la carpeta de datos de Dravik): "
                                 "mueve ese archivo a otro lugar y vuelve a ingresar tus claves.");
    auto& prefs = openFromGearButton();
    auto window = testAccess (prefs);
    showTab (prefs, SettingsModalComponent::aiMatchTab);
    auto ai = testAccess (window.page<AIMatchTab> (SettingsModalComponent::aiMatchTab));
    EXPECT_EQ (ai.aiStatusLabel.getText(), utf8 ("\xe2\x97\x8f ") + storeText) << "the status line names the key store";

    focus (ai.aiKeyEditor);
    typeText ("sk-cannot-be-kept");
    EXPECT_EQ (ai.aiStatusLabel.getText(), utf8 ("\xe2\x97\x8f ") + storeText) << "not \"Key Saved but AI Disabled\"";
    clickUntil (window.applyButton, [&] { return window.footerStatus.isVisible(); });
    EXPECT_EQ (window.footerStatus.getText(), storeText);
    EXPECT_NE (dialogWindow(), nullptr) << "the window stays open";
    EXPECT_FALSE (getSettingsFile().loadFileAsString().contains ("sk-cannot-be-kept"));
}

// Portuguese chosen in the open window: the Devices tab then shows its
// captions, and those of the framework's device selector, in Portuguese.
TEST_F (PreferencesWindow, TheDevicesTabSpeaksTheLanguageChosenInTheOpenWindow)
{
    auto& prefs = openFromGearButton();
    auto window = testAccess (prefs);
    auto general = testAccess (window.page<GeneralTab> (SettingsModalComponent::generalTab));
    showTab (prefs, SettingsModalComponent::generalTab);
    chooseWithKeys (general.languageBox, 4);
    ASSERT_EQ (LanguageManager::getInstance().getLanguage(), 2);

    showTab (prefs, SettingsModalComponent::devicesTab);
    auto& selector = *testAccess (window.page<DevicesTab> (SettingsModalComponent::devicesTab)).deviceSelector;
    ASSERT_TRUE (selector.isShowing());
    juce::StringArray captions;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && label->isShowing())
            captions.add (label->getText());
        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (selector);
    EXPECT_TRUE (captions.contains (utf8 ("Tipo de dispositivo de áudio:"))) << captions.joinIntoString (" | ");
    EXPECT_FALSE (captions.contains ("Audio device type:"));
    EXPECT_FALSE (captions.contains (utf8 ("Tipo de dispositivo de audio:")));
}

// The settings file on a disk that is full at Apply (a small file system of
// the test's own, mounted in its folder and filled): the footer names the
// settings, their file and the reason, not a key the user never touched,
// and the window stays open, not applied. The file keeps what it held.
TEST_F (PreferencesWindow, ASettingsDiskFullAtApplyNamesTheSettingsAndStaysOpen)
{
    const auto small = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("small-disk");
    ASSERT_TRUE (small.createDirectory());
    if (::mount ("tmpfs", small.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0)
        GTEST_SKIP() << "no file system of our own can be mounted here: " << std::strerror (errno);
    struct Unmount { juce::File dir; ~Unmount() { ::umount2 (dir.getFullPathName().toRawUTF8(), MNT_DETACH); } } unmount { small };

    const auto real = small.getChildFile ("settings.json");
    const auto before = getSettingsFile().loadFileAsString();
    ASSERT_TRUE (real.replaceWithText (before));
    ASSERT_TRUE (getSettingsFile().deleteFile());
    ASSERT_EQ (::symlink (real.getFullPathName().toRawUTF8(), getSettingsFile().getFullPathName().toRawUTF8()), 0);
    {
        // Fill what is left.
        juce::FileOutputStream filler (small.getChildFile ("filler"));
        const juce::String block = juce::String::repeatedString ("x", 4096);
        for (int i = 0; i < 64 && filler.write (block.toRawUTF8(), 4096); ++i)
            filler.flush();
    }

    auto& prefs = openFromGearButton();
    auto window = testAccess (prefs);
    auto general = testAccess (window.page<GeneralTab> (SettingsModalComponent::generalTab));
    ASSERT_TRUE (general.autoplayToggle.getToggleState());
    clickUntil (general.autoplayToggle, [&] { return ! general.autoplayToggle.getToggleState(); });
    clickUntil (window.applyButton, [&] { return window.footerStatus.isVisible(); });

    EXPECT_EQ (window.footerStatus.getText(),
               utf8 ("No se pudo guardar la configuraci\xc3\xb3n en ") + real.getFullPathName() + utf8 (": el disco est\xc3\xa1 lleno."));
    EXPECT_FALSE (window.footerStatus.getText().contains ("API Key"));
    runMessageLoopFor (300);
    EXPECT_NE (dialogWindow(), nullptr) << "not shown as applied: the window stays open";
    EXPECT_EQ (real.loadFileAsString(), before) << "what the file held stays whole";
    ASSERT_TRUE (getSettingsFile().deleteFile());
}


// MIDI Export to a name whose link leads into a folder that does not exist:
// the table says what failed, where and why, right under its buttons, in
// the part of the MIDI page the window shows without scrolling.
TEST_F (PreferencesWindow, AFailedMidiExportSaysWhyWhereThePageShowsIt)
{
    const auto exports = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("exports");
    ASSERT_TRUE (exports.createDirectory());
    const auto chosen = exports.getChildFile ("mine.json");
    ASSERT_EQ (::symlink ("../gone/mine.json", chosen.getFullPathName().toRawUTF8()), 0);
    const auto missing = exports.getParentDirectory().getChildFile ("gone/mine.json");

    auto& prefs = openFromGearButton();
    auto window = testAccess (prefs);
    // The smallest the window can be made.
    dialogWindow()->setSize (SettingsModalComponent::minimumWidth, SettingsModalComponent::minimumHeight);
    runMessageLoopFor (100);
    showTab (prefs, SettingsModalComponent::midiTab);
    auto midiTab = testAccess (window.page<MidiTab> (SettingsModalComponent::midiTab));
    auto* table = dynamic_cast<MidiMappingTableComponent*> (midiTab.mappingTable.get());
    ASSERT_NE (table, nullptr);
    auto* exportButton = findChild<DjButton> (*table, [] (DjButton& b) { return b.getText() == "Exportar..."; });
    ASSERT_NE (exportButton, nullptr);

    clickThroughPeer (*dialogWindow(), *exportButton, {});
    juce::FileChooserDialogBox* chooser = nullptr;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return (chooser = findOnDesktop<juce::FileChooserDialogBox>()) != nullptr; }, 20000))
        << "the file dialog opens";
    auto* browser = findChild<juce::FileBrowserComponent> (*chooser);
    ASSERT_NE (browser, nullptr);
    auto* nameBox = findChild<juce::TextEditor> (*browser);
    ASSERT_NE (nameBox, nullptr);
    clickThroughPeer (*chooser, *nameBox, {});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return nameBox->hasKeyboardFocus (false); }, 20000));
    for (auto c : chosen.getFullPathName())
        chooser->getPeer()->handleKeyPress (juce::KeyPress (0, {}, c));
    runMessageLoopFor (20);
    auto* saveButton = findChild<juce::TextButton> (*chooser, [&] (juce::TextButton& b) { return b.getButtonText() == browser->getActionVerb(); });
    ASSERT_NE (saveButton, nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return saveButton->isEnabled(); }, 20000));
    clickThroughPeer (*chooser, *saveButton, {});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return table->getStatusText().isNotEmpty(); }, 20000)) << "the export says something";

    EXPECT_EQ (table->getStatusText(), "No se pudo guardar el mapeo MIDI en " + missing.getFullPathName() + ": la carpeta no existe.");
    runMessageLoopFor (100);
    const auto& viewport = window.viewport;
    const auto shownArea = viewport.getLocalArea (table, table->getStatusArea());
    EXPECT_FALSE (table->getStatusArea().isEmpty());
    EXPECT_TRUE (viewport.getLocalBounds().contains (shownArea))
        << "the message at " << shownArea.toString() << " inside the page's visible " << viewport.getLocalBounds().toString();
    EXPECT_FALSE (missing.getParentDirectory().exists());
}

// A setting stored at once (not at Apply) whose save fails: the main window
// tells it in its notice, naming the settings, the file and the reason.
TEST_F (PreferencesWindow, ASettingThatCannotBeStoredAtOnceIsToldInTheMainWindow)
{
    auto& prefs = openFromGearButton();
    auto window = testAccess (prefs);
    auto general = testAccess (window.page<GeneralTab> (SettingsModalComponent::generalTab));
    const auto gone = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("gone/settings.json");
    ASSERT_TRUE (getSettingsFile().deleteFile());
    ASSERT_EQ (::symlink (gone.getFullPathName().toRawUTF8(), getSettingsFile().getFullPathName().toRawUTF8()), 0);

    auto& notice = testAccess (*main).recordingNotice;
    ASSERT_FALSE (notice.isVisible());
    clickThroughPeer (*dialogWindow(), general.saveDownloadsToggle, {});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return notice.isVisible(); }, 20000)) << "the main window says so";
    EXPECT_EQ (notice.getText(), utf8 ("No se pudo guardar la configuraci\xc3\xb3n en ") + gone.getFullPathName()
                                   + ": la carpeta no existe.");
    EXPECT_TRUE (notice.isShowing());
    EXPECT_FALSE (gone.getParentDirectory().exists());
    ASSERT_TRUE (getSettingsFile().deleteFile());
}
