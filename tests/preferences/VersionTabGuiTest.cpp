// The Version and Donate tabs in a real top-level window under Xvfb, driven
// by clicks through the window's peer, with the release service answering
// from a loopback server. Each language's look is written as a PNG under
// <build>/snapshots for a person to look at.
#include "common/LanguageManager.h"
#include "common/SettingsFile.h"
#include "online/UpdateService.h"
#include "preferences/DonateTab.h"
#include "preferences/VersionTab.h"
#include "support/LoopbackServer.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace
{
    // Builds the string from UTF-8 bytes. The escaped multi-byte literals in this file must be
    // read as UTF-8, which juce::String's plain char pointer constructor does not do.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    void startIn (const char* code)
    {
        // Replaces the whole settings file with an object holding only the language key, so each
        // test starts with no other settings. For example, startIn ("pt") writes {"language":
        // "pt"}. Call it before building a tab so the tab's first texts come out in that language.
        getSettingsFile().replaceWithText (juce::String ("{\"language\": \"") + code + "\"}");
        // Writing the file alone changes nothing in memory: the manager has to reread it.
        LanguageManager::getInstance().loadFromSettings();
    }

    // The window the preferences would be: the dialog's background with the
    // tab filling it, as the content area does.
    class Host : public juce::Component
    {
    public:
        // child is added before setSize so the resized() that setSize triggers already lays the
        // tab out over the whole 740-pixel-wide window.
        explicit Host (juce::Component& tab, int height) : child (tab)
        {
            addAndMakeVisible (child);
            setSize (740, height);
            // A desktop window gets a peer, which the windowevents helpers need in order to
            // deliver real mouse events.
            addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            setTopLeftPosition (40, 40);
            setVisible (true);
            // The pointer rests where an earlier window's click left it, which
            // may be over one of this tab's buttons (drawn hovered then): move
            // it to the corner, as a user comes to a new tab.
            windowevents::moveThroughPeer (*this, { 4, 4 });
        }
        ~Host() override { removeFromDesktop(); }

        // The dialog background is also the colour areaHasColourNear has to tell apart from the
        // drawn parts.
        void paint (juce::Graphics& g) override { g.fillAll ({ 26, 29, 38 }); }
        void resized() override { child.setBounds (getLocalBounds()); }

        juce::File snapshot (const juce::String& name)
        {
            // DRAVIK_BINARY_DIR is the build folder, so the pictures land in <build>/snapshots,
            // named e.g. version-tab-listed-es.png.
            const auto folder = juce::File (DRAVIK_BINARY_DIR).getChildFile ("snapshots");
            folder.createDirectory();
            const auto file = folder.getChildFile (name + ".png");
            // FileOutputStream writes at the end of an existing file, so an older picture is
            // deleted first. Otherwise the new PNG would be appended to it.
            file.deleteFile();
            const auto image = createComponentSnapshot (getLocalBounds());
            // The stream is closed when this function returns, so a caller that reloads the
            // returned file reads a complete PNG.
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
            return file;
        }

    private:
        // Not owned: the tab belongs to the test, and Host only places it and sizes it.
        juce::Component& child;
    };

    // Swaps UpdateService's desktop hooks for recorders for as long as it lives. Opening an
    // address or revealing a file is listed instead of done, and an installer start reports
    // success without running anything. Tests declare it before their server and tab, so it is
    // destroyed after them, and late callbacks still find it.
    struct Desktop
    {
        juce::StringArray opened;
        juce::Array<juce::File> revealed;

        Desktop()
        {
            UpdateService::Desktop d;
            d.openUrl = [this] (const juce::String& address) { opened.add (address); return true; };
            d.reveal = [this] (const juce::File& file) { revealed.add (file); return true; };
            d.startInstaller = [] (const juce::File&) { return true; };
            UpdateService::setDesktop (d);
        }
        // Hands the service an empty set of hooks again, so no later test records into a destroyed
        // object.
        ~Desktop() { UpdateService::setDesktop ({}); }
    };

    std::string release (const std::string& tag, const std::string& asset, const std::string& server)
    {
        // Joins the JSON by hand with no escaping, so tag and asset must not hold quotes. For
        // example, with tag v1.4.0 and asset Dravik-win64.zip the download link becomes
        // <server>/assets/Dravik-win64.zip, which the asset handler below serves.
        return R"({"tag_name":")" + tag + R"(","name":"","body":"","html_url":")" + server + "/dravik-dj/dravik/releases/tag/" + tag
             + R"(","assets":[{"name":")" + asset + R"(","browser_download_url":")" + server + "/assets/" + asset + R"("}]})";
    }

    // A release server with three releases whose newest has a 300 kB archive.
    struct ReleaseServer
    {
        LoopbackServer http;
        // Atomic because httplib runs the handlers on its own threads while the test reads the
        // counts on the message thread.
        std::atomic<int> listCalls { 0 }, assetCalls { 0 };
        // Extra wait before the archive is sent, so the tab's downloading state lasts long enough
        // to observe.
        std::atomic<int> assetDelayMs { 0 };
        // While held, every answer waits (up to 30 s) until released.
        std::atomic<bool> held { false };
        // The body of every download. Tests compare the saved file's size with its size, 300000
        // bytes here.
        std::string archive = std::string (300000, 'z');

        // Releases any handler still waiting before the members are destroyed, so shutting down
        // http does not wait up to 30 s for it.
        ~ReleaseServer() { held = false; }

        void waitWhileHeld() const
        {
            // waited counts the milliseconds slept: 5 ms per poll, at most 6000 polls. A hold
            // nobody lifts therefore ends after 30 s.
            for (int waited = 0; held.load() && waited < 30000; waited += 5)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        ReleaseServer()
        {
            // Points the three named endpoints at this server. The release API and pages sit at
            // its root and the donation page at /donate/dravik, which the donate test expects back
            // in the opened address.
            http.pointEndpointsHere ({ { "releaseApi", "" }, { "releasePages", "" }, { "donatePage", "/donate/dravik" } });
            // The releases are listed newest first. The tests read item 0 of the combo as v1.4.0
            // and item 1 as v1.3.5.
            http.server().Get ("/repos/dravik-dj/dravik/releases", [this] (const httplib::Request&, httplib::Response& res)
            {
                ++listCalls;
                waitWhileHeld();
                std::this_thread::sleep_for (std::chrono::milliseconds (150));   // a check takes a moment
                // http.url() is put into each link so the download and page addresses lead back to
                // this same loopback server.
                res.set_content ("[" + release ("v1.4.0", "Dravik-win64.zip", http.url()) + ","
                                 + release ("v1.3.5", "Dravik-win64.zip", http.url()) + ","
                                 + release ("v1.3.0", "Dravik-win64.zip", http.url()) + "]",
                                 "application/json");
            });
            // All three releases name the same asset, so whichever release is picked, its download
            // comes through this one route and counts in assetCalls.
            http.server().Get ("/assets/Dravik-win64.zip", [this] (const httplib::Request&, httplib::Response& res)
            {
                ++assetCalls;
                waitWhileHeld();
                std::this_thread::sleep_for (std::chrono::milliseconds (assetDelayMs.load()));
                res.set_content (archive, "application/octet-stream");
            });
        }
    };

    struct Texts
    {
        // code is both the language set by startIn and the suffix of the test and snapshot names.
        const char* code;
        juce::String title, check, caption, install, hint, placeholder, checking, newer, latestSuffix, done;
    };

    Texts textsFor (int language)
    {
        // Index 0 is es, 1 is en, and anything else is pt. A literal is split where a letter
        // follows an escape: a hex escape takes in every hex digit after it, so letters such as e
        // or D would become part of the byte.
        if (language == 0)
            return { "es", utf8 ("Versi\xc3\xb3n"), "Buscar actualizaciones", utf8 ("Cambiar de versi\xc3\xb3n"), "Instalar",
                     utf8 ("Selecciona cualquier versi\xc3\xb3n oficial disponible en GitHub Releases para instalarla o cambiar de versi\xc3\xb3n."),
                     "Buscar versiones disponibles...", "Buscando actualizaciones en GitHub...",
                     utf8 ("\xc2\xa1Hay una nueva versi\xc3\xb3n disponible! (v1.4.0)"), utf8 (" (\xc3\x9altima versi\xc3\xb3n)"),
                     utf8 ("\xc2\xa1" "Descarga completada! Abriendo instalador...") };
        if (language == 1)
            return { "en", "Version", "Check for updates", "Change version", "Install",
                     "Select any official version available in GitHub Releases to install or switch versions.",
                     "Check available versions...", "Checking for updates on GitHub...",
                     "A new version is available! (v1.4.0)", " (Latest release)", "Download complete! Opening installer..." };
        return { "pt", utf8 ("Vers\xc3\xa3o"), utf8 ("Buscar atualiza\xc3\xa7\xc3\xb5" "es"), utf8 ("Trocar de vers\xc3\xa3o"), "Instalar",
                 utf8 ("Selecione qualquer vers\xc3\xa3o oficial dispon\xc3\xadvel no GitHub Releases para instalar ou trocar de vers\xc3\xa3o."),
                 utf8 ("Buscar vers\xc3\xb5" "es dispon\xc3\xadveis..."), utf8 ("Buscando atualiza\xc3\xa7\xc3\xb5" "es no GitHub..."),
                 utf8 ("H\xc3\xa1 uma nova vers\xc3\xa3o dispon\xc3\xadvel! (v1.4.0)"), utf8 (" (\xc3\xbaltima vers\xc3\xa3o)"),
                 utf8 ("Download conclu\xc3\xad" "do! Abrindo o instalador...") };
    }

    // Reads the colour the label is set to draw with, which the tests compare with exact RGB
    // values for idle, amber, green and red states.
    juce::Colour textColour (juce::Label& label) { return label.findColour (juce::Label::textColourId); }

    // The colour most of the pixels of an area have that are not the background.
    bool areaHasColourNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour wanted)
    {
        // Returns true at the first pixel, scanning row by row, whose red, green and blue each
        // differ from wanted by less than 12; alpha is ignored. An empty area gives false. For
        // example, with wanted (245, 158, 11), a pixel (240, 160, 0) matches because the blue
        // difference is exactly 11. The areas passed are in tab coordinates, which equal image
        // coordinates because the tab fills the Host from 0, 0.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                if (std::abs (c.getRed() - wanted.getRed()) < 12 && std::abs (c.getGreen() - wanted.getGreen()) < 12
                    && std::abs (c.getBlue() - wanted.getBlue()) < 12)
                    return true;
            }
        return false;
    }
}

