/*
 * Drives a JogWheel on deck 1 of a real AudioEngine with mouse events and a clock the test
 * controls, then checks what the wheel writes to the deck: scratching, playing, jogVelocity and
 * pitchBend, plus private state read through testAccess. The fixture loads a track and sizes the
 * wheel to 232 px. It replaces the wheel's clock with the field now, so each drag sees exactly the
 * milliseconds the test adds. FakeVideo stands in for a video host and records every scrub and
 * play toggle. The paint tests take snapshots and count how often the centre label layer is drawn.
 */
#include "engine/AudioEngine.h"
#include "support/DeckFixtures.h"
#include "ui/JogWheel.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

using deckfixtures::mouseAt;

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    // Starts in video mode and paused; scrubVideo adds up the total scrubbed and counts the calls,
    // so a test can tell one scrub from several small ones.
    struct FakeVideo : public JogWheelVideoHost
    {
        bool mode = true, playing = false;
        double time = 0.0, scrubbed = 0.0;
        int scrubs = 0;
        bool isVideoMode() const override { return mode; }
        bool isVideoPlaying() const override { return playing; }
        double getVideoTime() const override { return time; }
        void scrubVideo (double d) override { scrubbed += d; ++scrubs; }
        void setVideoPlaying (bool p) override { playing = p; }
    };

    struct JogFixture : public ::testing::Test
    {
        AudioEngine engine;
        DeckPlayer& deck = engine.deck1;
        JogWheel jog { &deck, juce::Colours::cyan };
        // Starts at 1000 ms. A drag adds its delay before the event is sent, so a delay of 0
        // reaches the wheel as the same millisecond.
        juce::uint32 now = 1000;

        void SetUp() override
        {
            // Radii in the tests are measured from this centre: 50 lies well inside, 100 lies
            // beyond 80 % of the 113 px radius (90.4).
            jog.setBounds (0, 0, 232, 232);   // platter diameter 226, centre (116, 116)
            // Installed before any event, so velocities are computed from the steps of now and not
            // from wall time.
            testAccess (jog).clock = [this] { return now; };
            ASSERT_TRUE (deckfixtures::loadTrack (deck, deckfixtures::makeTrack()));
        }

        // A point on the platter at a radius and angle (atan2 convention).
        juce::Point<float> at (float radius, float angle) const
        {
            // Component y grows downward, so a positive angle turns clockwise on screen.
            return { 116.0f + radius * std::cos (angle), 116.0f + radius * std::sin (angle) };
        }

        void drag (float radius, float angle, juce::uint32 afterMs)
        {
            now += afterMs;
            jog.mouseDrag (mouseAt (jog, at (radius, angle)));
        }
    };
}

TEST (JogWheel, AngleStepsWrapAcrossTheSeam)
{
    // A raw step of -6.2 rad is brought back by 2 pi to about +0.083; +6.2 becomes about -0.083; a
    // step already inside (-pi, pi] is returned unchanged.
    EXPECT_NEAR (JogWheel::wrapStep (-3.1f - 3.1f), 2.0f * pi - 6.2f, 1e-5f);
    EXPECT_NEAR (JogWheel::wrapStep (3.1f + 3.1f), 6.2f - 2.0f * pi, 1e-5f);
    EXPECT_FLOAT_EQ (JogWheel::wrapStep (0.5f), 0.5f);
    // With no tempo the label shows the platter speed; 127.6 BPM is rounded to 128.
    EXPECT_EQ (JogWheel::labelText (0.0), "33 RPM");
    EXPECT_EQ (JogWheel::labelText (127.6), "128 BPM");
}

TEST_F (JogFixture, ScratchVelocityIsSmoothedClampedAndHeldUntilRelease)
{
    // The deck starts stopped, so the touch visibly starting it, and the release stopping it
    // again, can both be checked.
    ASSERT_FALSE (deck.playing.load());
    jog.mouseDown (mouseAt (jog, at (50.0f, 0.0f)));
    EXPECT_TRUE (testAccess (jog).scratchActive);
    EXPECT_TRUE (deck.scratching.load());
    EXPECT_TRUE (deck.playing.load()) << "a touch starts a stopped deck";

    drag (50.0f, 0.1f, 10);   // 0.1 rad in 10 ms: 1.59 rev/s
    // The raw speed in revolutions per second is 0.1 / 6.283 / 0.01 ≈ 1.59. The first smoothed
    // value is 0.35 of that, about 0.557, because smoothing starts from 0.
    const float v = 0.1f / (2.0f * pi) / 0.01f;
    EXPECT_NEAR (deck.jogVelocity.load(), v * 0.35f, 1e-4f);

    const float before = deck.jogVelocity;
    // Zero elapsed time would divide by zero, so the sample is dropped and the velocity stays
    // unchanged.
    drag (50.0f, 0.5f, 0);    // same millisecond: skipped
    EXPECT_EQ (deck.jogVelocity.load(), before);

    // One radian in 1 ms is about 159 rev/s. The stored value is exactly 10, the upper clamp.
    drag (50.0f, 1.5f, 1);    // a fling: clamped
    EXPECT_EQ (deck.jogVelocity.load(), 10.0f);
    // No movement over 30 ms gives a raw speed of 0. Smoothing only moves part of the way toward
    // it, so the velocity stays above 0.
    drag (50.0f, 1.5f, 30);   // held still: smoothing continues from the last speed
    EXPECT_GT (deck.jogVelocity.load(), 0.0f);

    jog.mouseUp (mouseAt (jog, at (50.0f, 1.5f)));
    EXPECT_EQ (deck.jogVelocity.load(), 0.0f);
    EXPECT_FALSE (deck.scratching.load());
    EXPECT_FALSE (deck.playing.load()) << "the release pauses a deck the touch started";
}

