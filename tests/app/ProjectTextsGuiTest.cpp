// Texts the program adds of its own (messages and captions beyond the fixed
// texts of its views) follow the interface language: each shows something
// other than its English form in Spanish and in Portuguese, also when the
// language changes while the text is on screen.
#include "common/LanguageManager.h"
#include "common/SettingsFile.h"
#include "engine/AudioEngine.h"
#include "engine/formats/AudioFileOpener.h"
#include "midi/MidiMappingStore.h"
#include "preferences/DevicesTab.h"
#include "support/MessageLoop.h"
#include "support/PreferencesTestAccess.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    void useLanguage (int language)
    {
        // The preference's numbering: 1 Spanish, 2 English, 3 Portuguese.
        LanguageManager::getInstance().setLanguagePreference (language + 1);
        ASSERT_EQ (LanguageManager::getInstance().getLanguage(), language);
    }

    juce::String importError (const juce::File& file)
    {
        MidiMappingStore store;
        EXPECT_FALSE (store.importFromFile (file));
        return store.getLastError();
    }

    // The captions of the Devices tab, its own and those of the framework's
    // device selector on it, in the order they stand in the tab.
    juce::StringArray captionsOf (juce::Component& c)
    {
        juce::StringArray texts;
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            if (label->getText().trim().isNotEmpty())
                texts.add (label->getText());
        for (auto* child : c.getChildren())
            texts.addArray (captionsOf (*child));
        return texts;
    }

    struct ProjectTexts : public ::testing::Test
    {
        void TearDown() override
        {
            getSettingsFile().deleteFile();
            LanguageManager::getInstance().loadFromSettings();
        }
    };
}

TEST_F (ProjectTexts, EachFollowsTheLanguage)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("texts");
    folder.createDirectory();
    const auto notAMapping = folder.getChildFile ("mapping.json");
    notAMapping.replaceWithText ("[1, 2, 3]");
    const auto missing = folder.getChildFile ("missing.json");

    struct Row
    {
        const char* what;
        std::function<juce::String()> text;
    };
    const Row rows[] = {
        { "a deck's refusal of a file it cannot read", [] { return AudioFileOpener::unreadableMessage(); } },
        { "a deck's refusal of a folder or special file", [] { return AudioFileOpener::notARegularFileMessage(); } },
        { "a deck's refusal shown before the language changed",
          [] { return AudioFileOpener::inCurrentLanguage ("Unsupported sample rate: 2147483647 Hz (1 kHz to 768 kHz are supported)."); } },
        { "the MIDI import of a file that is no mapping", [&] { return importError (notAMapping); } },
        { "the MIDI import of a file that cannot be read", [&] { return importError (missing); } },
    };

    std::vector<juce::String> english;
    useLanguage (1);
    for (const auto& row : rows)
        english.push_back (row.text());

    for (int language : { 0, 2 })
    {
        useLanguage (language);
        for (size_t i = 0; i < std::size (rows); ++i)
        {
            SCOPED_TRACE (juce::String (rows[i].what) + ", language " + juce::String (language));
            const auto text = rows[i].text();
            EXPECT_TRUE (text.isNotEmpty());
            EXPECT_NE (text, english[i]);
        }
    }
    EXPECT_TRUE (AudioFileOpener::inCurrentLanguage (english[2]).contains ("2147483647")) << "the value is kept";
}

// The Devices tab, built in English and then told that the language changed
// (as the window's General tab does): no caption of the tab or of the
// framework's device selector on it keeps its English form.
TEST_F (ProjectTexts, TheDevicesTabCaptionsFollowALanguageChangeWhileItIsOpen)
{
    for (int language : { 0, 2 })
    {
        SCOPED_TRACE (language);
        useLanguage (1);
        AudioEngine engine;
        DevicesTab tab (engine);
        tab.layoutFor (700);
        const auto english = captionsOf (tab);
        ASSERT_TRUE (english.contains ("Audio device type:")) << english.joinIntoString (" | ");

        useLanguage (language);
        tab.updateTexts();
        tab.layoutFor (700);
        const auto shown = captionsOf (tab);
        for (const auto& caption : english)
            EXPECT_FALSE (shown.contains (caption)) << caption.toStdString();
    }
}
