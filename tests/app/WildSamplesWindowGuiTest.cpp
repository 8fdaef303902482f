// Files whose samples are not numbers, infinite or far beyond any real level,
// handed to a deck (dropped onto it) and to a sampler pad (chosen in its file
// dialog) in the real window, on a JACK server while the recorder takes the
// master: the window keeps drawing, nothing ends the program, the other deck
// is heard at its level throughout and the master never reaches full scale.
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "support/ComponentSearch.h"
#include "support/JackServer.h"
#include "support/MainWindowFixture.h"
#include "support/MessageLoop.h"
#include "support/SignalMeasure.h"
#include "support/TestAudioFiles.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace windowevents;

namespace
{
    // Every test file is written at this rate, while the engine is expected at 48000, so file and
    // engine rates differ.
    constexpr double fileRate = 44100.0;
    // Deck B's tone sits apart from the 440 Hz of the wild files, so a level measured at 660 Hz is
    // deck B's alone.
    constexpr double toneB = 660.0;

    // All files and takes go under one folder in the temporary directory, and createDirectory
    // leaves an existing one as it is.
    juce::File folder()
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("wild samples");
        f.createDirectory();
        return f;
    }

    // A stereo WAV of the given format tag and sample size, its data as given.
    juce::File writeWav (const juce::String& name, int formatTag, int bits, const juce::MemoryBlock& data)
    {
        // Builds the header by hand, field by field, so any format tag can be paired with any
        // sample size.
        juce::MemoryOutputStream out;
        const int channels = 2, blockAlign = channels * bits / 8;
        out.write ("RIFF", 4);
        // The RIFF size counts everything after this field: 4 for WAVE, 8 for the fmt chunk
        // header, 16 for its body, 8 for the data chunk header, and then the data.
        out.writeInt ((int) (4 + 8 + 16 + 8 + data.getSize()));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort ((short) formatTag);
        out.writeShort ((short) channels);
        out.writeInt ((int) fileRate);
        // The byte rate is frames per second times bytes per frame; for 32-bit stereo that is
        // 44100 × 8 = 352800.
        out.writeInt ((int) fileRate * blockAlign);
        out.writeShort ((short) blockAlign);
        out.writeShort ((short) bits);
        out.write ("data", 4);
        out.writeInt ((int) data.getSize());
        out.write (data.getData(), data.getSize());
        const auto file = folder().getChildFile (name);
        // A failed write is recorded as a test failure, but the helper still returns the file.
        EXPECT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
        return file;
    }

    // 32-bit float, the same value on both channels.
    juce::File floatWav (const juce::String& name, double seconds, const std::function<float (int)>& value)
    {
        const int frames = (int) (seconds * fileRate);
        // Eight bytes per frame: a 4-byte float for each of the two channels, interleaved left
        // then right.
        juce::MemoryBlock data ((size_t) frames * 8);
        auto* samples = static_cast<float*> (data.getData());
        for (int i = 0; i < frames; ++i)
            samples[2 * i] = samples[2 * i + 1] = value (i);
        // Format tag 3 marks IEEE float samples in WAV.
        return writeWav (name, 3, 32, data);
    }

    float sine (double frequency, float amplitude, int i)
    {
        return amplitude * (float) std::sin (2.0 * M_PI * frequency * i / fileRate);
    }

    // A stereo float file holding a 440 Hz tone with one NaN and one
    // infinite sample a second.
    juce::File nonNumbersFile()
    {
        return floatWav ("non numbers.wav", 8.0, [] (int i)
        {
            // Once per second of the file, at sample 1000 and at sample 20000 of that second, so
            // eight seconds hold eight NaNs and eight infinities.
            if (i % 44100 == 1000) return std::numeric_limits<float>::quiet_NaN();
            if (i % 44100 == 20000) return std::numeric_limits<float>::infinity();
            return sine (440.0, 0.5f, i);
        });
    }

    juce::File hugeFile()
    {
        // Each sample flips sign at close to the largest float value, a tone at half the file's
        // rate, 22050 Hz.
        return floatWav ("huge.wav", 8.0, [] (int i) { return (i & 1) != 0 ? 3.0e38f : -3.0e38f; });
    }

    juce::File blastFile()
    {
        // A real 440 Hz sine, finite throughout, but scaled by 10^30.
        return floatWav ("blast.wav", 4.0, [] (int i) { return sine (440.0, 1.0e30f, i); });
    }

    // The header says float (tag 3) over 16-bit samples.
    juce::File floatTaggedSixteenBitFile()
    {
        // Four bytes per frame: two 16-bit samples holding a 0.9 sine scaled to the 16-bit range,
        // while the header's tag 3 names float with 16 bits per sample.
        const int frames = (int) (8.0 * fileRate);
        juce::MemoryBlock data ((size_t) frames * 4);
        auto* samples = static_cast<juce::int16*> (data.getData());
        for (int i = 0; i < frames; ++i)
            samples[2 * i] = samples[2 * i + 1] = (juce::int16) (sine (440.0, 0.9f, i) * 32767.0f);
        return writeWav ("float tagged 16-bit.wav", 3, 16, data);
    }

    struct Take
    {
        testaudio::WavContents wav;

        // The largest absolute sample over every channel of the take, in units where 1.0 is full
        // scale.
        float peak() const
        {
            float p = 0.0f;
            for (int ch = 0; ch < wav.audio.getNumChannels(); ++ch)
                p = juce::jmax (p, wav.audio.getMagnitude (ch, 0, wav.audio.getNumSamples()));
            return p;
        }

        double rms (double from) const
        {
            // Channel 0 only, from `from` seconds to the end; for example, from 0.1 in a 48000
            // take skips the first 4800 samples.
            const int a = (int) (from * wav.sampleRate);
            return measure::rms (wav.audio.getReadPointer (0) + a, (size_t) (wav.audio.getNumSamples() - a));
        }

        // The level of a tone over every quarter second from `from` on: the quietest.
        double quietestToneDb (double frequency, double from) const
        {
            // Quarter-second windows, 12000 samples at 48000, are taken back to back on each
            // channel, and only whole windows count. The lowest level found is kept, so one quiet
            // stretch anywhere shows. With no whole window after `from`, the result stays at 1000.
            const int window = (int) (wav.sampleRate / 4.0);
            double quietest = 1000.0;
            for (int start = (int) (from * wav.sampleRate); start + window <= wav.audio.getNumSamples(); start += window)
                for (int ch = 0; ch < wav.audio.getNumChannels(); ++ch)
                    quietest = juce::jmin (quietest, measure::levelAtFrequencyDb (wav.audio.getReadPointer (ch, start), (size_t) window,
                                                                                  wav.sampleRate, frequency));
            return quietest;
        }
    };

    struct WildSamplesWindow : public MainWindowFixture
    {
        JackServer server { 2 };

        void SetUp() override
        {
            // The server is checked before the window opens, and the engine reporting 48000 is the
            // sign that it runs on the JACK device.
            ASSERT_TRUE (server.isRunning());
            ASSERT_NO_FATAL_FAILURE (openMainWindow());
            ASSERT_TRUE (runMessageLoopUntil ([&] { return engine().sampleRate.load() == 48000.0; }, 10000)) << "the JACK device";
            // Takes land in the test folder, where record reads them back.
            engine().setRecordingDirectory (folder().getChildFile ("takes"));
        }

        void TearDown() override
        {
            // Dialogs or message boxes that a failing step left open are dismissed before
            // recording is stopped, the decks and pads are halted, and the window closes.
            while (auto* modal = juce::Component::getCurrentlyModalComponent())
                modal->exitModalState (0);
            if (main != nullptr)
            {
                // A take still running is stopped; the file path it hands back is not needed.
                if (engine().recorder.recording.load())
                {
                    juce::File ignored;
                    engine().toggleRecording (ignored);
                }
                engine().deck1.pause();
                engine().deck2.pause();
                engine().sampler.stopAll();
            }
            runMessageLoopFor (50);
            closeMainWindow();
        }

        AudioEngine& engine() { return testAccess (*main).engine; }

        // Drops the file onto a deck view and waits for its background load;
        // true when the deck took it.
        bool dropOnto (DeckComponent& view, DeckPlayer& deck, const juce::File& file)
        {
            // The file is dropped through the window's peer, at the deck view, as an outside drop
            // would arrive.
            EXPECT_TRUE (dropFilesThroughPeer (*window, view, { file.getFullPathName() })) << file.getFileName();
            // The loading flag clearing means the background load ended either way. Loaded
            // together with the same file then tells acceptance from refusal.
            EXPECT_TRUE (runMessageLoopUntil ([&] { return ! deck.loading.load(); }, 20000)) << "the background load";
            runMessageLoopFor (100);
            return deck.loaded.load() && deck.loadedFile == file;
        }

        void play (DeckComponent& view, DeckPlayer& deck)
        {
            clickThroughPeer (*window, testAccess (view).playButton, {});
            EXPECT_TRUE (runMessageLoopUntil ([&] { return deck.playing.load(); }, 20000)) << "PLAY";
        }

        // Deck B plays a 660 Hz tone at 0.5 (the crossfader in the middle:
        // 0.354 in the master).
        void playToneOnDeckB()
        {
            const auto tone = folder().getChildFile ("tone b.wav");
            // 60 seconds, longer than any take in these tests, at amplitude 0.5 on two channels.
            ASSERT_TRUE (testaudio::writeSineWav (tone, fileRate, 2, (int) (60 * fileRate), toneB, 0.5f));
            ASSERT_TRUE (dropOnto (testAccess (*main).deckB, engine().deck2, tone));
            play (testAccess (*main).deckB, engine().deck2);
        }

        // Chooses the file for a pad in its file dialog, as a user does;
        // true when the pad took it (a refusal's message box is closed).
        bool choosePadFile (int index, const juce::File& file)
        {
            auto& panel = testAccess (*main).samplerPanel;
            if (! panel.isShowing())
            {
                clickThroughPeer (*window, testAccess (testAccess (*main).topBar).smpButton, {});
                EXPECT_TRUE (runMessageLoopUntil ([&] { return panel.isShowing(); }, 20000)) << "the sampler panel";
            }
            auto& pad = *testAccess (panel).padButtons[(size_t) index];
            juce::FileChooserDialogBox* dialog = nullptr;
            // For a pad with no file, the click opens a file dialog as its own desktop window, so
            // it is searched for on the desktop.
            clickThroughPeer (*window, pad, {});
            if (! runMessageLoopUntil ([&] { return (dialog = findOnDesktop<juce::FileChooserDialogBox>()) != nullptr; }, 20000))
            {
                ADD_FAILURE() << "the file dialog opens";
                return false;
            }
            auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
            // The first text editor in the browser is taken as the name box, and the dialog's peer
            // is needed to type into it.
            auto* nameBox = browser != nullptr ? findChild<juce::TextEditor> (*browser) : nullptr;
            if (nameBox == nullptr || dialog->getPeer() == nullptr)
            {
                ADD_FAILURE() << "the dialog's name box";
                return false;
            }
            clickThroughPeer (*dialog, *nameBox, {});
            EXPECT_TRUE (runMessageLoopUntil ([&] { return nameBox->hasKeyboardFocus (false); }, 20000));
            // The full path is typed one key press per character through the dialog's peer, so the
            // browser receives it as typed input.
            for (auto c : file.getFullPathName())
                dialog->getPeer()->handleKeyPress (juce::KeyPress (0, {}, c));
            runMessageLoopFor (20);
            // The confirm button is found by the browser's own action verb, not a fixed caption,
            // and the test waits for it to enable once the typed name is accepted.
            auto* openButton = findChild<juce::TextButton> (*dialog, [&] (juce::TextButton& b) { return b.getButtonText() == browser->getActionVerb(); });
            if (openButton == nullptr || ! runMessageLoopUntil ([&] { return openButton->isEnabled(); }, 20000))
            {
                ADD_FAILURE() << "Open";
                return false;
            }
            clickThroughPeer (*dialog, *openButton, {});
            // The dialog going away means the choice was made; 200 ms more let the pad's load and
            // any refusal message appear.
            EXPECT_TRUE (runMessageLoopUntil ([] { return findOnDesktop<juce::FileChooserDialogBox>() == nullptr; }, 20000));
            runMessageLoopFor (200);

            // A message box after choosing means the pad refused the file, so it is closed with OK
            // and the helper reports the file as not taken.
            if (auto* box = findOnDesktop<juce::AlertWindow>())
            {
                if (auto* ok = findChild<juce::TextButton> (*box, [] (juce::TextButton& b) { return b.getButtonText() == "OK"; }))
                    clickThroughPeer (*box, *ok, {});
                runMessageLoopUntil ([] { return findOnDesktop<juce::AlertWindow>() == nullptr; }, 20000);
                return false;
            }
            // Otherwise the pad must be loaded and named after the file without its extension, for
            // example non numbers for non numbers.wav.
            return engine().sampler.isPadLoaded (index) && engine().sampler.getPadName (index) == file.getFileNameWithoutExtension();
        }

        void triggerPad (int index)
        {
            auto& pad = *testAccess (testAccess (*main).samplerPanel).padButtons[(size_t) index];
            // With a file loaded, the same click on the pad plays it.
            clickThroughPeer (*window, pad, {});
            EXPECT_TRUE (runMessageLoopUntil ([&] { return engine().sampler.pads[(size_t) index].playing.load(); }, 20000))
                << "the pad plays";
        }

        void startRecording()
        {
            clickThroughPeer (*window, testAccess (testAccess (*main).topBar).recButton, {});
            ASSERT_TRUE (runMessageLoopUntil ([&] { return engine().recorder.recording.load(); }, 20000)) << "REC";
        }

        // Records for the given time (the window drawing all along), stops
        // through REC and reads the take.
        Take record (double seconds)
        {
            Take take;
            startRecording();
            // The take's path is read right after recording starts and is used to read the file
            // back once recording stops.
            const auto file = engine().recorder.currentFile;
            // The wait follows the recorder's own elapsed count, and the message loop, with the
            // window drawing, keeps running meanwhile.
            EXPECT_TRUE (runMessageLoopUntil ([&] { return engine().recorder.elapsedSeconds.load() >= seconds; }, 30000));
            clickThroughPeer (*window, testAccess (testAccess (*main).topBar).recButton, {});
            EXPECT_TRUE (runMessageLoopUntil ([&] { return ! engine().recorder.recording.load(); }, 20000)) << "REC again";
            runMessageLoopFor (200);
            // Any modal window raised on stopping is closed so that later clicks reach the main
            // window.
            while (auto* modal = juce::Component::getCurrentlyModalComponent())
                modal->exitModalState (0);
            EXPECT_TRUE (testaudio::readWav (file, take.wav)) << file.getFullPathName();
            return take;
        }

        // The whole window drawn now, as the screen shows it.
        void drawWindow()
        {
            // A snapshot paints every component of the window now, on whatever the wild data left
            // behind, and a full-width picture shows the paint came back.
            const auto picture = window->createComponentSnapshot (window->getLocalBounds());
            EXPECT_EQ (picture.getWidth(), window->getWidth());
        }
    };
}

