#pragma once

#include "preferences/SettingsPage.h"
#include "ui/DjButton.h"

class AudioEngine;

// Tab 0: interface language, deck behaviour (jog mode and pitch range, live
// on both decks), the recording folder and the YouTube downloads folder. The
// language and the folders are stored by their owners at once; autoplay
// waits for Apply. Load Lock, Auto-CUE and the refresh rate are shown as
// choices that nothing reads yet.
class GeneralTab : public SettingsPage
{
public:
    GeneralTab (AudioEngine& engine, std::function<void()> downloadsFolderChanged);

    void layoutFor (int width) override;
    void updateTexts() override;
    void refresh() override;
    juce::String apply() override;

    void refreshRecordingFolderField();
    void refreshDownloadsFolderField();

    struct TestAccess;

private:
    struct FolderRow
    {
        DjButton browse { "browse" }, open { "open" }, reset { "default" };
    };

    static void wakeViews();
    void styleFolderRow (FolderRow& row);
    void layoutFolderRow (juce::TextEditor& editor, FolderRow& row, int y, int A);
    void chooseFolder (const juce::String& title, const juce::File& start, std::function<void (const juce::File&)> apply);

    AudioEngine& engine;
    std::function<void()> downloadsFolderChanged;

    juce::Label languageTitle, languageCaption;
    juce::ComboBox languageBox;
    juce::Label deckTitle;
    juce::ToggleButton loadLockToggle;
    juce::Label jogCaption;
    juce::ComboBox jogModeBox;
    juce::Label pitchCaption;
    juce::ComboBox pitchRangeBox;
    juce::ToggleButton autoCueToggle, autoplayToggle;
    juce::Label displayTitle, refreshCaption;
    juce::ComboBox refreshRateBox;
    juce::Label recordingTitle, recordingCaption;
    juce::TextEditor recordingFolderEditor;
    FolderRow recordingRow;
    juce::Label downloadsTitle;
    juce::ToggleButton saveDownloadsToggle;
    juce::Label downloadsCaption;
    juce::TextEditor downloadsFolderEditor;
    FolderRow downloadsRow;

    std::unique_ptr<juce::FileChooser> folderChooser;
};