// The parameter is the language index given to textsFor.
class VersionTabInEachLanguage : public ::testing::TestWithParam<int> {};

TEST_P (VersionTabInEachLanguage, ChecksListsAndInstallsTheChosenRelease)
{
    // Order matters. The language is set before the tab exists, and Desktop and the server outlive
    // the tab because they are declared before it.
    const auto texts = textsFor (GetParam());
    startIn (texts.code);
    Desktop desktop;
    ReleaseServer server;

    VersionTab tab (UpdateService::actions());
    auto access = testAccess (tab);
    std::vector<bool> availability;
    // Every availability report is recorded, so the tests can check both how many were made and
    // what they said.
    tab.onUpdateAvailabilityChanged = [&] (bool available) { availability.push_back (available); };
    Host host (tab, 300);
    // Clicks through the peer only land once the window is mapped under Xvfb.
    ASSERT_TRUE (windowevents::waitUntilShowing (host));

    EXPECT_EQ (access.sectionTitle.getText(), texts.title);
    EXPECT_EQ (access.currentVersionLabel.getText(), "Dravik " + UpdateService::getCurrentVersionString());
    EXPECT_EQ (access.checkUpdatesButton.getText(), texts.check);
    EXPECT_EQ (access.changeCaption.getText(), texts.caption);
    EXPECT_EQ (access.hintMarker.getTooltip(), texts.hint);
    EXPECT_EQ (access.installButton.getText(), texts.install);
    EXPECT_EQ (access.releaseCombo.getTextWhenNothingSelected(), texts.placeholder);
    // The idle colour of the status line. After the check finds a newer release it must turn
    // amber.
    EXPECT_EQ (textColour (access.versionStatusLabel), juce::Colour (148, 163, 184));
    EXPECT_EQ (server.listCalls.load(), 0) << "set-up alone starts no check";

    // The window shows the tab: one check starts, and showing it again while
    // it runs starts none.
    tab.tabShown();
    // tabShown starts the check before returning: the flag, the disabled button and the status
    // text are already set with no message loop run.
    EXPECT_TRUE (access.isCheckingUpdates);
    EXPECT_FALSE (access.checkUpdatesButton.isEnabled());
    EXPECT_EQ (access.versionStatusLabel.getText(), texts.checking);
    tab.tabShown();
    // The answer comes back through the message loop, so the loop is pumped. The list handler
    // takes at least 150 ms.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! access.isCheckingUpdates; }, 20000));
    // Two tabShown calls, one request: the second call came while the first check was running.
    EXPECT_EQ (server.listCalls.load(), 1);
    EXPECT_TRUE (access.checkUpdatesButton.isEnabled());

    ASSERT_EQ (access.releaseCombo.getNumItems(), 3);
    EXPECT_EQ (access.releaseCombo.getItemText (0), "v1.4.0" + texts.latestSuffix);
    EXPECT_EQ (access.releaseCombo.getItemText (1), "v1.3.5");
    EXPECT_EQ (access.releaseCombo.getItemText (2), "v1.3.0");
    // Combo ids start at 1, so id 1 is item 0, the newest release.
    EXPECT_EQ (access.releaseCombo.getSelectedId(), 1);
    // The test expects the built version to be older than v1.4.0, so the newest release counts as
    // newer.
    EXPECT_EQ (access.versionStatusLabel.getText(), texts.newer);
    EXPECT_EQ (textColour (access.versionStatusLabel), juce::Colour (245, 158, 11));
    EXPECT_EQ (availability, std::vector<bool> { true });

    // Back on the tab with a list: no new check.
    tab.tabShown();
    // Lets any check this third showing might have started reach the server before the count is
    // read.
    ASSERT_TRUE (runMessageLoopUntilBackgroundWorkDone());
    EXPECT_EQ (server.listCalls.load(), 1);
    EXPECT_FALSE (access.installProgressBar.isVisible());
    EXPECT_FALSE (access.installStatusLabel.isVisible());

    // Gives the window time to repaint the new states before the picture is taken.
    runMessageLoopFor (100);
    const auto listed = host.snapshot (juce::String ("version-tab-listed-") + texts.code);
    const auto listedImage = juce::ImageFileFormat::loadFrom (listed);
    ASSERT_TRUE (listedImage.isValid());
    EXPECT_TRUE (areaHasColourNear (listedImage, access.versionStatusLabel.getBounds(), { 245, 158, 11 }))
        << "the status line is drawn in amber";
    EXPECT_TRUE (areaHasColourNear (listedImage, access.installButton.getBounds(), { 14, 165, 233 }));

    // Install the newest (selected) release: a slow download shows its bar.
    server.assetDelayMs = 400;
    // The click is handled before it returns. The next line reads the downloading flag with no
    // loop run in between.
    windowevents::clickThroughPeer (host, access.installButton, juce::ModifierKeys::leftButtonModifier);
    ASSERT_TRUE (access.isDownloading) << "the click reached the Install button";
    EXPECT_FALSE (access.installButton.isEnabled());
    EXPECT_FALSE (access.checkUpdatesButton.isEnabled());
    EXPECT_TRUE (access.installProgressBar.isVisible());
    // choose takes the Spanish, English and Portuguese texts in that order and returns the one for
    // the current language.
    EXPECT_EQ (access.installStatusLabel.getText(), LanguageManager::choose ("Iniciando descarga...", "Starting download...",
                                                                             "Iniciando download..."));
    // A check asked for now does nothing.
    tab.checkUpdatesFromUI();
    EXPECT_FALSE (access.isCheckingUpdates);

    // The download has to wait 400 ms on the server, so up to 30 s is allowed.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! access.isDownloading; }, 30000));
    EXPECT_EQ (server.assetCalls.load(), 1);
    EXPECT_EQ (access.installStatusLabel.getText(), texts.done);
    EXPECT_EQ (textColour (access.installStatusLabel), juce::Colour (74, 222, 128));
    // A finished download leaves the progress at exactly 1.0; the failure test looks for a
    // negative value instead.
    EXPECT_EQ (access.downloadProgress, 1.0);
    EXPECT_FALSE (access.installProgressBar.isVisible());
    EXPECT_TRUE (access.installButton.isEnabled());
    EXPECT_TRUE (access.checkUpdatesButton.isEnabled());

    // The archive is saved in the home folder under the asset's name, and Desktop must have been
    // asked to reveal that one file.
    const auto saved = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Dravik-win64.zip");
    EXPECT_EQ (saved.getSize(), (juce::int64) server.archive.size());
    EXPECT_EQ (desktop.revealed, juce::Array<juce::File> (saved));

    runMessageLoopFor (100);
    host.snapshot (juce::String ("version-tab-installed-") + texts.code);
}

