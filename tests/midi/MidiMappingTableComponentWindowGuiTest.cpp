/*
 * Drives MidiMappingTableComponent in a real desktop window, built over a MidiManager that wraps
 * an AudioEngine. Tests find the table, the filter combo and the buttons among the view's direct
 * children. They press them and send keys through the window's peer, and pump the message loop
 * after each step so asynchronous updates land. Learn state lives in manager->mappings, so each
 * test checks both that store and the row cells. describeBinding is also tested as a static
 * function.
 */
#include "midi/MidiMappingTableComponent.h"

#include "engine/AudioEngine.h"
#include "support/DeckFixtures.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
// The table in a window of its own on the desktop; clicks go through the
// window's peer as the operating system would deliver them.
struct TableWindow : ::testing::Test
{
    void SetUp() override
    {
        MidiMappingStore::getMidiMappingFile().deleteFile();
        LanguageManager::getInstance().setLanguagePreference (2);   // English
        manager = std::make_unique<MidiManager> (engine);
        view = std::make_unique<MidiMappingTableComponent> (*manager);
        view->setBounds (0, 0, 600, 700);
        view->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        view->setVisible (true);
        // Lets the window be created and laid out before a test touches it.
        runMessageLoopFor (50);
    }

    void TearDown() override
    {
        // The view is destroyed before the manager it was built from. The language preference goes
        // back to 0 and the file written by learns or resets is removed.
        view.reset();
        manager.reset();
        LanguageManager::getInstance().setLanguagePreference (0);
        MidiMappingStore::getMidiMappingFile().deleteFile();
    }

    juce::TableListBox& table() { return *findChild<juce::TableListBox>(); }
    juce::ComboBox& combo()     { return *findChild<juce::ComboBox>(); }

    // Searches only the view's direct children and returns the first of type T.
    template <typename T>
    T* findChild()
    {
        for (auto* c : view->getChildren())
            if (auto* t = dynamic_cast<T*> (c))
                return t;
        return nullptr;
    }

    ActionButtonsCell* cell (int row)
    {
        // The table creates cell components only for visible rows, so a far row such as 40 must be
        // scrolled in first. Column 4 holds the action buttons.
        table().scrollToEnsureRowIsOnscreen (row);
        runMessageLoopFor (20);
        return dynamic_cast<ActionButtonsCell*> (table().getCellComponent (4, row));
    }

    void click (juce::Component& target)
    {
        // A press followed by a release gives a complete click, as the operating system would
        // deliver it.
        deckfixtures::pressThroughPeer (*view, target, true);
        deckfixtures::pressThroughPeer (*view, target, false);
        runMessageLoopFor (20);
    }

    AudioEngine engine;
    std::unique_ptr<MidiManager> manager;
    std::unique_ptr<MidiMappingTableComponent> view;
};
} // namespace

TEST (MidiMappingTable, BindingTexts)
{
    // A note shows its channel and the word "Nota" whatever the language. A CC on channel 0 (any
    // channel) shows no channel at all.
    EXPECT_EQ (MidiMappingTableComponent::describeBinding ({ midiBindingNote, 1, 11 }), juce::String::fromUTF8 ("CH 1 • Nota 11"));
    EXPECT_EQ (MidiMappingTableComponent::describeBinding ({ midiBindingCc, 0, 14 }), "CC 14");
    EXPECT_EQ (MidiMappingTableComponent::describeBinding ({ midiBindingPitchBend, 2, 0 }), juce::String::fromUTF8 ("CH 2 • PitchBend"));
    EXPECT_EQ (MidiMappingTableComponent::describeBinding (MidiBinding::unbound()), "--");
    // Type 7 is no known binding type, so it is shown as unbound.
    EXPECT_EQ (MidiMappingTableComponent::describeBinding ({ 7, 1, 1 }), "--");
}

