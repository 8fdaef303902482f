/*
 * Builds the Version tab's controls, asks the UpdateActions callbacks to check for releases or to
 * download one, and turns their replies into the status lines, the release combo and the progress
 * bar. Starting a check or a download sets a busy flag and disables the buttons. The reply reaches
 * a static handler through a weak reference; the handler returns at once if the tab is gone, and
 * otherwise clears the flag and re-enables the buttons. When a callback is missing, the handler is
 * still reached asynchronously, with an empty or failed result. The releases vector and the
 * combo's item ids stay in step: id n is releases[n - 1].
 */
#include "preferences/VersionTab.h"

#include "ui/DjPalette.h"

namespace
{
    using Role = DjPalette::Role;
    // These colours are read from the palette once, when this file's statics are initialised, and
    // every label and handler below reuses them.
    const juce::Colour titleGrey = DjPalette::get (Role::versionTitle);
    const juce::Colour statusGrey = DjPalette::get (Role::versionStatusIdle);
    const juce::Colour statusAmber = DjPalette::get (Role::versionStatusNewer);
    const juce::Colour statusGreen = DjPalette::get (Role::versionStatusGood);
    const juce::Colour statusRed = DjPalette::get (Role::versionStatusError);
    const juce::Colour installBlue = DjPalette::get (Role::versionStatusBusy);
    const juce::Colour hintGrey = DjPalette::get (Role::versionHint);

    // Appended only to the first combo item, which is releases.front(); updateTexts swaps it on a
    // language change.
    juce::String latestSuffix()
    {
        return LanguageManager::choose (" (\xc3\x9altima versi\xc3\xb3n)", " (Latest release)", " (\xc3\xbaltima vers\xc3\xa3o)");
    }

    juce::String upToDateSuffix()
    {
        return LanguageManager::choose (" es la \xc3\xbaltima versi\xc3\xb3n.", " is the latest version.",
                                        " \xc3\xa9 a \xc3\xbaltima vers\xc3\xa3o.");
    }

    // Labels let clicks through to the tab by default; hintMarker switches this back on so that
    // its tooltip can appear.
    void styleLabel (juce::Label& label, float size, bool bold, juce::Colour colour)
    {
        label.setFont (juce::Font (size, bold ? juce::Font::bold : juce::Font::plain));
        label.setColour (juce::Label::textColourId, colour);
        label.setJustificationType (juce::Justification::centredLeft);
        label.setInterceptsMouseClicks (false, false);
    }

    // Text and colour always change together, so a status never keeps the colour of an earlier
    // state.
    void setStatus (juce::Label& label, const juce::String& text, juce::Colour colour)
    {
        label.setText (text, juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, colour);
    }
}

