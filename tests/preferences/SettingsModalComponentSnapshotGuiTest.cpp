// Every tab of the preferences window in the three languages, at the window's
// own size and at its minimum size: rendered, optionally written out as PNG
// files to look at (DRAVIK_PREFS_SNAPSHOTS names the folder), and checked for
// controls that leave the window or texts that do not fit their labels.
#include "app/MidiPreferencesLink.h"
#include "app/OnlineKeyLink.h"
#include "common/SettingsFile.h"
#include "engine/AudioEngine.h"
#include "midi/MidiManager.h"
#include "support/MessageLoop.h"
#include "support/PreferencesTestAccess.h"

#include <gtest/gtest.h>

namespace
{
    const char* const languageCodes[] = { "es", "en", "pt" };

    // Labels whose text is allowed to wrap over several lines.
    bool wraps (const juce::Label& label) { return label.getHeight() >= 30; }

    // Walks every visible child of c with a width, at any depth, and adds a line to problems for
    // each fault. Bounds are compared in root's coordinates, with 1 px of slack.
    void collectProblems (juce::Component& c, juce::Rectangle<int> visibleArea, juce::Component& root, juce::StringArray& problems)
    {
        for (auto* child : c.getChildren())
        {
            if (! child->isVisible() || child->getWidth() <= 0)
                continue;
            // Converting into root's space lets a child nested several levels down be compared
            // with visibleArea, which is given in root's own coordinates.
            const auto area = root.getLocalArea (child, child->getLocalBounds());
            if (area.getRight() > visibleArea.getRight() + 1)
                problems.add ("past the right edge: " + child->getName() + " " + area.toString());
            // Labels 30 px or taller are exempt, because they may wrap. Any other label is flagged
            // when its text, measured in its own font, is wider than the label plus 1 px.
            if (auto* label = dynamic_cast<juce::Label*> (child))
                if (! wraps (*label) && label->getFont().getStringWidthFloat (label->getText()) > (float) label->getWidth() + 1.0f)
                    problems.add ("text does not fit: \"" + label->getText() + "\" in " + juce::String (label->getWidth()) + " px");
            if (auto* text = dynamic_cast<WrappedText*> (child))
                if (text->heightForWidth (text->getWidth()) > text->getHeight() + 1)
                    problems.add ("paragraph taller than its place: \"" + text->getText().substring (0, 30) + "...\"");
            // The device selector itself is checked, but the search does not go into its children.
            if (dynamic_cast<juce::AudioDeviceSelectorComponent*> (child) == nullptr)
                collectProblems (*child, visibleArea, root, problems);
        }
    }
}

TEST (SettingsModalSnapshots, EveryTabInEveryLanguageFitsAndRenders)
{
    AudioEngine engine;
    MidiManager midiManager (engine);
    MidiPreferencesLink midi (midiManager);
    const auto folderPath = juce::SystemStats::getEnvironmentVariable ("DRAVIK_PREFS_SNAPSHOTS", {});
    // With the variable unset or empty, folder stays a default File, and nothing is written to
    // disk.
    const juce::File folder = folderPath.isNotEmpty() ? juce::File (folderPath) : juce::File();
    if (folder != juce::File())
        folder.createDirectory();

    // Stored keys and AI switched on: the status lines show their longest
    // texts (the active AI line names the provider and the model).
    auto keys = OnlineKeyLink::actions();
    ASSERT_TRUE (keys.setYouTubeKey ("AIzaSyTestKeyForTheSnapshots"));
    keys.setAIEnabled (true);
    keys.setAIProvider (0);
    ASSERT_TRUE (keys.setAIKey (0, "gemini-test-key"));

    for (int language = 0; language < 3; ++language)
    {
        // Preferences 1 to 3 line up with languageCodes, so index 0 is "es" with preference 1. The
        // window is built after this call, inside the loop, so it is created while that language
        // is in use.
        LanguageManager::getInstance().setLanguagePreference (language + 1);
        SettingsModalComponent prefs (engine, midi, 0, {}, keys);
        // Each tab is checked at 740x540 and again at the window's declared minimum size.
        for (auto size : { juce::Point<int> (740, 540), juce::Point<int> (SettingsModalComponent::minimumWidth, SettingsModalComponent::minimumHeight) })
        {
            prefs.setSize (size.x, size.y);
            for (int tab = 0; tab < SettingsModalComponent::numTabs; ++tab)
            {
                prefs.selectTab (tab);
                // Gives the message loop 5 ms after the tab switch, before the snapshot and the
                // checks run.
                runMessageLoopFor (5);
                const auto image = prefs.createComponentSnapshot (prefs.getLocalBounds());
                EXPECT_EQ (image.getWidth(), size.x);

                auto window = testAccess (prefs);
                juce::StringArray problems;
                // The viewport's own bounds at zero origin form the visible area. Content that
                // reaches past the viewport's right edge is therefore flagged, even though the
                // viewport could scroll to it.
                collectProblems (window.content, window.viewport.getBounds().withZeroOrigin(), window.viewport, problems);
                for (auto& b : window.tabButtons)
                {
                    if (b->getX() < 0 || b->getRight() > size.x)
                        problems.add ("tab button outside the window: " + b->getText());
                    const juce::Font under (9.5f, juce::Font::bold);
                    // A bold 9.5 font's width scaled by 9/9.5 estimates the text's width at 9. For
                    // example, a 95 px label counts as 90 px, so the button must be wider than 96
                    // px.
                    if (! b->fitsBesideIcon() && under.getStringWidthFloat (b->getText()) * 9.0f / 9.5f > (float) b->getWidth() - 6.0f)
                        problems.add ("tab text fits neither beside nor under its icon: " + b->getText());
                }
                EXPECT_TRUE (problems.isEmpty()) << languageCodes[language] << " tab " << tab << " at " << size.x << "x" << size.y
                                                 << ":\n" << problems.joinIntoString ("\n");

                if (folder != juce::File())
                {
                    // The file name looks like "es_tab0_740x540.png", one per language, tab and
                    // size.
                    juce::FileOutputStream out (folder.getChildFile (juce::String (languageCodes[language]) + "_tab" + juce::String (tab)
                                                                     + "_" + juce::String (size.x) + "x" + juce::String (size.y) + ".png"));
                    // JUCE's FileOutputStream appends to an existing file. Rewinding and
                    // truncating makes a snapshot from an earlier run get replaced.
                    out.setPosition (0);
                    out.truncate();
                    juce::PNGImageFormat().writeImageToStream (image, out);
                }
            }
        }
    }
    // Puts the language preference back to 0 and deletes the settings file, so the stored keys and
    // the language chosen here do not carry over to other tests.
    LanguageManager::getInstance().setLanguagePreference (0);
    getSettingsFile().deleteFile();
}
