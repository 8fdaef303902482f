// The Devices and Sound tabs against a real device: a private JACK dummy
// server with four outputs. Choosing outputs in the device selector and a
// buffer size with Apply must really reopen the device, so that the engine's
// callback runs with the new outputs and at the new size.
#include "app/MidiPreferencesLink.h"
#include "engine/AudioEngine.h"
#include "midi/MidiManager.h"
#include "platform/JackBufferSize.h"
#include "support/JackServer.h"
#include "support/MessageLoop.h"
#include "support/PreferencesTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace windowevents;

namespace
{
    // The longest gap between callbacks of a 1 ms timer on the message
    // thread, and when each came.
    struct StallMeter : juce::Timer
    {
        double last = 0.0, worst = 0.0;
        std::vector<double> ticks;
        StallMeter() { last = juce::Time::getMillisecondCounterHiRes(); startTimer (1); }
        ~StallMeter() override { stopTimer(); }
        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            worst = juce::jmax (worst, now - last);
            last = now;
            ticks.push_back (now);
        }
        int ticksBetween (double from, double to) const
        {
            return (int) std::count_if (ticks.begin(), ticks.end(), [&] (double t) { return t > from && t < to; });
        }
    };

    // When a button's click reached it (its listeners hear the click before
    // its own action runs).
    struct ClickTime : juce::Button::Listener
    {
        double at = 0.0;
        void buttonClicked (juce::Button*) override { at = juce::Time::getMillisecondCounterHiRes(); }
    };

    // Records the block sizes and output counts the device delivers, after the engine,
    // and when the first block of a size watched for came.
    struct BlockWatcher : juce::AudioIODeviceCallback
    {
        std::atomic<int> lastSamples { 0 }, lastOutputs { 0 }, blocks { 0 }, watchedSize { 0 };
        std::atomic<double> watchedSizeFirstAt { 0.0 };
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            if (numSamples == watchedSize.load() && watchedSizeFirstAt.load() == 0.0)
                watchedSizeFirstAt = juce::Time::getMillisecondCounterHiRes();
            lastSamples = numSamples;
            lastOutputs = numOutputs;
            ++blocks;
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    };

    struct DevicesAgainstJack : ::testing::Test
    {
        JackServer server { 4 };
        AudioEngine engine;
        std::unique_ptr<MidiManager> midi;
        std::unique_ptr<MidiPreferencesLink> link;
        std::unique_ptr<SettingsModalComponent> prefs;
        BlockWatcher watcher;
        bool closed = false;

        void SetUp() override
        {
            ASSERT_TRUE (server.isRunning());
            ASSERT_TRUE (engine.start());
            ASSERT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), "JACK");
            engine.deviceManager.addAudioCallback (&watcher);
            midi = std::make_unique<MidiManager> (engine);
            link = std::make_unique<MidiPreferencesLink> (*midi);
            prefs = std::make_unique<SettingsModalComponent> (engine, *link, SettingsModalComponent::devicesTab);
            prefs->onClose = [this] { closed = true; };
            prefs->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            prefs->setVisible (true);
            ASSERT_TRUE (waitUntilShowing (*prefs));
        }

        void TearDown() override
        {
            prefs.reset();
            link.reset();
            midi.reset();
            engine.deviceManager.removeAudioCallback (&watcher);
            engine.stop();
        }

        // The device delivers blocks of that size to that many outputs, and
        // goes on doing so.
        bool runsWith (int samples, int outputs)
        {
            const auto matches = [&] { return watcher.lastSamples == samples && watcher.lastOutputs == outputs; };
            if (! runMessageLoopUntil (matches, 8000))
                return false;
            const int seen = watcher.blocks;
            return runMessageLoopUntil ([&] { return watcher.blocks > seen + 3; }, 3000) && matches();
        }

        juce::ListBox* outputList()
        {
            auto devices = testAccess (testAccess (*prefs).page<DevicesTab> (SettingsModalComponent::devicesTab));
            std::function<juce::ListBox* (juce::Component&)> find = [&] (juce::Component& c) -> juce::ListBox*
            {
                for (auto* child : c.getChildren())
                {
                    if (auto* list = dynamic_cast<juce::ListBox*> (child))
                        return list;
                    if (auto* inner = find (*child))
                        return inner;
                }
                return nullptr;
            };
            return find (*devices.deviceSelector);
        }

        // A click on the tick of one stereo pair of the selector's output list.
        void clickPair (int row)
        {
            auto* list = outputList();
            ASSERT_NE (list, nullptr);
            const auto rowArea = list->getRowPosition (row, true);
            clickThroughPeer (*prefs, *list, {}, juce::Point<int> (rowArea.getX() + list->getRowHeight() / 2, rowArea.getCentreY()));
            runMessageLoopFor (100);
        }

        // A click, and the message loop run until its effect shows.
        void clickUntil (juce::Component& target, const std::function<bool()>& done)
        {
            clickThroughPeer (*prefs, target, {});
            runMessageLoopUntil (done, 4000);
        }

        // Apply, and its outcome: the window closed, or the footer says why
        // not. A buffer size on JACK is applied in steps while the window
        // answers; Apply is enabled again once the outcome is known.
        void applyAndWaitForTheOutcome()
        {
            auto window = testAccess (*prefs);
            clickUntil (window.applyButton, [&] { return closed || window.footerStatus.isVisible(); });
            runMessageLoopUntil ([&] { return closed || (window.footerStatus.isVisible() && window.applyButton.isEnabled()); }, 10000);
        }

        void showSoundTab()
        {
            clickUntil (*testAccess (*prefs).tabButtons[SettingsModalComponent::soundTab],
                        [this] { return prefs->getCurrentTab() == SettingsModalComponent::soundTab; });
            ASSERT_EQ (prefs->getCurrentTab(), SettingsModalComponent::soundTab);
        }

        // The box takes the keys first: only a window that has the display's
        // focus lets a control of it take them, which a busy machine may
        // give it late. A box left at the device's size would make Apply a
        // change of nothing.
        void chooseBufferWithKeys (int itemId)
        {
            auto sound = testAccess (testAccess (*prefs).page<SoundTab> (SettingsModalComponent::soundTab));
            ASSERT_TRUE (runMessageLoopUntil ([&]
            {
                if (! sound.bufferSizeCombo.hasKeyboardFocus (true))
                {
                    if (! prefs->getPeer()->isFocused())
                        windowevents::activate (*prefs);
                    sound.bufferSizeCombo.grabKeyboardFocus();
                }
                return sound.bufferSizeCombo.hasKeyboardFocus (true);
            }, 20000)) << "the buffer size box took the keys";
            for (int guard = 0; guard < 8 && sound.bufferSizeCombo.getSelectedId() != itemId; ++guard)
            {
                prefs->getPeer()->handleKeyPress (juce::KeyPress (sound.bufferSizeCombo.getSelectedId() < itemId
                                                                      ? juce::KeyPress::downKey : juce::KeyPress::upKey));
                runMessageLoopFor (30);
            }
            ASSERT_EQ (sound.bufferSizeCombo.getSelectedId(), itemId) << "the keys chose the size";
        }
    };
} // namespace