// Each instance is named after its language code, so results read as es, en and pt.
INSTANTIATE_TEST_SUITE_P (Languages, VersionTabInEachLanguage, ::testing::Values (0, 1, 2),
                          [] (const auto& info) { return std::string (textsFor (info.param).code); });

TEST (VersionTab, NothingFoundLeavesThePlaceholderAndInstallOpensTheReleasesPage)
{
    startIn ("en");
    Desktop desktop;
    LoopbackServer pages;
    // Only the pages are served here. A list request has nowhere to go, so the check ends without
    // releases.
    pages.pointEndpointsHere ({ { "releasePages", "" } });   // the release API stays unreachable

    // Checks are counted as they start: with nothing to reach, one can end
    // before the click that started it returns.
    auto actions = UpdateService::actions();
    int checksStarted = 0;
    // The init-capture copies the real check before actions.checkForUpdates is replaced. The
    // wrapper therefore forwards to the service instead of calling itself.
    actions.checkForUpdates = [&checksStarted, check = actions.checkForUpdates] (UpdateActions::CheckDone done)
    {
        // Counted before forwarding: with nothing to reach, done may run inside check before the
        // click that started it returns.
        ++checksStarted;
        check (std::move (done));
    };
    VersionTab tab (actions);
    auto access = testAccess (tab);
    std::vector<bool> availability;
    tab.onUpdateAvailabilityChanged = [&] (bool available) { availability.push_back (available); };
    Host host (tab, 300);
    ASSERT_TRUE (windowevents::waitUntilShowing (host));

    // A real click on the check button, which is meant to start exactly one check.
    windowevents::clickThroughPeer (host, access.checkUpdatesButton, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (checksStarted, 1) << "the click reached the check button";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! access.isCheckingUpdates; }, 20000));

    // With no answer, the list stays empty and the combo shows no text.
    EXPECT_EQ (access.releaseCombo.getNumItems(), 0);
    EXPECT_EQ (access.releaseCombo.getText(), "");
    // Nothing reached is no news of the latest version: the check says it failed.
    EXPECT_EQ (access.versionStatusLabel.getText(), "Could not check for updates: no connection to the server.");
    EXPECT_EQ (textColour (access.versionStatusLabel), juce::Colour (244, 63, 94));
    // One report, and it says no update is available.
    EXPECT_EQ (availability, std::vector<bool> { false });

    // Install with an empty list starts no download. It asks Desktop to open the releases page
    // built from the pages endpoint.
    windowevents::clickThroughPeer (host, access.installButton, juce::ModifierKeys::leftButtonModifier);
    EXPECT_FALSE (access.isDownloading);
    EXPECT_EQ (desktop.opened, juce::StringArray (juce::String (pages.url()) + "/dravik-dj/dravik/releases"));
    EXPECT_FALSE (access.installProgressBar.isVisible());

    // Each showing of the tab with an empty list checks again (and says so
    // in the language of the moment).
    startIn ("es");
    tab.tabShown();
    EXPECT_TRUE (access.isCheckingUpdates);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! access.isCheckingUpdates; }, 20000));
    EXPECT_EQ (access.versionStatusLabel.getText(), utf8 ("No se pudo buscar actualizaciones: sin conexi\xc3\xb3n con el servidor."));
    startIn ("pt");
    tab.tabShown();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! access.isCheckingUpdates; }, 20000));
    EXPECT_EQ (access.versionStatusLabel.getText(),
               utf8 ("N\xc3\xa3o foi poss\xc3\xadvel buscar atualiza\xc3\xa7\xc3\xb5" "es: sem conex\xc3\xa3o com o servidor."));
    // English is set back before the picture, matching the snapshot's name.
    startIn ("en");
    host.snapshot ("version-tab-nothing-found-en");
}

