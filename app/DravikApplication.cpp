#include "app/DravikApplication.h"
#include "platform/ChildReaper.h"
#include "platform/DesktopDisplays.h"
#include "platform/DesktopWatch.h"
#include "platform/FileIdentity.h"
#include "platform/LockedFile.h"
#include "platform/ProcessRunner.h"
#include "platform/QuitSignals.h"
#include "platform/SecretProtector.h"
#include "platform/WindowManagerFrame.h"

#include "app/MainComponent.h"
#include "common/BackgroundWork.h"
#include "common/BuildVersion.h"
#include "common/KeptFileWriter.h"
#include "common/SettingsFile.h"
#include "library/LibraryCache.h"
#include "midi/MidiMappingStore.h"
#include "online/AIService.h"
#include "online/SoundCloudService.h"
#include "online/ThumbnailCache.h"
#include "online/UpdateService.h"
#include "online/YouTubeAudioDownloader.h"
#include "ui/DjPalette.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#if defined (__SANITIZE_ADDRESS__)
 #include <sanitizer/lsan_interface.h>
#endif

using Role = DjPalette::Role;

namespace
{
    const juce::Colour windowBackground = DjPalette::get (Role::windowBackground);
    constexpr int displayMargin = 16;
    // How long the start waits for the window manager to tell the frame.
    constexpr int frameAnswerWaitMs = 500;
    constexpr int snapshotDelayMs = 400;
    const char* const defaultSnapshotPath = "/tmp/dravik_snap.png";
    // The mark inside a migration's staging folder.
    const char* const stagingMark = ".dravik-migration-staging";

    // Copies a folder tree; symbolic links to folders are not followed (a
    // link back up the tree would never end).
    bool copyTreeChecked (const juce::File& source, const juce::File& target)
    {
        if (! target.createDirectory())
            return false;

        for (const auto& entry : juce::RangedDirectoryIterator (source, false, "*",
                                                                juce::File::findFilesAndDirectories))
        {
            const auto& f = entry.getFile();
            const auto destination = target.getChildFile (f.getFileName());
            if (entry.isDirectory())
            {
                if (f.isSymbolicLink())
                    continue;
                if (! copyTreeChecked (f, destination))
                    return false;
            }
            else if (f.isSymbolicLink() && ! f.exists())
            {
                continue; // a dangling link has nothing to copy
            }
            else if (! KeptFileWriter::copyWhole (f, destination))
            {
                return false;
            }
        }
        return true;
    }
}

//==============================================================================
DravikApplication::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name, windowBackground, juce::DocumentWindow::allButtons, false)
{
    // Built off the desktop and put there once it is whole: on a window
    // already on the desktop, the native title bar and resizability make the
    // framework create its native window anew and map it at once, at
    // whatever size it has (a small framed square, then the content's size
    // over the screen's edge).
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (true, true);
    // No largest size: the window may take any screen, maximised or not.
    setResizeLimits (minimumWidth, minimumHeight, 0x3fffffff, 0x3fffffff);
    minimumSize = std::make_unique<WindowMinimumSize> (*this, minimumWidth, minimumHeight);

    auto* content = getContentComponent();
    const int contentW = content != nullptr ? content->getWidth() : getWidth();
    const int contentH = content != nullptr ? content->getHeight() : getHeight();

    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        auto userArea = display->userArea;
        if (auto workArea = WindowManagerFrame::workArea())
            if (auto inside = userArea.getIntersection (*workArea); ! inside.isEmpty())
                userArea = inside;

        // A first place without the frame, then the window goes on the
        // desktop, still hidden, so that the window manager can be asked for
        // the frame it will draw around it.
        setBounds (fitToUserArea (userArea, {}, contentW, contentH));
        addToDesktop();

        // The window is placed by its frame: the window manager's title bar
        // and borders, asked for before the window shows (the framework
        // learns them only once it is on the screen), within the part of the
        // screen that panels and docks leave.
        juce::BorderSize<int> frame;
        if (auto* peer = getPeer())
            frame = WindowManagerFrame::frameOf (*peer, frameAnswerWaitMs);

        const auto bounds = fitToUserArea (userArea, frame, contentW, contentH);
        // The framework reads the frame after each move of its window and
        // places the window by it from then on: one move first, so that the
        // placement below counts the frame announced just now.
        WindowManagerFrame::moveOnceForFrame (*this, frame);
        const auto unplaced = getBounds();
        setBounds (bounds);
        placement.unplaced = unplaced;
        placement.placed = getBounds();
    }
    else
    {
        // No display known (the framework's own centring would read it):
        // at the screen's corner, at the content's size.
        setBounds (0, 0, juce::jmax (minimumWidth, contentW), juce::jmax (minimumHeight, contentH));
        addToDesktop();
    }

    // The framework moves its window once more, to the bounds the window
    // has then, when it first paints it: before the map, while those bounds
    // are the placed ones, not after it, when they may be those read while
    // the window manager was still framing the window (its frame not yet
    // moved from the screen's corner).
    if (auto* peer = getPeer())
    {
        peer->repaint ({ 0, 0, 1, 1 });
        peer->performAnyPendingRepaintsNow();
    }

    // The one map of the window, at its place.
    setVisible (true);

    // Now and then the server's answer to the move above arrives after the
    // placement and puts the window back where it stood before it was
    // placed. A window found there in its first seconds is placed again; one
    // the user has moved is not.
    placement.untilMs = juce::Time::getMillisecondCounter() + placementGuardMs;
    startTimer (placementCheckMs);
}