TEST_F (WildSamplesWindow, AFileWithNonNumbersDrawsPlaysAndRecordsOnADeckAndOnAPad)
{
    const auto file = nonNumbersFile();
    auto& view = testAccess (*main).deckA;
    auto& deck = engine().deck1;
    // With the crossfader at one end, the check below expects deck A's tone at its full 0.5,
    // within 1.5 dB.
    engine().setCrossfader (-1.0f);

    // The deck may refuse the file. Then nothing plays, but the recording, drawing and peak checks
    // still run.
    const bool loaded = dropOnto (view, deck, file);
    drawWindow();
    if (loaded)
    {
        // Every point of the overview must be finite and within 0 to 1, whatever the NaN and
        // infinite samples turned into.
        for (auto v : deck.waveformPeak)
            ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << "the overview holds finite points only";
        play (view, deck);
    }
    const auto onDeck = record (2.0);
    drawWindow();
    ASSERT_TRUE (window->isShowing());
    // The tone peaks at 0.5, so a peak below 0.6 means the NaN and infinite samples did not reach
    // the master.
    EXPECT_LT (onDeck.peak(), 0.6f);
    if (loaded)
    {
        // Measured from 0.5 s on, no quarter second may fall more than 1.5 dB below the tone's
        // 0.5, though every second of the file holds a NaN and an infinity.
        EXPECT_GT (onDeck.quietestToneDb (440.0, 0.5), measure::toDb (0.5) - 1.5) << "the track is heard throughout";
    }
    // Deck A is paused so that the pad's take holds the pad alone.
    deck.pause();

    if (choosePadFile (0, file))
    {
        triggerPad (0);
        const auto onPad = record (1.5);
        drawWindow();
        // The pad's tone (0.5 times the pad level) is heard, twice that at
        // most where a restart's fade-out and fade-in overlap; nothing
        // reaches full scale.
        EXPECT_LT (onPad.peak(), 2.0f * 0.5f * engine().sampler.level.load() + 0.05f);
        // Apart from the pad level, no sample may come near 1.
        EXPECT_LT (onPad.peak(), 0.99f);
        EXPECT_GT (measure::levelAtFrequencyDb (onPad.wav.audio.getReadPointer (0), (size_t) onPad.wav.audio.getNumSamples(),
                                                onPad.wav.sampleRate, 440.0), -20.0) << "the pad is heard";
    }
    ASSERT_TRUE (window->isShowing());
}