TEST (VersionTab, AFailedDownloadShowsTheServiceMessageInRed)
{
    startIn ("pt");
    Desktop desktop;
    ReleaseServer server;
    // 800 bytes instead of an archive, which the service must reject as a broken download.
    server.archive = std::string (800, 'e');   // an error page, not an archive

    VersionTab tab (UpdateService::actions());
    auto access = testAccess (tab);
    Host host (tab, 300);
    ASSERT_TRUE (windowevents::waitUntilShowing (host));
    tab.tabShown();
    // Waits on the releases, not the checking flag: the combo has to hold all three items before
    // one is picked.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return access.releases.size() == 3; }, 20000));

    // The second release, picked in the combo box.
    access.releaseCombo.setSelectedId (2);
    windowevents::clickThroughPeer (host, access.installButton, juce::ModifierKeys::leftButtonModifier);
    // A failed download ends with the downloading flag cleared and a negative progress value.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return access.isDownloading == false && access.downloadProgress < 0.0; }, 30000));
    // The tab puts its own lead-in before the service's message and shows the rest unchanged.
    EXPECT_EQ (access.installStatusLabel.getText(),
               utf8 ("Erro no download: El archivo descargado est\xc3\xa1 incompleto o da\xc3\xb1" "ado."));
    EXPECT_EQ (textColour (access.installStatusLabel), juce::Colour (244, 63, 94));
    EXPECT_TRUE (access.installStatusLabel.isVisible());
    EXPECT_FALSE (access.installProgressBar.isVisible());
    // A failed download reveals no file.
    EXPECT_TRUE (desktop.revealed.isEmpty());
    runMessageLoopFor (100);
    host.snapshot ("version-tab-failed-pt");
}

