#pragma once

#include "platform/WindowMinimumSize.h"
#include "ui/DefaultLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The application object: migrates the old data folder once, opens the main
// window and, with --snapshot, writes a picture of the window and quits.
class DravikApplication : public juce::JUCEApplication
{
public:
    class MainWindow : public juce::DocumentWindow,
                       private juce::Timer
    {
    public:
        explicit MainWindow (const juce::String& name);
        ~MainWindow() override;
        void closeButtonPressed() override;
        // Focus given to the window (a window manager activating it, a click on
        // its frame) goes on to the content, so that its shortcuts work at once.
        void focusGained (FocusChangeType) override;

        // The smallest window in which every deck and mixer control keeps a
        // usable size with both the FX and the sampler strips shown.
        static constexpr int minimumWidth = 1228, minimumHeight = 648;

        // The window's bounds (inside its frame) that centre the framed
        // window in the user area, shrunk to leave a margin but never below
        // the minimum; a framed minimum larger than the area keeps its top
        // left corner (title bar) in the area. Exposed for tests.
        static juce::Rectangle<int> fitToUserArea (juce::Rectangle<int> userArea,
                                                   juce::BorderSize<int> frame,
                                                   int contentWidth, int contentHeight);

        // After a change of the screen (a smaller resolution, a panel that
        // came): the framed window goes back inside the part of the screen
        // left to it, shrunk where it must be but not below its minimum.
        // A window in the window manager's full screen or maximised is left
        // to the window manager; one in the full screen of its own (no
        // window manager) takes the new screen.
        void keepInsideScreen();

        // The top bar's full-screen button: the window manager's full screen
        // (no title bar, the whole screen), or without a window manager the
        // display's whole area; the second press gives the window back.
        void toggleFullScreen();
        bool isInFullScreen();

    private:
        void moved() override;
        void resized() override;
        void visibilityChanged() override;
        void lookAndFeelChanged() override;
        void timerCallback() override;
        // Puts the window back where it was placed when, in its first
        // seconds, it is found where it stood before.
        void keepPlacement();
        // The smallest size, given to the window manager inside the frame.
        std::unique_ptr<WindowMinimumSize> minimumSize;
        // Where the window stood before a full screen of its own.
        std::optional<juce::Rectangle<int>> boundsBeforeOwnFullScreen;

        // Where the window stood before it was placed, where it was placed,
        // and until when a return to the first is undone.
        struct Placement
        {
            juce::Rectangle<int> unplaced, placed;
            juce::uint32 untilMs = 0;
        } placement;
        static constexpr int placementGuardMs = 3000, placementCheckMs = 50;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    enum class MigrationResult { notNeeded, copied, failed };

    DravikApplication() = default;
    ~DravikApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}
    void memoryWarningReceived() override {}
    void systemRequestedQuit() override;

    // Copies <appData>/Tuvemo to <appData>/Dravik when the old folder exists
    // and nothing named "Dravik" does. The copy goes to a temporary sibling
    // first and is renamed only when complete, so a failed copy is retried
    // at the next start instead of leaving half a data folder behind.
    static MigrationResult migrateDataFolder (const juce::File& applicationDataDirectory);

    // The path behind "--snapshot" (with or without "="), or an empty
    // optional when the option is not on the command line.
    static std::optional<juce::String> snapshotPathFromCommandLine (const juce::String& commandLine);

    // Writes a PNG of the component to path through a temporary file.
    // Returns false (and writes nothing at path) on any failure.
    static bool writeComponentSnapshot (juce::Component& component, const juce::File& path);

    // Removes what killed runs left behind: the temporary files of the
    // kept files' saves and the partial downloads, each by the name its
    // owner gives it, in the folders the program owns (in the downloads
    // folder only ".dravik-download-<hex>.part"), and only files no running
    // instance holds. Runs at start on a worker thread; returns how many went.
    static int removeLeftovers();

private:
    void writeSnapshot (const juce::String& path);
    // The screen, the work area or the desktop scale changed.
    void screenChanged();
    // The last step of shutdown(): ends the process with the application's
    // return value once nothing is left to close, write or end.
    void endProcess();

    // The look every window and component starts from, held from before the
    // main window opens until after it has gone: the main component holds it
    // too, and were it the last holder, the look's release while the window
    // is taken apart would make the framework refresh that window (recreate
    // its native window, restore full screen) around a half-deleted content.
    std::optional<juce::SharedResourcePointer<DefaultLookAndFeel>> lookAndFeel;
    std::unique_ptr<MainWindow> mainWindow;
};