TEST_F (WildSamplesWindow, AFileFarBeyondFullScaleOnDeckANeitherSilencesNorDrownsDeckB)
{
    playToneOnDeckB();
    // Deck B's 0.5 through the middle crossfader gives 0.5 × 0.707 ≈ 0.354, the level its 660 Hz
    // tone must keep within 1.5 dB.
    const double expected = measure::toDb (0.5 * 0.70710678);
    auto& viewA = testAccess (*main).deckA;
    auto& deckA = engine().deck1;

    // Each file goes onto deck A in turn while deck B keeps playing. A file deck A refuses still
    // gets its take, so deck B is checked either way.
    for (const auto& file : { hugeFile(), floatTaggedSixteenBitFile() })
    {
        SCOPED_TRACE (file.getFileName());
        if (dropOnto (viewA, deckA, file))
            play (viewA, deckA);
        drawWindow();
        const auto take = record (2.5);
        drawWindow();

        // More than 2 seconds of take are needed so that the quarter-second windows from 0.25 s on
        // exist at all.
        ASSERT_GT (take.wav.audio.getNumSamples(), (int) (2.0 * take.wav.sampleRate));
        EXPECT_GT (take.quietestToneDb (toneB, 0.25), expected - 1.5) << "deck B's tone stays at its level";
        // Deck B alone peaks at 0.354; a real tone on deck A adds at most as much.
        EXPECT_LT (take.peak(), 0.75f) << "the master stays well within full scale";
        // Deck A is paused before the next file so that each take holds only the file under test.
        deckA.pause();
        runMessageLoopFor (100);
    }
}

TEST_F (WildSamplesWindow, ASineTimesTenToTheThirtyInAPadDoesNotBlast)
{
    playToneOnDeckB();
    const double expected = measure::toDb (0.5 * 0.70710678);
    // If the pad refuses the file, nothing is triggered, and the take must still hold deck B at
    // its level.
    if (choosePadFile (1, blastFile()))
        triggerPad (1);
    const auto take = record (2.0);
    drawWindow();

    // Deck B alone peaks at 0.354, so staying under 0.4 leaves no room for anything from the pad.
    EXPECT_LT (take.peak(), 0.4f) << "nothing but deck B";
    // A sine peaking at 0.354 has an rms of 0.354 × 0.707 = 0.25, so channel 0 from 0.1 s on must
    // stay under 0.27.
    EXPECT_LT (take.rms (0.1), 0.27);
    EXPECT_GT (take.quietestToneDb (toneB, 0.25), expected - 1.5);
}
