// Recording onto a full disk through the real window: the REC button is
// clicked through the window's peer while the engine runs on a JACK dummy
// server, and a file-size limit on this process stands in for the disk.
#include "app/MainComponent.h"
#include "app/RecordingMessage.h"
#include "common/SettingsFile.h"
#include "support/ViewTestAccess.h"
#include "support/JackServer.h"
#include "support/MessageLoop.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TestAudioFiles.h"
#include "support/WavHeader.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

namespace
{
    void clickThroughPeer (juce::Component& top, juce::Component& target)
    {
        // A failed ASSERT here returns only from this helper, not from the test.
        ASSERT_NE (top.getPeer(), nullptr);
        windowevents::clickThroughPeer (top, target, juce::ModifierKeys::leftButtonModifier);
    }

    // The message shows in the window, not in a dialog of its own.
    RecordingNotice* findAlert (MainComponent& main)
    {
        // The notice is a member of the window; it counts as shown only while visible, so nullptr
        // means no message is on screen.
        auto& notice = testAccess (main).recordingNotice;
        return notice.isVisible() ? &notice : nullptr;
    }

    juce::Array<juce::File> takesIn (const juce::File& folder)
    {
        // Lists only .wav files directly in the folder, not in subfolders.
        return folder.findChildFiles (juce::File::findFiles, false, "*.wav");
    }
}

TEST (RecordingFullDiskLive, TheWindowSaysTheDiskIsFullHowMuchWasKeptAndWhere)
{
    JackServer server (2);
    ASSERT_TRUE (server.isRunning());

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("full disk");
    ASSERT_TRUE (folder.createDirectory());
    // Spanish is set before the window is built, so its texts match the Spanish strings expected
    // below.
    ASSERT_TRUE (getSettingsFile().replaceWithText ("{\"language\": \"es\", \"onboardingDone\": true}"));
    LanguageManager::getInstance().loadFromSettings();

    auto main = std::make_unique<MainComponent>();
    testAccess (*main).engine.setRecordingDirectory (folder);
    main->setBounds (0, 0, 1400, 860);
    main->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    main->setVisible (true);
    // The frame arithmetic below assumes 48000 Hz, so the test waits until the engine reports that
    // rate and the window shows.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return testAccess (*main).engine.sampleRate.load() == 48000.0 && main->isShowing(); }, 10000));

    auto& recorder = testAccess (*main).engine.recorder;
    clickThroughPeer (*main, testAccess (testAccess (*main).topBar).recButton);
    ASSERT_TRUE (recorder.recording.load());
    // A full second, 48000 frames, is recorded before the limit, so the kept part can be measured.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return recorder.elapsedSeconds.load() >= 1.0; }, 10000));
    EXPECT_TRUE (testAccess (*main).topBar.isRecording());
    // The file is kept to inspect after the recorder has stopped.
    const auto take = recorder.currentFile;

    {
        // About 0.7 s more of 24-bit stereo at 48 kHz, then the disk is full.
        ScopedFileSizeLimit full ((rlim_t) (take.getSize() + 200000));
        // If the limit did not take effect, the disk never fills and the waits below would only
        // time out.
        ASSERT_TRUE (full.active());

        // The window notices by itself, finishes the take and says so.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return findAlert (*main) != nullptr; }, 15000));
        EXPECT_FALSE (recorder.recording.load());
        EXPECT_FALSE (testAccess (*main).topBar.isRecording());

        const auto header = WavHeader::read (take);
        ASSERT_TRUE (header.valid);
        EXPECT_TRUE (header.matchesFile()) << "RIFF " << header.riffSize << ", data " << header.dataBytes
                                           << ", file " << header.fileSize;
        const auto frames = header.framesInHeader();
        // One second before the limit plus about 0.7 s after it means more than 48000 + 24000
        // frames, 1.5 s, must be kept.
        EXPECT_GT (frames, 48000 + 24000) << "what was recorded before the disk filled is kept";

        testaudio::WavContents wav;
        ASSERT_TRUE (testaudio::readWav (take, wav));
        // Reading the samples on their own must give the same frame count the header states.
        EXPECT_EQ (wav.frames, frames);
        EXPECT_EQ (wav.channels, 2);
        EXPECT_EQ (wav.bitsPerSample, 24);

        // A take built by hand checks that RecordingMessage's title plus ". " plus text is exactly
        // what the window shows.
        AudioRecorder::Take kept;
        kept.status = AudioRecorder::Take::Status::stoppedDiskFull;
        kept.file = take;
        kept.framesKept = frames;
        kept.sampleRate = 48000.0;
        const auto expected = juce::String::fromUTF8 ("Grabación Interrumpida. El disco está lleno: la grabación se detuvo.\n\n"
                                                      "Se guardaron los primeros ")
                            + RecordingMessage::formatDuration (frames / 48000.0) + " en:\n\n" + take.getFullPathName();
        auto* alert = findAlert (*main);
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getDescription(), expected);
        EXPECT_EQ (RecordingMessage::titleFor (kept) + ". " + RecordingMessage::textFor (kept), expected);
        alert->dismiss();
        // Waits for the notice to go, so the next block cannot find this take's message.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return findAlert (*main) == nullptr; }, 20000));
    }

    {
        // A second take on the disk that has no room at all.
        ScopedFileSizeLimit full (40);
        ASSERT_TRUE (full.active());
        clickThroughPeer (*main, testAccess (testAccess (*main).topBar).recButton);
        // The result is not asserted: whichever comes first, an alert or a running recording, is
        // judged by the checks that follow.
        runMessageLoopUntil ([&] { return findAlert (*main) != nullptr || recorder.recording.load(); }, 5000);
        EXPECT_FALSE (recorder.recording.load());
        EXPECT_FALSE (testAccess (*main).topBar.isRecording());

        ASSERT_TRUE (runMessageLoopUntil ([&] { return findAlert (*main) != nullptr; }, 20000));
        EXPECT_EQ (findAlert (*main)->getDescription(),
                   juce::String::fromUTF8 ("Grabación No Iniciada. El disco está lleno: no se pudo iniciar la grabación.\n\nCarpeta: ")
                       + folder.getFullPathName());
        findAlert (*main)->dismiss();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return findAlert (*main) == nullptr; }, 20000));
    }

    // Only the first, interrupted take left a file.
    EXPECT_EQ (takesIn (folder).size(), 1) << "the take that never started left no file";
    main.reset();
}