VersionTab::VersionTab (UpdateActions actionsToUse)
    : actions (std::move (actionsToUse))
{
    // Without a currentVersion action the version is empty, and the labels show only the prefix.
    const auto version = actions.currentVersion ? actions.currentVersion() : juce::String();

    styleLabel (sectionTitle, 11.5f, true, titleGrey);
    addAndMakeVisible (sectionTitle);

    styleLabel (currentVersionLabel, 18.0f, true, juce::Colours::white);
    currentVersionLabel.setText ("Dravik " + version, juce::dontSendNotification);
    addAndMakeVisible (currentVersionLabel);

    styleLabel (versionStatusLabel, 11.5f, false, statusGrey);
    // Until a check completes, the status line shows the up-to-date wording in the idle grey
    // rather than the green.
    setStatus (versionStatusLabel, "Dravik " + version + upToDateSuffix(), statusGrey);
    addAndMakeVisible (versionStatusLabel);

    checkUpdatesButton.setFontSize (11.0f);
    checkUpdatesButton.setCornerRadius (6.0f);
    checkUpdatesButton.setColours (DjPalette::get (Role::versionCheckFace), juce::Colours::white, juce::Colours::white,
                                   DjPalette::get (Role::versionCheckEdge));
    checkUpdatesButton.onClick = [this] { checkUpdatesFromUI(); };
    addAndMakeVisible (checkUpdatesButton);

    styleLabel (changeCaption, 13.0f, true, juce::Colours::white);
    addAndMakeVisible (changeCaption);

    styleLabel (hintMarker, 11.0f, false, hintGrey);
    hintMarker.setText ("(?)", juce::dontSendNotification);
    hintMarker.setInterceptsMouseClicks (true, false);   // hovering shows the hint
    addAndMakeVisible (hintMarker);

    releaseCombo.setColour (juce::ComboBox::backgroundColourId, DjPalette::get (Role::versionComboFace));
    releaseCombo.setColour (juce::ComboBox::textColourId, juce::Colours::white);
    releaseCombo.setColour (juce::ComboBox::outlineColourId, DjPalette::get (Role::versionComboEdge));
    addAndMakeVisible (releaseCombo);

    installButton.setFontSize (11.5f);
    installButton.setCornerRadius (6.0f);
    installButton.setIcon (LucideIcons::IconType::Download, 13.0f);
    installButton.setColours (DjPalette::get (Role::versionInstallFace), juce::Colours::white, juce::Colours::white,
                              DjPalette::get (Role::versionInstallEdge));
    installButton.onClick = [this] { installSelectedVersion(); };
    addAndMakeVisible (installButton);

    installProgressBar.setPercentageDisplay (false);
    installProgressBar.setColour (juce::ProgressBar::foregroundColourId, DjPalette::get (Role::versionInstallFace));
    installProgressBar.setColour (juce::ProgressBar::backgroundColourId, DjPalette::get (Role::versionProgressTrack));
    // Added hidden: tabShown and installSelectedVersion make it visible only while a download
    // runs.
    addChildComponent (installProgressBar);

    styleLabel (installStatusLabel, 11.0f, false, installBlue);
    addChildComponent (installStatusLabel);

    // Registered before the first updateTexts so that later language changes reach
    // languageChanged; the destructor removes it again.
    LanguageManager::getInstance().addListener (this);
    updateTexts();
}

VersionTab::~VersionTab()
{
    LanguageManager::getInstance().removeListener (this);
}

void VersionTab::updateTexts()
{
    sectionTitle.setText (LanguageManager::choose ("Versi\xc3\xb3n", "Version", "Vers\xc3\xa3o"), juce::dontSendNotification);
    checkUpdatesButton.setText (LanguageManager::choose ("Buscar actualizaciones", "Check for updates",
                                                         "Buscar atualiza\xc3\xa7\xc3\xb5" "es"));
    changeCaption.setText (LanguageManager::choose ("Cambiar de versi\xc3\xb3n", "Change version", "Trocar de vers\xc3\xa3o"),
                           juce::dontSendNotification);
    hintMarker.setTooltip (LanguageManager::choose (
        "Selecciona cualquier versi\xc3\xb3n oficial disponible en GitHub Releases para instalarla o cambiar de versi\xc3\xb3n.",
        "Select any official version available in GitHub Releases to install or switch versions.",
        "Selecione qualquer vers\xc3\xa3o oficial dispon\xc3\xadvel no GitHub Releases para instalar ou trocar de vers\xc3\xa3o."));
    installButton.setText (LanguageManager::choose ("Instalar", "Install", "Instalar"));
    releaseCombo.setTextWhenNothingSelected (LanguageManager::choose ("Buscar versiones disponibles...",
                                                                      "Check available versions...",
                                                                      "Buscar vers\xc3\xb5" "es dispon\xc3\xadveis..."));
    // The selected id is read before the item's text changes and restored afterwards, so a
    // language change keeps the user's choice and the combo shows the new suffix.
    if (! releases.empty())
    {
        const int selected = releaseCombo.getSelectedId();   // 0 once the item's text differs from the shown one
        releaseCombo.changeItemText (1, releases.front().tag + latestSuffix());
        releaseCombo.setSelectedId (selected, juce::dontSendNotification);
    }
    repaint();
}

void VersionTab::tabShown()
{
    installProgressBar.setVisible (isDownloading);
    installStatusLabel.setVisible (installStatusLabel.getText().isNotEmpty());
    if (releases.empty() && ! isCheckingUpdates)
        checkUpdatesFromUI();
}