TEST_F (DevicesAgainstJack, OutputPairsChosenInTheSelectorReopenTheDevice)
{
    EXPECT_TRUE (runsWith (512, 4));
    auto devices = testAccess (testAccess (*prefs).page<DevicesTab> (SettingsModalComponent::devicesTab));
    EXPECT_TRUE (devices.routingStatusLabel.getText().contains ("4")) << devices.routingStatusLabel.getText();

    auto* list = outputList();
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->getModel()->getNumRows(), 2) << "four outputs shown as two stereo pairs";

    clickPair (1);   // outputs 3 and 4 off
    EXPECT_TRUE (runsWith (512, 2)) << "outputs " << watcher.lastOutputs.load();
    EXPECT_EQ (engine.numOutputChannels.load(), 2);

    runMessageLoopFor (600);   // not taken for the second click of a double click
    clickPair (1);   // and on again
    EXPECT_TRUE (runsWith (512, 4)) << "outputs " << watcher.lastOutputs.load();
    EXPECT_EQ (engine.numOutputChannels.load(), 4);
}

TEST_F (DevicesAgainstJack, TheSoundTabNamesTheDeviceInUseAndTheTimeOfEachBuffer)
{
    EXPECT_TRUE (runsWith (512, 4));
    ASSERT_EQ (engine.sampleRate.load(), 48000.0);
    showSoundTab();
    auto sound = testAccess (testAccess (*prefs).page<SoundTab> (SettingsModalComponent::soundTab));

    // 512 samples at 48 kHz are 10.7 ms (11.6 would be at 44.1 kHz).
    const std::tuple<int, const char*, const char*, const char*> cases[] = {
        { 1, "Motor de Audio JACK", "48000 Hz (JACK)", "512 muestras (10.7 ms" },
        { 2, "JACK Sound Engine", "48000 Hz (JACK)", "512 samples (10.7 ms" },
        { 3, "Motor de Áudio JACK", "48000 Hz (JACK)", "512 amostras (10,7 ms" },
    };
    for (auto [preference, title, rate, buffer] : cases)
    {
        LanguageManager::getInstance().setLanguagePreference (preference);
        runMessageLoopFor (50);
        EXPECT_EQ (sound.engineTitle.getText(), juce::String::fromUTF8 (title));
        EXPECT_TRUE (sound.sampleRateLabel.getText().endsWith (rate)) << sound.sampleRateLabel.getText();
        EXPECT_TRUE (sound.bufferSizeCombo.getItemText (2).startsWith (juce::String::fromUTF8 (buffer))) << sound.bufferSizeCombo.getItemText (2);
        EXPECT_FALSE (sound.engineTitle.getText().contains ("CoreAudio"));
    }
}