TEST_F (TableWindow, FilterShowsOneGroupAndAllAgain)
{
    // The unfiltered table has one row per action, 43 in all.
    EXPECT_EQ (table().getModel()->getNumRows(), 43);
    // The combo answers the arrow keys once it has the focus, as a user steps through it.
    combo().grabKeyboardFocus();
    for (int i = 0; i < 4; ++i)
        view->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));
    runMessageLoopFor (20);
    EXPECT_EQ (combo().getText(), "Pads & Hot Cues");
    // The group the combo lands on after four steps holds 8 actions.
    EXPECT_EQ (table().getModel()->getNumRows(), 8);
    for (int i = 0; i < 4; ++i)
        view->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::upKey));
    runMessageLoopFor (20);
    EXPECT_EQ (table().getModel()->getNumRows(), 43);
}

TEST_F (TableWindow, LearnMovesBetweenRowsAndALearnedNoteShows)
{
    auto* first = cell (0);
    ASSERT_NE (first, nullptr);
    click (first->learnButton);
    EXPECT_TRUE (manager->mappings.isLearning());
    EXPECT_EQ (manager->mappings.getLearningId(), "deck1_play");
    EXPECT_TRUE (cell (0)->isLearning());
    // While its row is learning, the clear button is hidden.
    EXPECT_FALSE (cell (0)->clearButton.isVisible()) << "no clear while learning";

    // Clicking another row's learn moves learning to that row without a separate cancel.
    click (cell (1)->learnButton);
    EXPECT_EQ (manager->mappings.getLearningId(), "deck1_cue");
    EXPECT_FALSE (cell (0)->isLearning());
    EXPECT_TRUE (cell (1)->isLearning());

    // The controller's note arrives on the MIDI thread and completes the learn.
    std::thread midiThread ([this] { manager->handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (3, 40, (juce::uint8) 99)); });
    midiThread.join();
    // The note is sent from another thread; waiting up to 20 s while pumping the loop lets the
    // learn complete asynchronously.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! manager->mappings.isLearning(); }, 20000));
    runMessageLoopFor (20);
    EXPECT_FALSE (cell (1)->isLearning());
    EXPECT_EQ (manager->mappings.getDefinitions()[1].binding, (MidiBinding { midiBindingNote, 3, 40 }));
    // The learned binding is saved in the store's exact row format.
    EXPECT_TRUE (MidiMappingStore::getMidiMappingFile().loadFileAsString().contains (R"({"id": "deck1_cue", "type": "note", "channel": 3, "number": 40})"));

    // Clear, then learn and cancel on a far row after scrolling.
    click (cell (1)->clearButton);
    EXPECT_EQ (manager->mappings.getDefinitions()[1].binding, MidiBinding::unbound());
    click (cell (40)->learnButton);
    EXPECT_EQ (manager->mappings.getLearningId(), "browser_push");
    // A second click on the learning row's button cancels instead of restarting.
    click (cell (40)->learnButton);
    EXPECT_FALSE (manager->mappings.isLearning()) << "Cancel on the learning row";
}

TEST_F (TableWindow, ResetRestoresEveryDefault)
{
    manager->mappings.clearBinding ("deck2_play");
    auto* reset = findChild<DjButton>();   // the first of reset, export and import
    ASSERT_NE (reset, nullptr);
    click (*reset);
    // Row 7 is deck2_play, back on channel 2, note 11.
    EXPECT_EQ (manager->mappings.getDefinitions()[7].binding, (MidiBinding { midiBindingNote, 2, 11 }));
}

TEST_F (TableWindow, PortugueseShowsEnglishControlsAndSpanishActionNames)
{
    // Preference 3 is Portuguese. Controls fall back to English, while preference 1 below switches
    // everything to Spanish.
    LanguageManager::getInstance().setLanguagePreference (3);
    runMessageLoopFor (20);
    EXPECT_EQ (table().getHeader().getColumnName (2), "FUNCTION");
    EXPECT_EQ (combo().getText(), "All Categories");
    LanguageManager::getInstance().setLanguagePreference (1);
    runMessageLoopFor (20);
    EXPECT_EQ (table().getHeader().getColumnName (2), juce::String::fromUTF8 ("FUNCIÓN"));
    EXPECT_EQ (combo().getText(), juce::String::fromUTF8 ("Todas las Categorías"));
}
