#pragma once

#include "common/LanguageManager.h"
#include "common/UpdateActions.h"
#include "ui/DjButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The Version tab of the preferences: the running version, a check of the
// published releases, the recent releases in a combo box and the download
// and start of the chosen one's installer, with a progress bar.
//
// Its own coordinates are the content area's: controls from x 20 across the
// width less 40. Everything runs on the message thread; the check and the
// download report back through callbacks that hold a weak reference to this
// tab, so a result that arrives after the window has closed is dropped.
class VersionTab : public juce::Component,
                   private LanguageManager::Listener
{
public:
    explicit VersionTab (UpdateActions actions);
    ~VersionTab() override;

    // Told whether the newest release is newer than this build, after every
    // completed check (the top bar's update button follows it).
    std::function<void (bool)> onUpdateAvailabilityChanged;

    // The window shows this tab: the progress bar shows only while a download
    // runs, the install status only when it has a text, and a first showing
    // (no list, no check running) starts a check.
    void tabShown();

    // The check button, and the window's first showing of the tab.
    void checkUpdatesFromUI();
    // The Install button.
    void installSelectedVersion();

    static void handleUpdateInfo (juce::WeakReference<juce::Component> tab, const UpdateInfo& info);
    static void handleDownloadProgress (juce::WeakReference<juce::Component> tab, float fraction, const juce::String& text);
    static void handleDownloadFinished (juce::WeakReference<juce::Component> tab, bool success,
                                       const juce::String& message, const juce::File& file);

    // Re-labels the title, the check button, the change caption, the hint and
    // the Install button; the placeholder and the status lines keep the
    // language they were written in.
    void updateTexts();

    // The bottom edge of the lowest control that can show, plus the margin.
    int getContentHeight() const;

    void resized() override;

    // The children and state that tests check, reached only through this
    // (defined in tests/support/ViewTestAccess.h).
    struct TestAccess;

private:
    void languageChanged() override { updateTexts(); }

    UpdateActions actions;

    juce::Label sectionTitle, currentVersionLabel, versionStatusLabel;
    DjButton checkUpdatesButton { "checkUpdates" };
    juce::Label changeCaption, hintMarker;
    juce::ComboBox releaseCombo;
    DjButton installButton { "install" };
    juce::Label installStatusLabel;

    double downloadProgress = -1.0;
    juce::ProgressBar installProgressBar { downloadProgress };
    bool isDownloading = false;
    bool isCheckingUpdates = false;
    std::vector<ReleaseInfo> releases;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionTab)
};