TEST_F (DevicesAgainstJack, ABufferSizeAppliedRunsTheEngineAtThatSize)
{
    EXPECT_TRUE (runsWith (512, 4));
    auto window = testAccess (*prefs);
    showSoundTab();

    // Not before Apply.
    chooseBufferWithKeys (2);
    runMessageLoopFor (200);
    EXPECT_EQ (engine.blockSize.load(), 512);

    applyAndWaitForTheOutcome();
    EXPECT_TRUE (closed) << window.footerStatus.getText();
    EXPECT_EQ (JackBufferSize::current(), 256);
    EXPECT_TRUE (runsWith (256, 4)) << "the callback runs at " << watcher.lastSamples.load();
    EXPECT_EQ (engine.blockSize.load(), 256) << "the engine prepared for the new size";

    // The same size again leaves the device alone.
    closed = false;
    const auto* device = engine.deviceManager.getCurrentAudioDevice();
    applyAndWaitForTheOutcome();
    EXPECT_TRUE (closed);
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice(), device);
}

TEST_F (DevicesAgainstJack, ABufferSizeTheDeviceCannotTakeIsReportedAndTheWindowStays)
{
    // The server is gone: the device cannot be reopened at any size.
    auto window = testAccess (*prefs);
    showSoundTab();
    chooseBufferWithKeys (4);
    server.stop (true);
    runMessageLoopFor (300);
    applyAndWaitForTheOutcome();
    EXPECT_FALSE (closed) << "a refused size must not close the window as if it worked";
    EXPECT_TRUE (window.footerStatus.isVisible());
    EXPECT_TRUE (window.footerStatus.getText().contains ("1024")) << window.footerStatus.getText();
}