void VersionTab::checkUpdatesFromUI()
{
    // A check rebuilds releases and the combo, so none starts while one is running or while a
    // download is using the list.
    if (isCheckingUpdates || isDownloading)
        return;

    isCheckingUpdates = true;
    checkUpdatesButton.setEnabled (false);
    setStatus (versionStatusLabel,
               LanguageManager::choose ("Buscando actualizaciones en GitHub...", "Checking for updates on GitHub...",
                                        "Buscando atualiza\xc3\xa7\xc3\xb5" "es no GitHub..."),
               statusGrey);

    // The lambdas capture only this weak reference, never the raw pointer, so a reply after the
    // tab is destroyed is dropped in the handler.
    juce::WeakReference<juce::Component> self (this);
    if (actions.checkForUpdates)
        actions.checkForUpdates ([self] (const UpdateInfo& info) { handleUpdateInfo (self, info); });
    else
        juce::MessageManager::callAsync ([self] { handleUpdateInfo (self, {}); });
}

void VersionTab::handleUpdateInfo (juce::WeakReference<juce::Component> tab, const UpdateInfo& info)
{
    // Null when the tab was deleted before the reply arrived; nothing is touched then.
    auto* self = dynamic_cast<VersionTab*> (tab.get());
    if (self == nullptr)
        return;

    self->isCheckingUpdates = false;
    self->checkUpdatesButton.setEnabled (true);
    // Item ids start at 1 because 0 means "nothing selected" in a ComboBox. For example, three
    // releases become ids 1, 2 and 3, only id 1 gets the latest suffix, and id 1 is selected.
    self->releases = info.releases;

    self->releaseCombo.clear (juce::dontSendNotification);
    for (size_t i = 0; i < self->releases.size(); ++i)
        self->releaseCombo.addItem (self->releases[i].tag + (i == 0 ? latestSuffix() : juce::String()), (int) i + 1);
    if (! self->releases.empty())
        self->releaseCombo.setSelectedId (1, juce::dontSendNotification);

    // Order of precedence: a newer release wins over the failure flags, then no connection, then a
    // failed check; otherwise the check succeeded and the status turns green.
    if (info.updateAvailable)
        setStatus (self->versionStatusLabel,
                   LanguageManager::choose ("\xc2\xa1Hay una nueva versi\xc3\xb3n disponible! (", "A new version is available! (",
                                            "H\xc3\xa1 uma nova vers\xc3\xa3o dispon\xc3\xadvel! (")
                       + info.latestTag + ")",
                   statusAmber);
    else if (info.noConnection)
        setStatus (self->versionStatusLabel,
                   LanguageManager::choose ("No se pudo buscar actualizaciones: sin conexi\xc3\xb3n con el servidor.",
                                            "Could not check for updates: no connection to the server.",
                                            "N\xc3\xa3o foi poss\xc3\xadvel buscar atualiza\xc3\xa7\xc3\xb5" "es: sem conex\xc3\xa3o com o servidor."),
                   statusRed);
    else if (info.checkFailed)
        setStatus (self->versionStatusLabel,
                   LanguageManager::choose ("No se pudo buscar actualizaciones: el servidor no envi\xc3\xb3 la lista de versiones.",
                                            "Could not check for updates: the server did not send the release list.",
                                            "N\xc3\xa3o foi poss\xc3\xadvel buscar atualiza\xc3\xa7\xc3\xb5" "es: o servidor n\xc3\xa3o enviou a lista de vers\xc3\xb5" "es."),
                   statusRed);
    else
        setStatus (self->versionStatusLabel, "Dravik " + info.currentVersion + upToDateSuffix(), statusGreen);

    // Fired after every completed check, failed ones included, with the updateAvailable flag of
    // that result.
    if (self->onUpdateAvailabilityChanged)
        self->onUpdateAvailabilityChanged (info.updateAvailable);
}

void VersionTab::installSelectedVersion()
{
    if (isDownloading)
        return;

    const auto id = releaseCombo.getSelectedId();
    // An id of 0 (empty list or nothing selected) or an out-of-range id opens the releases page
    // instead of downloading.
    if (id < 1 || id > (int) releases.size())
    {
        if (actions.openReleasesPage)
            actions.openReleasesPage();
        return;
    }

    // With releases.size() == 3 and id 2, this is releases[1].
    const auto& release = releases[(size_t) id - 1];
    // Prefers the asset's direct download address; falls back to the release page's address when
    // the release has no downloadUrl.
    const auto address = release.downloadUrl.isNotEmpty() ? release.downloadUrl : release.htmlUrl;
    const auto fileName = release.assetName;

    isDownloading = true;
    installButton.setEnabled (false);
    checkUpdatesButton.setEnabled (false);
    // installProgressBar holds a reference to this member, so setting it here and in the progress
    // handler is how the bar moves.
    downloadProgress = 0.0;
    installProgressBar.setVisible (true);
    installStatusLabel.setVisible (true);
    setStatus (installStatusLabel, LanguageManager::choose ("Iniciando descarga...", "Starting download...", "Iniciando download..."),
               installBlue);
    // Lays out again now that the progress bar and the install status are visible.
    resized();

    juce::WeakReference<juce::Component> self (this);
    auto progress = [self] (float fraction, const juce::String& text) { handleDownloadProgress (self, fraction, text); };
    auto done = [self] (bool success, const juce::String& message, const juce::File& file)
    {
        handleDownloadFinished (self, success, message, file);
    };

    if (actions.downloadAndOpen)
        actions.downloadAndOpen (address, fileName, progress, done);
    else
        juce::MessageManager::callAsync ([done] { done (false, {}, {}); });
}