TEST (VersionTab, ALanguageChangeRelabelsTheChooserButKeepsTheStatusLines)
{
    startIn ("es");
    Desktop desktop;
    ReleaseServer server;
    VersionTab tab (UpdateService::actions());
    auto access = testAccess (tab);
    Host host (tab, 300);
    ASSERT_TRUE (windowevents::waitUntilShowing (host));
    tab.tabShown();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! access.isCheckingUpdates; }, 20000));
    const auto status = access.versionStatusLabel.getText();

    // setLanguagePreference takes its own index, where 2 means English, unlike the 0 to 2 of
    // textsFor. The relabelling is done at once: the next lines read it with no loop run.
    LanguageManager::getInstance().setLanguagePreference (2);   // English
    EXPECT_EQ (access.sectionTitle.getText(), "Version");
    EXPECT_EQ (access.checkUpdatesButton.getText(), "Check for updates");
    EXPECT_EQ (access.installButton.getText(), "Install");
    EXPECT_EQ (access.hintMarker.getTooltip(), textsFor (1).hint);
    // Status lines keep the language they were written in; only fixed labels and the chooser are
    // redone.
    EXPECT_EQ (access.versionStatusLabel.getText(), status) << "written in Spanish, stays Spanish";
    // The chooser's placeholder and its newest item's mark follow.
    EXPECT_EQ (access.releaseCombo.getTextWhenNothingSelected(), "Check available versions...");
    ASSERT_FALSE (access.releases.empty());
    // The suffix follows the new language, both in the item and in the text the combo shows for
    // its selection.
    EXPECT_EQ (access.releaseCombo.getItemText (0), access.releases.front().tag + " (Latest release)");
    EXPECT_EQ (access.releaseCombo.getText(), access.releases.front().tag + " (Latest release)");
}