TEST_F (JogFixture, ADragAcrossTheSeamIsOneSmallStep)
{
    // From just below +pi to just past -pi, the raw difference is about -6.18 rad, which wraps to
    // +0.1. That is the same step as the first scratch test; the looser tolerance allows for float
    // rounding near pi.
    jog.mouseDown (mouseAt (jog, at (50.0f, pi - 0.05f)));
    drag (50.0f, -pi + 0.05f, 10);
    const float v = 0.1f / (2.0f * pi) / 0.01f;
    EXPECT_NEAR (deck.jogVelocity.load(), v * 0.35f, 1e-2f);
    jog.mouseUp (mouseAt (jog, at (50.0f, 0.0f)));
}

TEST_F (JogFixture, OuterRingAndCdjModeBendWithinLimits)
{
    // The deck is already playing, so the touch does not count as having started playback.
    deck.play();
    jog.mouseDown (mouseAt (jog, at (100.0f, 0.0f)));   // beyond 80 % of the radius
    EXPECT_FALSE (testAccess (jog).scratchActive);
    EXPECT_FALSE (testAccess (jog).startedPlayback);
    drag (100.0f, 0.5f, 10);
    // 0.5 rad in 10 ms scaled by 0.01 gives a bend of 0.5, clamped to +0.08; the step back of -0.5
    // rad gives -0.08.
    EXPECT_FLOAT_EQ (deck.pitchBend.load(), 0.08f);
    drag (100.0f, 0.0f, 10);
    EXPECT_FLOAT_EQ (deck.pitchBend.load(), -0.08f);
    drag (100.0f, 0.001f, 10);
    // A small step stays inside the limits: 0.001 rad / 0.01 s × 0.01 = 0.001.
    EXPECT_NEAR (deck.pitchBend.load(), 0.001f / 0.01f * 0.01f, 1e-5f);
    jog.mouseUp (mouseAt (jog, at (100.0f, 0.0f)));
    EXPECT_EQ (deck.pitchBend.load(), 0.0f);
    EXPECT_TRUE (deck.playing.load()) << "a touch on a playing deck does not stop it";

    // In jog mode 1, even a touch near the centre bends. 1 rad in 5 ms gives 2, clamped to 0.08.
    deck.jogMode = 1;
    jog.mouseDown (mouseAt (jog, at (10.0f, 0.0f)));
    EXPECT_FALSE (testAccess (jog).scratchActive) << "CDJ mode never scratches";
    drag (10.0f, 1.0f, 5);
    EXPECT_FLOAT_EQ (deck.pitchBend.load(), 0.08f);
    jog.mouseUp (mouseAt (jog, at (10.0f, 1.0f)));
}

TEST_F (JogFixture, ATinyWheelAlwaysScratchesAndAnEmptyDeckNever)
{
    // At 26 px the touch lands in the corner, far out from the centre relative to the wheel's
    // size, and still scratches.
    jog.setBounds (0, 0, 26, 26);
    jog.mouseDown (mouseAt (jog, { 25.0f, 25.0f }));
    EXPECT_TRUE (testAccess (jog).scratchActive);
    jog.mouseUp (mouseAt (jog, { 25.0f, 25.0f }));

    // No track is loaded on deck 2, so a touch near the centre neither scratches nor starts
    // playback.
    DeckPlayer& empty = engine.deck2;
    JogWheel other (&empty, juce::Colours::grey);
    other.setBounds (0, 0, 232, 232);
    other.mouseDown (mouseAt (other, { 120.0f, 116.0f }));
    EXPECT_FALSE (testAccess (other).scratchActive);
    EXPECT_FALSE (empty.playing.load());
    other.mouseUp (mouseAt (other, { 120.0f, 116.0f }));
}