TEST_F (DevicesAgainstJack, ApplyKeepsTheWindowAnsweringWhetherTheServerTakesTheSizeOrRefusesTheClient)
{
    EXPECT_TRUE (runsWith (512, 4));
    auto window = testAccess (*prefs);
    showSoundTab();

    // A server that takes the new period: the window closes, and never stops
    // answering on the way. Asked from the message thread, the server would
    // hold it from the click until the device ran at the new size; the
    // window answers meanwhile. (The longest stall is bench/ui's figure,
    // against its target of 100 ms; the bound here only catches a window
    // that stops answering for good.)
    chooseBufferWithKeys (2);
    runMessageLoopFor (100);
    {
        StallMeter stalls;
        ClickTime click;
        window.applyButton.addListener (&click);
        watcher.watchedSize = 256;
        applyAndWaitForTheOutcome();
        window.applyButton.removeListener (&click);
        const auto worst = stalls.worst;
        EXPECT_TRUE (closed) << window.footerStatus.getText();
        EXPECT_TRUE (runsWith (256, 4)) << "the callback runs at " << watcher.lastSamples.load();
        EXPECT_EQ (engine.blockSize.load(), 256) << "the engine prepared for the new size";
        ASSERT_GT (click.at, 0.0) << "Apply was not clicked";
        ASSERT_GT (watcher.watchedSizeFirstAt.load(), click.at);
        EXPECT_GT (stalls.ticksBetween (click.at, watcher.watchedSizeFirstAt.load()), 0)
            << "the window stopped answering from the click until the server had taken the size ("
            << watcher.watchedSizeFirstAt.load() - click.at << " ms)";
        EXPECT_LE (worst, 1000.0) << "the longest the window stopped answering while the server took the size, in ms";
    }

    // A server that refuses every client (it is gone: each connection is
    // refused at once): the window stays, says so, and answers throughout.
    closed = false;
    chooseBufferWithKeys (4);
    server.stop (true);
    runMessageLoopFor (300);
    {
        StallMeter stalls;
        applyAndWaitForTheOutcome();
        const auto worst = stalls.worst;
        auto* device = engine.deviceManager.getCurrentAudioDevice();
        EXPECT_FALSE (closed) << "a refused size must not close the window as if it worked; the device now: "
                              << (device != nullptr ? (engine.deviceManager.getCurrentAudioDeviceType() + " " + device->getName()
                                                       + " at " + juce::String (device->getCurrentBufferSizeSamples())
                                                       + (device->isOpen() ? " open" : " closed")).toStdString()
                                                    : std::string ("none"));
        EXPECT_TRUE (window.footerStatus.getText().contains ("1024")) << window.footerStatus.getText();
        EXPECT_TRUE (window.applyButton.isEnabled()) << "Apply can be tried again";
        EXPECT_LE (worst, 1000.0) << "the longest the window stopped answering while the server refused, in ms";
    }
}

// The framework's selector writes its buffer choices in English; the Devices
// tab shows them in the language in use, the one shown included, whichever
// language the open window changes to.
TEST_F (DevicesAgainstJack, TheSelectorsBufferChoicesSpeakTheLanguageInUse)
{
    EXPECT_TRUE (runsWith (512, 4));
    ASSERT_EQ (engine.sampleRate.load(), 48000.0);
    auto devices = testAccess (testAccess (*prefs).page<DevicesTab> (SettingsModalComponent::devicesTab));

    const std::pair<int, const char*> cases[] = {
        { 1, "512 muestras (10.7 ms)" }, { 3, "512 amostras (10,7 ms)" }, { 2, "512 samples (10.7 ms)" }, { 1, "512 muestras (10.7 ms)" },
    };
    for (auto [preference, text] : cases)
    {
        SCOPED_TRACE (text);
        LanguageManager::getInstance().setLanguagePreference (preference);
        juce::ComboBox* buffers = nullptr;
        EXPECT_TRUE (runMessageLoopUntil ([&]
        {
            buffers = nullptr;
            std::function<void (juce::Component&)> find = [&] (juce::Component& c)
            {
                if (auto* box = dynamic_cast<juce::ComboBox*> (&c); box != nullptr && box->indexOfItemId (512) >= 0)
                    buffers = box;
                for (auto* child : c.getChildren())
                    find (*child);
            };
            find (*devices.deviceSelector);
            return buffers != nullptr && buffers->getItemText (buffers->indexOfItemId (512)) == text
                   && buffers->getText() == text;
        }, 5000)) << (buffers == nullptr ? juce::String ("no buffer box")
                                         : buffers->getItemText (buffers->indexOfItemId (512)) + " / " + buffers->getText());
    }
}
