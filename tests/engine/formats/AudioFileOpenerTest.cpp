/*
 * Checks that AudioFileOpener refuses WAV files that declare an out-of-range sample rate or
 * channel count, and bytes it cannot read, with a readable reason in the language LanguageManager
 * currently prefers. It also checks that DeckPlayer and SamplerBank report the same reasons
 * through getLoadError. Each test saves the shared singleton's preference first and sets it back
 * at the end.
 */
#include "common/LanguageManager.h"
#include "engine/formats/AudioFileOpener.h"
#include "engine/formats/EngineAudioFormats.h"
#include "engine/formats/HostileAudioFiles.h"
#include "engine/mixing/SamplerBank.h"
#include "engine/playback/DeckPlayer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
    // Writes the bytes under the given name with HostileAudioFiles and opens them with a new
    // format manager that holds the engine formats. It expects no reader and returns the refusal
    // text that open left in whyNot.
    juce::String refusalOf (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        juce::AudioFormatManager formats;
        registerEngineAudioFormats (formats);
        juce::String whyNot;
        auto reader = AudioFileOpener::open (formats, HostileAudioFiles::write (name, bytes), whyNot);
        EXPECT_EQ (reader, nullptr) << name;
        return whyNot;
    }
}

TEST (AudioFileOpener, RefusalsSayWhatIsWrongInTheCurrentLanguage)
{
    auto& language = LanguageManager::getInstance();
    // Kept so the last line can restore it, leaving the singleton as other tests found it.
    const int before = language.getPreference();

    language.setLanguagePreference (2); // English
    // The declared rate comes back inside the message. 2147483647 Hz lies above the quoted range
    // and the 20 Hz below lies under it.
    EXPECT_EQ (refusalOf ("huge-rate.wav", HostileAudioFiles::wavDeclaring (2147483647u, 2, 480)),
               "Unsupported sample rate: 2147483647 Hz (1 kHz to 768 kHz are supported).");
    EXPECT_EQ (refusalOf ("tiny-rate.wav", HostileAudioFiles::wavDeclaring (20, 1, 100)),
               "Unsupported sample rate: 20 Hz (1 kHz to 768 kHz are supported).");
    EXPECT_EQ (refusalOf ("many-channels.wav", HostileAudioFiles::wavDeclaring (48000, 4095, 4)),
               "Unsupported number of channels: 4095 (at most 8).");
    // A thousand zero bytes under a FLAC name have no header to report on, so the refusal is the
    // generic one rather than a rate or channel message.
    EXPECT_EQ (refusalOf ("noise.flac", juce::MemoryBlock (1000, true)), "This audio file cannot be read.");

    language.setLanguagePreference (1); // Spanish
    // Nine channels is one more than the limit of 8 that the message quotes.
    EXPECT_EQ (refusalOf ("nine.wav", HostileAudioFiles::wavDeclaring (48000, 9, 10)),
               juce::String::fromUTF8 ("Número de canales no admitido: 9 (como máximo 8)."));
    language.setLanguagePreference (3); // Portuguese
    EXPECT_EQ (refusalOf ("slow.wav", HostileAudioFiles::wavDeclaring (500, 1, 10)),
               juce::String::fromUTF8 ("Taxa de amostragem não suportada: 500 Hz (são suportadas de 1 kHz a 768 kHz)."));

    language.setLanguagePreference (before);
}

TEST (AudioFileOpener, DeckAndPadReportWhyALoadFailed)
{
    auto& language = LanguageManager::getInstance();
    const int before = language.getPreference();
    language.setLanguagePreference (2); // English

    juce::AudioFormatManager formats;
    registerEngineAudioFormats (formats);
    juce::TimeSliceThread streaming ("Streaming");
    DeckPlayer deck (formats, streaming);
    SamplerBank pads;

    // A directory that carries a WAV name. It is deleted first so that createDirectory does not
    // meet whatever an earlier run left behind.
    const auto folder = HostileAudioFiles::folder().getChildFile ("folder.wav");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    const auto slow = HostileAudioFiles::write ("twenty-hertz.wav", HostileAudioFiles::wavDeclaring (20, 2, 4800));
    const auto good = HostileAudioFiles::write ("fine.wav", HostileAudioFiles::wavDeclaring (48000, 2, 4800));

    EXPECT_FALSE (deck.loadFile (folder));
    EXPECT_EQ (deck.getLoadError(), "Not an audio file (it is a folder or a special file).");
    EXPECT_FALSE (pads.loadSample (3, slow, formats, 48000.0));
    EXPECT_EQ (pads.getLoadError(), "Unsupported sample rate: 20 Hz (1 kHz to 768 kHz are supported).");
    // A path that does not exist gives the generic unreadable message, not the folder message
    // above.
    EXPECT_FALSE (deck.loadFile (HostileAudioFiles::folder().getChildFile ("missing.wav")));
    EXPECT_EQ (deck.getLoadError(), "This audio file cannot be read.");

    // A successful load after the failed ones leaves getLoadError empty, so a stored error does
    // not outlive the next good load.
    EXPECT_TRUE (deck.loadFile (good));
    EXPECT_TRUE (deck.getLoadError().isEmpty());
    EXPECT_TRUE (pads.loadSample (3, good, formats, 48000.0));
    EXPECT_TRUE (pads.getLoadError().isEmpty());

    language.setLanguagePreference (before);
}