TEST_F (JogFixture, VideoTapTogglesAndATurnScrubs)
{
    FakeVideo video;
    testAccess (jog).videoHost = &video;

    jog.mouseDown (mouseAt (jog, at (50.0f, 0.0f)));
    // A 0.01 rad turn is under the 0.02 rad tap limit, so the release toggles the video from
    // paused to playing.
    drag (50.0f, 0.01f, 5);
    jog.mouseUp (mouseAt (jog, at (50.0f, 0.01f)));
    EXPECT_TRUE (video.playing) << "a turn under 0.02 rad is a tap";
    EXPECT_FALSE (deck.playing.load()) << "the deck's audio is not touched";

    video.scrubbed = 0.0;
    video.scrubs = 0;
    jog.mouseDown (mouseAt (jog, at (50.0f, 0.0f)));
    // A quarter turn scrubs 0.45 s, so a full turn is 1.8 s of video. The next 0.001 rad would be
    // 0.001 / 6.283 × 1.8 ≈ 0.29 ms; the single recorded scrub shows it was not sent.
    drag (50.0f, pi / 2.0f, 5);
    drag (50.0f, pi / 2.0f + 0.001f, 5);   // 0.29 ms of video: ignored
    jog.mouseUp (mouseAt (jog, at (50.0f, pi / 2.0f)));
    EXPECT_TRUE (video.playing) << "a turn is not a tap";
    EXPECT_NEAR (video.scrubbed, 1.8 / 4.0, 1e-4);
    EXPECT_EQ (video.scrubs, 1);

    video.time = 0.9;
    jog.updateAngle();
    // While the video plays, the angle follows its time at 0.555555 turns per second (one turn per
    // 1.8 s): 0.9 s gives half a turn, about pi.
    EXPECT_NEAR (testAccess (jog).angle, std::fmod (0.9 * 0.555555 * 2.0 * juce::MathConstants<double>::pi, 2.0 * juce::MathConstants<double>::pi), 1e-5);
    video.playing = false;
    video.time = 3.0;
    const float kept = testAccess (jog).angle;
    jog.updateAngle();
    EXPECT_EQ (testAccess (jog).angle, kept) << "a paused video does not turn the platter";
}

TEST_F (JogFixture, PaintsAtAnySize)
{
    // The sizes range from tiny to large; each must paint into a snapshot of the requested width.
    for (int size : { 10, 26, 27, 232, 400 })
    {
        jog.setBounds (0, 0, size, size);
        const auto image = jog.createComponentSnapshot (jog.getLocalBounds());
        EXPECT_EQ (image.getWidth(), size);
    }
}

// The centre label is drawn once into an image that each paint turns; a new
// tempo or track must show at once, and turning must not draw it again.
TEST_F (JogFixture, TheTurningLabelIsDrawnOnceAndRedrawnWhenTheTrackChanges)
{
    const auto labelArea = juce::Rectangle<int> (116 - 40, 116 - 40, 80, 80);
    const auto snapshot = [] (JogWheel& wheel, juce::Rectangle<int> area) { return wheel.createComponentSnapshot (area); };
    // Counts pixels whose summed RGB difference exceeds 24, so small antialiasing shifts are not
    // counted as changes.
    const auto differingPixels = [] (const juce::Image& a, const juce::Image& b)
    {
        int count = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                if (std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue()) > 24)
                    ++count;
            }
        return count;
    };

    jog.setTrackInfo ("", 0.0, juce::Colours::cyan);   // "33 RPM"
    const auto before = snapshot (jog, labelArea);
    // Three repaints at new angles must reuse the label layer drawn for the first snapshot.
    for (float angle : { 0.5f, 2.0f, 4.0f })
    {
        testAccess (jog).angle = angle;
        snapshot (jog, jog.getLocalBounds());
    }
    EXPECT_EQ (testAccess (jog).labelLayerDraws, 1) << "turning reuses the drawn label";

    testAccess (jog).angle = 0.0f;
    // A new tempo must redraw the label; more than 10 pixels must change.
    jog.setTrackInfo ("", 128.0, juce::Colours::cyan);
    const auto after = snapshot (jog, labelArea);
    EXPECT_GT (differingPixels (before, after), 10) << "the new tempo shows";

    // A wheel that has only ever drawn 128 BPM must match pixel for pixel, so no part of the
    // earlier "33 RPM" remains.
    JogWheel fresh (&deck, juce::Colours::cyan);
    fresh.setBounds (jog.getBounds());
    fresh.setTrackInfo ("", 128.0, juce::Colours::cyan);
    EXPECT_EQ (differingPixels (after, snapshot (fresh, labelArea)), 0) << "nothing of the old label is left";
}