TEST (VersionTab, ClosingTheWindowDuringADownloadDropsItsCallbacks)
{
    startIn ("en");
    Desktop desktop;
    ReleaseServer server;
    server.assetDelayMs = 600;
    std::vector<bool> availability;
    // The availability count at the moment of closing. Any later report would mean a callback
    // reached the destroyed tab.
    size_t reportedAtClose = 0;
    int listsBefore = 0;
    {
        // On the heap so it can be destroyed inside this block while Host and the held answers
        // still exist.
        auto tab = std::make_unique<VersionTab> (UpdateService::actions());
        auto access = testAccess (*tab);
        tab->onUpdateAvailabilityChanged = [&] (bool available) { availability.push_back (available); };
        Host host (*tab, 300);
        ASSERT_TRUE (windowevents::waitUntilShowing (host));
        tab->tabShown();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! access.isCheckingUpdates; }, 20000));

        // A click the window never saw as one (a busy machine's display) is
        // made again; a click acts at once (the button calls back on its
        // release), and a second click on a button already acting does
        // nothing (each disables itself while its work runs).
        const auto clickUntil = [&] (juce::Button& button, const std::function<bool()>& done)
        {
            // Up to five clicks. After each one the loop is pumped for up to 2 s, and the clicking
            // stops as soon as done() holds.
            for (int attempt = 0; attempt < 5 && ! done(); ++attempt)
            {
                windowevents::clickThroughPeer (host, button, juce::ModifierKeys::leftButtonModifier);
                runMessageLoopUntil (done, 2000);
            }
        };
        // A check, and an install while it runs (the Install button stays
        // enabled during a check); then the window closes before either has
        // answered: the server holds both answers until then. A check that
        // ended without an answer (the client's wait ran out) leaves no
        // releases to install: the releases are listed again, and the pair
        // made again.
        for (int again = 0; again < 3 && ! access.isDownloading; ++again)
        {
            // Answers flow again, so the checks below can list the releases.
            server.held = false;
            // Up to three checks, one after another, until one lists the releases.
            for (int check = 0; check < 3 && access.releases.empty(); ++check)
            {
                clickUntil (access.checkUpdatesButton, [&] { return access.isCheckingUpdates; });
                ASSERT_TRUE (runMessageLoopUntil ([&] { return ! access.isCheckingUpdates; }, 20000));
            }
            ASSERT_FALSE (access.releases.empty()) << "no check listed the releases";
            // Recorded just before the held check, so that check has to show up as exactly one
            // more list request.
            listsBefore = server.listCalls.load();
            server.held = true;
            clickUntil (access.checkUpdatesButton, [&] { return access.isCheckingUpdates; });
            // The wait also ends when the list is empty. That means the held check ran out and
            // cleared it, and the outer loop lists and retries.
            clickUntil (access.installButton, [&] { return access.isDownloading || access.releases.empty(); });
        }
        ASSERT_TRUE (access.isCheckingUpdates);
        ASSERT_TRUE (access.isDownloading) << "releases listed: " << access.releases.size();
        reportedAtClose = availability.size();
        // The window closes first and the tab is destroyed next. Only then is the hold lifted, so
        // both answers arrive after the tab is gone.
        host.removeFromDesktop();
        tab.reset();
        server.held = false;
    }
    // The download still completes into the folder; nothing reaches the gone tab.
    const auto saved = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Dravik-win64.zip");
    // Desktop outlives the tab, so the reveal still lands in its record once the saved file
    // exists.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return saved.existsAsFile() && ! desktop.revealed.isEmpty(); }, 30000));
    // Ensures the late check's answer has been handled before counting reports.
    ASSERT_TRUE (runMessageLoopUntilBackgroundWorkDone()) << "the late check has ended and its answer was handled";
    ASSERT_FALSE (availability.empty());
    EXPECT_TRUE (availability.back()) << "the last check before the close listed a newer release";
    // availability outlives the block, so a late report delivered to the old callback would show
    // up as a bigger count.
    EXPECT_EQ (availability.size(), reportedAtClose) << "the late check result was dropped";
    // Exactly one list request after listsBefore: the held check, with no retry after the close.
    EXPECT_EQ (server.listCalls.load(), listsBefore + 1);
}