DravikApplication::MainWindow::~MainWindow()
{
    stopTimer();
    // The content goes while the window still stands whole, and no longer
    // on the screen: nothing a change of look or of screen makes the
    // framework do to a window on the desktop (a new native window, full
    // screen restored, a new size) can reach a content being deleted.
    if (isOnDesktop())
        removeFromDesktop();
    clearContentComponent();
}

void DravikApplication::MainWindow::timerCallback()
{
    keepPlacement();
    if (juce::Time::getMillisecondCounter() > placement.untilMs)
        stopTimer();
}

void DravikApplication::MainWindow::keepPlacement()
{
    if (placement.unplaced.isEmpty() || placement.unplaced == placement.placed
        || juce::Time::getMillisecondCounter() > placement.untilMs || getBounds() != placement.unplaced)
        return;
    // Not from within the framework's handling of the move.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainWindow> (this)]
    {
        if (safe != nullptr && safe->getBounds() == safe->placement.unplaced)
            safe->setBounds (safe->placement.placed);
    });
}

void DravikApplication::MainWindow::moved()
{
    juce::DocumentWindow::moved();
    keepPlacement();
}

void DravikApplication::MainWindow::resized()
{
    juce::DocumentWindow::resized();
    keepPlacement();
}

void DravikApplication::MainWindow::visibilityChanged()
{
    juce::DocumentWindow::visibilityChanged();
}

void DravikApplication::MainWindow::lookAndFeelChanged()
{
    juce::DocumentWindow::lookAndFeelChanged();
    // The framework handed the native window its limits again.
    if (minimumSize != nullptr)
        minimumSize->apply();
}

void DravikApplication::MainWindow::keepInsideScreen()
{
    if (boundsBeforeOwnFullScreen)
    {
        if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getBounds()))
            setBounds (display->totalArea);
        return;
    }
    WindowManagerFrame::keepInside (*this, minimumWidth, minimumHeight);
}

bool DravikApplication::MainWindow::isInFullScreen()
{
    auto* peer = getPeer();
    return boundsBeforeOwnFullScreen.has_value() || (peer != nullptr && WindowManagerFrame::isFullScreen (*peer));
}

void DravikApplication::MainWindow::toggleFullScreen()
{
    auto* peer = getPeer();
    if (peer == nullptr)
        return;
    const bool wanted = ! isInFullScreen();
    if (! boundsBeforeOwnFullScreen && WindowManagerFrame::setFullScreen (*peer, wanted))
        return;

    // No window manager to ask: the display's whole area, and back.
    if (wanted)
    {
        if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getBounds()))
        {
            boundsBeforeOwnFullScreen = getBounds();
            setBounds (display->totalArea);
        }
    }
    else if (boundsBeforeOwnFullScreen)
    {
        const auto before = *boundsBeforeOwnFullScreen;
        boundsBeforeOwnFullScreen.reset();
        setBounds (before);
        keepInsideScreen();
    }
}

juce::Rectangle<int> DravikApplication::MainWindow::fitToUserArea (juce::Rectangle<int> u,
                                                                   juce::BorderSize<int> f,
                                                                   int contentWidth, int contentHeight)
{
    const int frameW = f.getLeftAndRight(), frameH = f.getTopAndBottom();
    // Smaller than the content to leave the margin, but never smaller than
    // the window's own minimum: the margin goes first, then the screen.
    const int outerW = juce::jmax (minimumWidth + frameW, juce::jmin (u.getWidth() - displayMargin, contentWidth + frameW));
    const int outerH = juce::jmax (minimumHeight + frameH, juce::jmin (u.getHeight() - displayMargin, contentHeight + frameH));
    // Centred; a window larger than the area keeps its title bar and left
    // edge in it, and goes past its right and bottom edges.
    const int x = u.getX() + juce::jmax (0, (u.getWidth() - outerW) / 2);
    const int y = u.getY() + juce::jmax (0, (u.getHeight() - outerH) / 2);
    return { x + f.getLeft(), y + f.getTop(), outerW - frameW, outerH - frameH };
}

