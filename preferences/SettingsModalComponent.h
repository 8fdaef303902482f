#pragma once

#include "common/LanguageManager.h"
#include "common/OnlineKeyActions.h"
#include "common/UpdateActions.h"
#include "preferences/SettingsPage.h"
#include "preferences/SettingsTabButton.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <memory>

class AudioEngine;
class MidiTabHost;

// The preferences window's content: a row of ten tab buttons, the shown
// tab's page in a scrolling area, and the footer with Undo and Apply. Most
// settings take effect the moment they are edited (through their owners);
// Apply stores the few that wait for it and closes the window, unless one of
// them failed, in which case the footer says why and the window stays open.
// A page whose Apply finishes later (the audio device opened again) keeps the
// window open, saying so, until its outcome is known.
// Created each time the window opens, so every page starts from its owners'
// values. Message thread only.
class SettingsModalComponent : public juce::Component,
                               private LanguageManager::Listener
{
public:
    enum SettingsTab { generalTab, devicesTab, soundTab, midiTab, shortcutsTab, streamingTab,
                       aiMatchTab, donateTab, designTab, versionTab, numTabs };

    // The smallest size the window can be dragged to: the tab row and the
    // shortcut card still fit.
    static constexpr int minimumWidth = 720, minimumHeight = 490;

    // updates: the release service's operations for the Version and Donate
    // tabs (empty ones: no check, no page to open). keys: the YouTube and AI
    // settings for the Streaming and AI Match tabs (empty ones: no key shown,
    // nothing stored).
    SettingsModalComponent (AudioEngine& engine, MidiTabHost& midi, int initialTab, UpdateActions updates = {},
                            OnlineKeyActions keys = {});
    ~SettingsModalComponent() override;

    std::function<void()> onClose;
    std::function<void()> onDownloadsFolderChanged;
    std::function<void (bool)> onUpdateAvailabilityChanged;

    // The window's title in the current language; the open window follows a
    // change of language.
    static juce::String windowTitle();

    void selectTab (int tab);
    int getCurrentTab() const noexcept { return currentTab; }
    void updateTexts();
    void applySettings();

    void paint (juce::Graphics&) override;
    void resized() override;
    // A click on a control that takes no keys leaves them where they were
    // (ui/KeysStayTraverser); Tab skips what has no room on screen.
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    struct TestAccess;

private:
    void languageChanged() override { updateTexts(); }
    // A page's Apply that finished later: closes the window when it took
    // (and nothing else failed), else says why.
    void applyFinished (const juce::String& reason);
    void showFooterStatus (const juce::String& text, DjPalette::Role colour);
    void refreshTabVisibility();
    void layoutContent (int width);
    void setupTabButton (DjButton& button, LucideIcons::IconType icon, int tab);
    static void setTabButtonSelected (DjButton& button, bool selected);
    SettingsPage& page (int tab) { return *pages[(size_t) tab]; }

    AudioEngine& engine;
    MidiTabHost& midiHost;
    int currentTab = 0;

    std::array<std::unique_ptr<SettingsTabButton>, numTabs> tabButtons;
    std::array<std::unique_ptr<SettingsPage>, numTabs> pages;

    juce::TextButton undoButton, applyButton;
    juce::Label footerStatus;
    bool appliedWithFailure = false;
    juce::Viewport viewport;
    juce::Component content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsModalComponent)
};