TEST (VersionTab, LayoutOfTheContentArea)
{
    startIn ("en");
    // Empty actions and no window: setSize alone runs resized(), so the bounds can be read at
    // once.
    VersionTab tab ({});
    auto access = testAccess (tab);

    // A = 700 − 2 × 20 = 660 of content width. The combo gets K = 660 − 120 − 12 = 528, and the
    // Install button starts at 20 + 528 + 12 = 560 and ends at 680, the right edge of the content.
    // The caption is L = 160 wide, so the hint marker starts at 180.
    tab.setSize (700, 300);   // A = 660, L = 160, K = 528
    EXPECT_EQ (access.sectionTitle.getBounds(), juce::Rectangle<int> (20, 10, 660, 20));
    EXPECT_EQ (access.currentVersionLabel.getBounds(), juce::Rectangle<int> (20, 34, 660, 32));
    EXPECT_EQ (access.versionStatusLabel.getBounds(), juce::Rectangle<int> (20, 68, 660, 22));
    EXPECT_EQ (access.checkUpdatesButton.getBounds(), juce::Rectangle<int> (20, 102, 180, 32));
    EXPECT_EQ (access.changeCaption.getBounds(), juce::Rectangle<int> (20, 158, 160, 22));
    EXPECT_EQ (access.hintMarker.getBounds(), juce::Rectangle<int> (180, 158, 30, 22));
    EXPECT_EQ (access.releaseCombo.getBounds(), juce::Rectangle<int> (20, 188, 528, 34));
    EXPECT_EQ (access.installButton.getBounds(), juce::Rectangle<int> (560, 188, 120, 34));
    EXPECT_EQ (access.installProgressBar.getBounds(), juce::Rectangle<int> (20, 234, 660, 8));
    EXPECT_EQ (access.installStatusLabel.getBounds(), juce::Rectangle<int> (20, 246, 660, 20));

    // 230 − 40 = 190. The check button keeps its fixed 180 width.
    tab.setSize (230, 300);   // A = 190: the combo box takes it all, the button none
    EXPECT_EQ (access.releaseCombo.getWidth(), 190);
    EXPECT_EQ (access.installButton.getWidth(), 0);
    EXPECT_EQ (access.checkUpdatesButton.getWidth(), 180);

    // Without a service the tab still answers: no list, no update.
    std::vector<bool> availability;
    tab.onUpdateAvailabilityChanged = [&] (bool available) { availability.push_back (available); };
    // With no actions, the check still reports false, through the message loop, which is why the
    // loop is pumped.
    tab.checkUpdatesFromUI();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! availability.empty(); }, 5000));
    EXPECT_EQ (availability, std::vector<bool> { false });
}

//==============================================================================
class DonateTabInEachLanguage : public ::testing::TestWithParam<int> {};