void DravikApplication::MainWindow::focusGained (FocusChangeType)
{
    if (auto* content = getContentComponent())
        if (content->isShowing())
            content->grabKeyboardFocus();
}

void DravikApplication::MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

//==============================================================================
DravikApplication::~DravikApplication()
{
    mainWindow.reset();
}

const juce::String DravikApplication::getApplicationName()    { return "Dravik"; }
const juce::String DravikApplication::getApplicationVersion() { return BuildVersion::text(); }
bool DravikApplication::moreThanOneInstanceAllowed()           { return true; }

void DravikApplication::initialise (const juce::String& commandLine)
{
    // TERM (logout, kill), INT and HUP end the program the way its window's
    // close button does, with every clean-up and save of shutdown(); the
    // signals of one request (a logout's TERM and HUP) count once, and a quit
    // that hangs ends at a signal that comes well after them or by the
    // watchdog.
    QuitSignals::install ([this] { systemRequestedQuit(); });
    // Children the framework starts and leaves (gsettings and dconf looked
    // up for the theme and the display scale) are waited for.
    ChildReaper::start();
    migrateDataFolder (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
    // An AI request that a crash or a kill cut short left its key file behind.
    AIService::removeStaleRequestFolders();

    // The library's metadata cache is read on its own thread while the window opens.
    LibraryCache::preload();
    // What a killed run left behind (temporary files of saves, partial
    // downloads) goes, off the message thread: only our own names in the
    // folders we own (and in the downloads folder our partial-file name),
    // and never a file another running instance is writing.
    BackgroundWork::launch ([] { removeLeftovers(); });

    lookAndFeel.emplace();
    // The windows take the desktop's scale, and follow the screen and the
    // work area as they change.
    DesktopDisplays::ensurePrimary();
    DesktopDisplays::followDesktopScale (MainWindow::minimumWidth, MainWindow::minimumHeight);
    DesktopWatch::start ([this] { screenChanged(); });
    auto newWindow = std::make_unique<MainWindow> (getApplicationName());
    std::swap (mainWindow, newWindow);
    newWindow.reset();

    if (auto path = snapshotPathFromCommandLine (commandLine))
    {
        const auto snapshotPath = *path;
        juce::Timer::callAfterDelay (snapshotDelayMs, [this, snapshotPath] { writeSnapshot (snapshotPath); });
    }
}

void DravikApplication::screenChanged()
{
    const auto before = mainWindow != nullptr ? mainWindow->getBounds() : juce::Rectangle<int>();
    DesktopDisplays::refresh();
    // A new desktop scale keeps the window's size in its own pixels: the
    // framework would keep its size on the screen instead.
    if (DesktopDisplays::followDesktopScale (MainWindow::minimumWidth, MainWindow::minimumHeight) && mainWindow != nullptr)
        mainWindow->setBounds (mainWindow->getBounds().withSizeKeepingCentre (before.getWidth(), before.getHeight()));
    if (mainWindow == nullptr)
        return;
    mainWindow->keepInsideScreen();
    if (auto* main = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
        main->keepSettingsInsideScreen();
}

int DravikApplication::removeLeftovers()
{
    return SettingsFile::removeLeftovers()
           + MidiMappingStore::removeLeftovers()
           + SecretProtector::removeLeftovers()
           + LibraryCache::removeLeftovers()
           + SoundCloudService::removeLeftovers()
           + ThumbnailCache::removeLeftovers()
           + YouTubeAudioDownloader::removeLeftovers()
           + UpdateService::removeStalePartialDownloads();
}

void DravikApplication::shutdown()
{
    // However the quit came (the window, a signal, a snapshot), from here on
    // it has QuitSignals::watchdogMs to end.
    QuitSignals::quitStarted();
    QuitSignals::stopListening();
    ChildReaper::stop();
    DesktopWatch::stop();
    // The window leaves the screen before it is taken apart: every child
    // removed from a showing window asks the X server where the pointer is
    // (a round trip each, hundreds of them) and repaints its parent.
    if (mainWindow != nullptr)
    {
        // An open preferences window goes first, before the main window
        // whose engine it edits.
        if (auto* main = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
            main->closeSettings();
        mainWindow->setVisible (false);
    }
    // The window takes the library with it, which stopped its folder scan and
    // background analysis first and handed the cache's save to the cache's
    // writer thread; this save waits for that writer and writes only what
    // changed after it, if anything.
    mainWindow.reset();
    // The default look goes only now, with no window of ours left to refresh.
    lookAndFeel.reset();
    LibraryCache::saveAtShutdown();
    // Downloads and requests still running end with us, not after us. The
    // YouTube downloader kills its yt-dlp runs itself and waits until they
    // have removed their partial files from the cache.
    YouTubeAudioDownloader::shutdownInstance();
    UpdateService::shutdown();
    // No child process starts after this point: a request still on its way
    // to one (an AI request in its YouTube look-up) finds the door shut.
    ProcessRunner::shutdown();
    // Look-ups, thumbnails and requests on threads of their own end within
    // their time-outs; they are given a moment to finish before the message
    // manager and the static objects go.
    BackgroundWork::waitForAll (3000);

    endProcess();
}

void DravikApplication::endProcess()
{
    // Everything that outlives the window is ended or on disk by now: the
    // audio device is closed (the JACK client gone from the server), the
    // library cache written, every child process ended and the downloads'
    // partial files removed; settings were written when they changed. What
    // the framework would still do is free memory (its singletons, the
    // message manager, the display connection, which the X server drops with
    // the process) and run the finalisers of a hundred and fifty shared
    // libraries: 40 to 130 ms on a busy machine, with nothing left to save.
    if (! isStandaloneApp())
        return;
    std::cout.flush();
    std::fflush (nullptr);
   #if defined (__SANITIZE_ADDRESS__)
    // A sanitizer build still looks for leaks, as it would at a normal exit.
    __lsan_do_leak_check();
   #endif
    std::_Exit (getApplicationReturnValue());
}

void DravikApplication::systemRequestedQuit()
{
    QuitSignals::quitStarted();
    juce::JUCEApplicationBase::quit();
}

//==============================================================================
DravikApplication::MigrationResult DravikApplication::migrateDataFolder (const juce::File& appData)
{
    const auto oldFolder = appData.getChildFile ("Tuvemo");
    const auto newFolder = appData.getChildFile ("Dravik");

    if (! oldFolder.isDirectory() || newFolder.exists())
        return MigrationResult::notNeeded;

    // One instance migrates at a time; another one starting meanwhile waits
    // for it and then finds the new folder there.
    // (Without the lock, where it cannot be made, the copy still goes ahead.)
    const auto lock = LockedFile::createFixed (appData.getChildFile (".Dravik.migrating.lock"), 0600,
                                               [] { return true; });
    if (newFolder.exists())
        return MigrationResult::notNeeded;

    // The copy is made in a staging folder marked as ours: a migration cut
    // short (a kill, a power cut) left it, and the next one, holding the
    // lock, takes it away before starting again. A folder of that name
    // without our mark is not ours and is left as it is.
    auto staging = appData.getChildFile ("Dravik.migrating");
    if (lock != nullptr && staging.isDirectory() && ! staging.isSymbolicLink()
        && staging.getChildFile (stagingMark).existsAsFile())
        staging.deleteRecursively();
    if (staging.exists() || staging.isSymbolicLink())
        staging = appData.getNonexistentChildFile ("Dravik.migrating", "", false);
    const bool copied = staging.createDirectory() && staging.getChildFile (stagingMark).create().wasOk()
                        && copyTreeChecked (oldFolder, staging) && staging.moveFileTo (newFolder);
    if (copied)
        newFolder.getChildFile (stagingMark).deleteFile();
    if (lock != nullptr)
        lock->remove();

    if (copied)
    {
        juce::Logger::writeToLog (juce::String::fromUTF8 ("Datos migrados de Tuvemo a Dravik"));
        return MigrationResult::copied;
    }

    staging.deleteRecursively();
    juce::Logger::writeToLog ("No se pudo migrar la carpeta de datos de Tuvemo");
    return MigrationResult::failed;
}

std::optional<juce::String> DravikApplication::snapshotPathFromCommandLine (const juce::String& commandLine)
{
    const juce::String option ("--snapshot");
    const int index = commandLine.indexOf (option);
    if (index < 0)
        return std::nullopt;

    auto path = commandLine.substring (index + option.length()).trim();
    if (path.startsWithChar ('='))
        path = path.substring (1).trim();
    if (path.isEmpty())
        path = defaultSnapshotPath;
    return path;
}

bool DravikApplication::writeComponentSnapshot (juce::Component& component, const juce::File& path)
{
    if (path.isDirectory())
        return false;

    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    if (! image.isValid())
        return false;

    // Written beside the target and renamed over it, so a failed write never
    // leaves a truncated picture behind (through a link, over the file it
    // leads to, with that file's mode); a FIFO or a device there is written
    // into, never replaced.
    KeptFileWriter writer (path);
    if (! writer.isOpen())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, writer.getStream()) && writer.commit();
}

void DravikApplication::writeSnapshot (const juce::String& path)
{
    bool ok = false;
    if (mainWindow != nullptr)
        if (auto* content = mainWindow->getContentComponent())
            ok = writeComponentSnapshot (*content, FileIdentity::resolveLinks (path));

    if (! ok)
    {
        std::cerr << "Dravik: could not write snapshot to " << path.toStdString() << std::endl;
        setApplicationReturnValue (1);
    }
    juce::JUCEApplicationBase::quit();
}
