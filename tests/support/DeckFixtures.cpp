/*
 * Builds what the deck view tests need. It writes a WAV track once to the temporary folder and
 * reuses it. It loads a track and turns a failed load into a test failure that names the path. It
 * makes mouse events for a component directly, or sends them through its window's peer.
 */
#include "support/DeckFixtures.h"
#include "support/TestAudioFiles.h"

namespace deckfixtures
{
    juce::File makeTrack (const juce::String& name)
    {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
        // An existing file is reused as it is. Each 22050-frame cycle (half a second at 44.1 kHz)
        // opens with a 600-frame sine burst at 0.8 and is silent after it, so the 882000 frames
        // hold 40 bursts.
        if (! file.existsAsFile())
            testaudio::writeWav (file, 44100.0, 2, 44100 * 20,
                                 [] (int, int frame) { return (frame % 22050) < 600 ? 0.8f * std::sin ((float) frame * 0.3f) : 0.0f; });
        return file;
    }

    ::testing::AssertionResult loadTrack (DeckPlayer& deck, const juce::File& file)
    {
        if (! file.existsAsFile())
            return ::testing::AssertionFailure() << "no fixture at " << file.getFullPathName();
        // Both the call's result and the player's loaded flag must hold.
        if (! deck.loadFile (file) || ! deck.loaded.load())
            return ::testing::AssertionFailure() << "the player could not load " << file.getFullPathName();
        return ::testing::AssertionSuccess();
    }

    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return juce::MouseEvent (source, at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                                 juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
    }

    void pressThroughPeer (juce::Component& top, juce::Component& child, bool down)
    {
        auto* peer = top.getPeer();
        // A component that is not on the desktop has no peer, and the press is dropped without
        // failing the test.
        if (peer == nullptr)
            return;
        // The child's centre is mapped into the top component's coordinates, the space its peer
        // takes positions in.
        const auto at = top.getLocalPoint (&child, child.getLocalBounds().getCentre()).toFloat();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    }
}