void VersionTab::handleDownloadProgress (juce::WeakReference<juce::Component> tab, float fraction, const juce::String& text)
{
    auto* self = dynamic_cast<VersionTab*> (tab.get());
    if (self == nullptr)
        return;

    // The float fraction is stored in the double that the progress bar reads, and the repaint
    // makes the bar pick up the new value.
    self->downloadProgress = fraction;
    self->installStatusLabel.setText (LanguageManager::choose ("Descargando: ", "Downloading: ", "Baixando: ") + text,
                                      juce::dontSendNotification);
    self->installProgressBar.repaint();
}

void VersionTab::handleDownloadFinished (juce::WeakReference<juce::Component> tab, bool success,
                                        const juce::String& message, const juce::File&)
{
    auto* self = dynamic_cast<VersionTab*> (tab.get());
    if (self == nullptr)
        return;

    // Buttons come back whether the download succeeded or failed; the downloaded file itself is
    // not used here.
    self->isDownloading = false;
    self->installButton.setEnabled (true);
    self->checkUpdatesButton.setEnabled (true);

    if (success)
    {
        self->downloadProgress = 1.0;
        setStatus (self->installStatusLabel,
                   LanguageManager::choose ("\xc2\xa1" "Descarga completada! Abriendo instalador...",
                                            "Download complete! Opening installer...",
                                            "Download conclu\xc3\xad" "do! Abrindo o instalador..."),
                   statusGreen);
    }
    else
    {
        // Reset to the member's initial value; the bar is hidden just below in either case.
        self->downloadProgress = -1.0;
        setStatus (self->installStatusLabel,
                   LanguageManager::choose ("Error en la descarga: ", "Download error: ", "Erro no download: ") + message,
                   statusRed);
    }

    // The result stays on screen until another download replaces it, and tabShown keeps it visible
    // because the text is not empty.
    self->installStatusLabel.setVisible (true);
    self->installProgressBar.setVisible (false);
    self->resized();
}

int VersionTab::getContentHeight() const
{
    // The install status label's top (246) plus its height (20) plus a 12-pixel margin gives 278.
    return 246 + 20 + 12;
}

void VersionTab::resized()
{
    // Worked example at width 400: a = 360, l = 160, k = min(360, max(228, 200)) = 228, gap = 12,
    // so Install sits at x 260 with width 120. At width 200: a = 160, k = 160, gap = 0, and
    // Install and the hint marker get zero width.
    const int contentWidth = getWidth();
    const int a = juce::jmax (0, contentWidth - 40);
    const int l = juce::jmin (a, 160);
    const int k = juce::jmin (a, juce::jmax (contentWidth - 172, 200));
    const int gap = juce::jmin (a - k, 12);

    sectionTitle.setBounds (20, 10, a, 20);
    currentVersionLabel.setBounds (20, 34, a, 32);
    versionStatusLabel.setBounds (20, 68, a, 22);
    checkUpdatesButton.setBounds (20, 102, juce::jmin (a, 180), 32);
    changeCaption.setBounds (20, 158, l, 22);
    // The hint marker sits just right of the caption, in whatever space is left, and is capped at
    // 30 pixels.
    hintMarker.setBounds (20 + l, 158, juce::jmin (a - l, 30), 22);
    releaseCombo.setBounds (20, 188, k, 34);
    installButton.setBounds (20 + k + gap, 188, juce::jmin (a - k - gap, 120), 34);
    installProgressBar.setBounds (20, 234, a, 8);
    installStatusLabel.setBounds (20, 246, a, 20);
}