TEST_P (DonateTabInEachLanguage, TextsAndTheButtonOpenTheDonationPage)
{
    struct DonateTexts { const char* code; juce::String title, invitation, button, note, firstLine; };
    // Indexed by the test parameter: 0 is es, 1 is en, 2 is pt, the same order as the instance
    // names below.
    const DonateTexts all[] = {
        { "es", "Apoya Dravik",
          utf8 ("\xc2\xbf" "Est\xc3\xa1s disfrutando de Dravik? Puedes apoyar el desarrollo y las futuras funcionalidades regal\xc3\xa1ndome un caf\xc3\xa9."),
          utf8 ("Donar un caf\xc3\xa9 en Cafecito"),
          utf8 ("Se abrir\xc3\xa1 tu navegador. Aporte voluntario, \xc2\xa1gracias por apoyar el proyecto!"),
          "Tu aporte ayuda a:" },
        { "en", "Support Dravik",
          "Enjoying Dravik? You can support development and upcoming features by buying me a coffee.",
          "Buy me a coffee on Cafecito",
          utf8 ("Your browser will open. Voluntary contribution \xe2\x80\x94 thanks for supporting the project!"),
          "Your contribution helps to:" },
        { "pt", "Apoie o Dravik",
          utf8 ("Est\xc3\xa1 gostando do Dravik? Voc\xc3\xaa pode apoiar o desenvolvimento e os pr\xc3\xb3ximos recursos me pagando um caf\xc3\xa9."),
          utf8 ("Pagar um caf\xc3\xa9 no Cafecito"),
          utf8 ("Seu navegador vai abrir. Contribui\xc3\xa7\xc3\xa3o volunt\xc3\xa1ria, obrigado por apoiar o projeto!"),
          utf8 ("Sua contribui\xc3\xa7\xc3\xa3o ajuda a:") },
    };
    const auto& texts = all[GetParam()];
    startIn (texts.code);
    Desktop desktop;
    LoopbackServer pages;
    pages.pointEndpointsHere ({ { "donatePage", "/donate/dravik" } });

    // The opener ends in UpdateService::openDonationPage, which asks Desktop to open the donation
    // address, where it is recorded.
    DonateTab tab ([] { UpdateService::openDonationPage(); });
    auto access = testAccess (tab);
    Host host (tab, 300);
    ASSERT_TRUE (windowevents::waitUntilShowing (host));

    EXPECT_EQ (access.title.getText(), texts.title);
    EXPECT_EQ (access.invitation.getText(), texts.invitation);
    EXPECT_EQ (access.donateButton.getText(), texts.button);
    EXPECT_EQ (access.note.getText(), texts.note);
    // The list is one text: a heading line, then three lines that must each start with the same
    // marker prefix.
    const auto lines = juce::StringArray::fromLines (access.contributionList.getText());
    ASSERT_EQ (lines.size(), 4);
    EXPECT_EQ (lines[0], texts.firstLine);
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE (lines[i].startsWith (utf8 ("\xe2\x80\xa2 "))) << lines[i];

    // Inside the 740-pixel window, the button is centred at (740 − 300) / 2 = 220, and the list
    // keeps 32 on each side: 740 − 64 = 676.
    EXPECT_EQ (access.donateButton.getBounds(), juce::Rectangle<int> (220, 92, 300, 36));
    EXPECT_EQ (access.contributionList.getBounds(), juce::Rectangle<int> (32, 174, 676, 90));

    runMessageLoopFor (100);
    const auto picture = juce::ImageFileFormat::loadFrom (host.snapshot (juce::String ("donate-tab-") + texts.code));
    ASSERT_TRUE (picture.isValid());
    // A strip 696 = 740 − 2 × 22 wide and 4 high, which must show the card's colour, not only the
    // window background.
    EXPECT_TRUE (areaHasColourNear (picture, { 22, 166, 696, 4 }, { 18, 20, 27 })) << "the card is painted";
    EXPECT_TRUE (areaHasColourNear (picture, access.donateButton.getBounds(), { 120, 53, 15 }));

    windowevents::clickThroughPeer (host, access.donateButton, juce::ModifierKeys::leftButtonModifier);
    // The result is left unchecked here: the next line reports what was opened, if anything.
    runMessageLoopUntil ([&] { return ! desktop.opened.isEmpty(); }, 5000);
    EXPECT_EQ (desktop.opened, juce::StringArray (juce::String (pages.url()) + "/donate/dravik"));
}

INSTANTIATE_TEST_SUITE_P (Languages, DonateTabInEachLanguage, ::testing::Values (0, 1, 2),
                          [] (const auto& info) { return std::string (info.param == 0 ? "es" : info.param == 1 ? "en" : "pt"); });

TEST (DonateTab, WithoutAnOpenerTheButtonDoesNothing)
{
    startIn ("en");
    Desktop desktop;
    // An empty opener: the button has nothing to call.
    DonateTab tab ({});
    Host host (tab, 300);
    ASSERT_TRUE (windowevents::waitUntilShowing (host));
    windowevents::clickThroughPeer (host, testAccess (tab).donateButton, juce::ModifierKeys::leftButtonModifier);
    // Runs every posted message, so an open queued by the click would have been recorded before
    // the check.
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_TRUE (desktop.opened.isEmpty());
}
