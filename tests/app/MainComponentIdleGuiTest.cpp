// The main window at rest runs no view frames and repaints nothing; a playing
// deck starts the shared frame driver and stopping it lets the driver stop.
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "support/DeckFixtures.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    // Counts the paints and repaint requests of one view through the hook
    // JUCE gives a component's cached image (owned by the component).
    class PaintCounter : public juce::CachedComponentImage
    {
    public:
        explicit PaintCounter (juce::Component& c) : component (c) { component.setCachedComponentImage (this); }

        void paint (juce::Graphics& g) override
        {
            ++paints;
            component.paintEntireComponent (g, false);
        }

        bool invalidateAll() override { ++repaints; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++repaints; return true; }
        void releaseResources() override {}

        juce::Component& component;
        int paints = 0, repaints = 0;
    };

    // Presses and releases the left button over a child, through the window.
    void clickThroughPeer (juce::Component& top, juce::Component& child)
    {
        deckfixtures::pressThroughPeer (top, child, true);
        deckfixtures::pressThroughPeer (top, child, false);
    }
}

class MainComponentIdle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
        LanguageManager::getInstance().loadFromSettings();

        main = std::make_unique<MainComponent>();
        main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        main->setBounds (0, 0, 1360, 860);
        main->setVisible (true);
        ASSERT_NE (main->getPeer(), nullptr);
    }

    void TearDown() override
    {
        if (main != nullptr)
        {
            for (auto* view : views())
                view->setCachedComponentImage (nullptr);
            main->removeFromDesktop();
        }
        main.reset();
    }

    // Every view but the top bar, whose clock and memory meter change once a second.
    std::vector<juce::Component*> views()
    {
        auto& centre = main->mixerView.centerColumn;
        return { &main->deckA, &main->deckB, &main->deckA.jogWheel, &main->deckB.jogWheel,
                 &main->deckA.overview, &main->deckB.overview, &main->mixerView,
                 &main->mixerView.strip1.vuMeter, &main->mixerView.strip2.vuMeter, &centre.masterMeter,
                 &centre.verticalWaveform, &main->fxPanel, &main->library };
    }

    // Installs the counters (which repaints each view once), lets that paint
    // happen, then counts from zero.
    std::vector<PaintCounter*> countPaints()
    {
        std::vector<PaintCounter*> counters;
        for (auto* view : views())
            counters.push_back (new PaintCounter (*view));
        runMessageLoopFor (200);
        for (auto* c : counters)
            c->paints = c->repaints = 0;
        return counters;
    }

    bool settles() { return runMessageLoopUntil ([this] { return ! main->getFrameDriver().isRunning(); }, 4000); }

    std::unique_ptr<MainComponent> main;
};

TEST_F (MainComponentIdle, AtRestNoFrameRunsAndNoViewRepaints)
{
    ASSERT_TRUE (settles()) << "the frame driver keeps running with nothing loaded";

    const auto counters = countPaints();
    const auto framesBefore = main->getFrameDriver().getFramesTicked();
    runMessageLoopFor (1200);

    EXPECT_FALSE (main->getFrameDriver().isRunning());
    EXPECT_EQ (main->getFrameDriver().getFramesTicked(), framesBefore) << "frames ticked at rest";
    for (size_t i = 0; i < counters.size(); ++i)
    {
        EXPECT_EQ (counters[i]->paints, 0) << "view " << i << " painted at rest";
        EXPECT_EQ (counters[i]->repaints, 0) << "view " << i << " asked for a repaint at rest";
    }
}

TEST_F (MainComponentIdle, LoadedButStoppedDecksComeToRestAfterTheLoad)
{
    ASSERT_TRUE (main->deckA.loadFile (deckfixtures::makeTrack ("Idle_Artist - Idle_Title.wav")));
    EXPECT_TRUE (main->getFrameDriver().isRunning()) << "a load shows itself on the next frames";

    ASSERT_TRUE (settles()) << "the frame driver keeps running with a stopped deck";
    const auto counters = countPaints();
    runMessageLoopFor (1200);

    for (size_t i = 0; i < counters.size(); ++i)
        EXPECT_EQ (counters[i]->paints, 0) << "view " << i << " painted with a stopped deck";
}

TEST_F (MainComponentIdle, PlayingRunsTheFramesAndPausingLetsThemStop)
{
    ASSERT_TRUE (main->deckA.loadFile (deckfixtures::makeTrack ("Idle_Artist - Idle_Title.wav")));
    ASSERT_TRUE (settles());

    clickThroughPeer (*main, main->deckA.playButton);
    ASSERT_TRUE (main->engine.deck1.playing.load()) << "the click did not reach PLAY";

    // Well past the grace period after the click: the frames run because the
    // deck plays, at close to 60 a second, and the deck's readouts follow.
    runMessageLoopFor (300);
    const auto framesBefore = main->getFrameDriver().getFramesTicked();
    runMessageLoopFor (1000);
    EXPECT_TRUE (main->getFrameDriver().isRunning());
    EXPECT_GE (main->getFrameDriver().getFramesTicked() - framesBefore, 30);
    EXPECT_LE (main->getFrameDriver().getFramesTicked() - framesBefore, 75) << "frames faster than the display needs";
    EXPECT_EQ (main->deckA.playButton.text, "PAUSE");

    clickThroughPeer (*main, main->deckA.playButton);
    EXPECT_FALSE (main->engine.deck1.playing.load());
    EXPECT_TRUE (settles()) << "the frame driver keeps running after the deck stopped";
    EXPECT_EQ (main->deckA.playButton.text, "PLAY");
}
