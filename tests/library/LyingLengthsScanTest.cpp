/*
 * Checks that a folder scan lists each track at the duration its audio data actually holds, even
 * when a header field claims far more. The test writes a damaged FLAC and a damaged WAV into a
 * fresh Music folder. It then runs the async scanner with the engine's formats and a cache, and
 * waits until the recorder sees the scan finish. Finally it compares each recorded duration with
 * the length that was really encoded.
 */
#include "library/LibraryFixtures.h"

#include "engine/formats/DamagedAudioFixtures.h"

// The library lists a file at the length its bytes bear out, not at the one
// its header claims.
TEST (LyingLengthsScan, TracksWhoseHeadersClaimHoursAreListedAtTheirRealLength)
{
    using F = DamagedAudioFixtures;

    LibraryTestFolder folder;
    EngineFormats formats;
    LibraryCache cache (folder.cacheFile());
    AsyncFolderScanner scanner (formats.shared, cache);
    ScanRecorder recorder;
    recorder.attach (scanner);

    const auto root = folder.dir.getChildFile ("Music");
    ASSERT_TRUE (root.createDirectory());

    auto flac = F::flacTone (20 * 44100, 44100, 440.0);
    // The stream holds 20 * 44100 samples at 44100 Hz, so 20 s, but its header total is set to
    // 2^36 - 1 samples, which at 44100 Hz is about 1558265 s, roughly 432.9 hours.
    F::setFlacTotalSamples (flac, (juce::uint64 (1) << 36) - 1);
    ASSERT_TRUE (root.getChildFile ("claims 432 hours.flac").replaceWithData (flac.getData(), flac.getSize()));

    F::WavFormat pcm;
    // The data chunk declares 0xfffffff0 bytes, close to 4 GB, while the file carries only the
    // two-second tone built below.
    pcm.declaredDataBytes = 0xfffffff0;
    const auto wav = F::wav (pcm, F::int16Tone (2, 2 * 44100, 44100, 440.0, 0.5));
    ASSERT_TRUE (root.getChildFile ("claims 4 GB.wav").replaceWithData (wav.getData(), wav.getSize()));

    scanner.startScan (root, "Mix");
    ASSERT_TRUE (recorder.waitForFinish());

    ASSERT_NE (recorder.find ("claims 432 hours.flac"), nullptr);
    ASSERT_NE (recorder.find ("claims 4 GB.wav"), nullptr);
    EXPECT_DOUBLE_EQ (recorder.find ("claims 432 hours.flac")->durationSeconds, 20.0);
    EXPECT_DOUBLE_EQ (recorder.find ("claims 4 GB.wav")->durationSeconds, 2.0);
}
