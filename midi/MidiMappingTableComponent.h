#pragma once

#include "common/LanguageManager.h"
#include "midi/ActionButtonsCell.h"
#include "midi/MidiManager.h"
#include "ui/DjButton.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

// The MIDI learn table: every controller action of the mapping store,
// filtered by group, with its current binding, a Learn/Cancel and a clear
// button per row, and reset, export and import for the whole mapping.
// Message thread only.
class MidiMappingTableComponent : public juce::Component,
                                  public juce::TableListBoxModel,
                                  public LanguageManager::Listener
{
public:
    explicit MidiMappingTableComponent (MidiManager& manager);
    ~MidiMappingTableComponent() override;

    void updateTexts();
    void languageChanged() override { updateTexts(); }
    void rebuildRows();

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int column, bool selected, juce::Component* existing) override;

    void exportMapping();
    void importMapping();

    void paint (juce::Graphics&) override;
    void resized() override;

    // "--", or the channel ("CH 3 • ", nothing for any channel) and the
    // note, controller or pitch bend.
    static juce::String describeBinding (const MidiBinding& binding);

    // The one-line status after a failed export or import ("" when none).
    juce::String getStatusText() const { return statusText; }
    // Where that line is drawn (empty when there is none).
    juce::Rectangle<int> getStatusArea() const { return statusArea; }

private:
    bool isLearningRow (const MidiActionDefinition& d) const;
    void showStatus (const juce::String& text);

    MidiMappingStore& store;
    int categoryFilter = 0;
    juce::ComboBox categoryCombo;
    DjButton resetButton { "reset" }, exportButton { "export" }, importButton { "import" };
    juce::TableListBox table;
    std::vector<MidiActionDefinition> rows;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::String statusText;
    juce::Rectangle<int> statusArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMappingTableComponent)
};
