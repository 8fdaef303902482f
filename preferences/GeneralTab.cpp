/*
 * Builds the General settings page: a column of captioned combo boxes, toggles and two folder
 * rows, most of which push each change straight to their owner. Language goes to the language
 * manager, jog mode and pitch range go to both decks of the engine followed by a frame wake, the
 * recording folder goes to the engine, and the downloads folder and saving switch go to
 * DownloadsFolder; autoplay waits for apply. The constructor styles the controls, fills the texts,
 * sets the initial selections silently and installs the handlers last. refresh reloads the two
 * folder fields, and layoutFor places everything at fixed heights for a given width.
 */
#include "preferences/GeneralTab.h"

#include "common/DownloadsFolder.h"
#include "common/LanguageManager.h"
#include "common/YouTubeAutoplay.h"
#include "engine/AudioEngine.h"
#include "platform/FontMapping.h"
#include "platform/ShellOpener.h"
#include "ui/FrameDriver.h"

using Role = DjPalette::Role;
using L = LanguageManager;

GeneralTab::GeneralTab (AudioEngine& e, std::function<void()> changed)
    : engine (e), downloadsFolderChanged (std::move (changed))
{
    for (auto* title : { &languageTitle, &deckTitle, &displayTitle, &recordingTitle, &downloadsTitle })
        styleLabel (*title, 11.5f, true, Role::prefsAccent);
    for (auto* caption : { &languageCaption, &jogCaption, &pitchCaption, &refreshCaption, &recordingCaption, &downloadsCaption })
        styleLabel (*caption, 11.0f, false, Role::prefsCaption);
    for (auto* toggle : { &loadLockToggle, &autoCueToggle, &autoplayToggle, &saveDownloadsToggle })
        styleToggle (*toggle);
    for (auto* box : { &languageBox, &jogModeBox, &pitchRangeBox, &refreshRateBox })
        styleCombo (*box);

    // Both folder fields only show paths: they are read-only with a hidden caret, and they change
    // only through their row's buttons.
    for (auto* editor : { &recordingFolderEditor, &downloadsFolderEditor })
    {
        editor->setReadOnly (true);
        editor->setFont (FontMapping::font ("Menlo", 10.5f));
        editor->setColour (juce::TextEditor::backgroundColourId, DjPalette::get (Role::prefsEditor));
        editor->setColour (juce::TextEditor::textColourId, DjPalette::get (Role::prefsText));
        editor->setColour (juce::TextEditor::outlineColourId, DjPalette::get (Role::prefsDivider));
        editor->setCaretVisible (false);
    }
    styleFolderRow (recordingRow);
    styleFolderRow (downloadsRow);

    // Texts come first because this fills the combo boxes' items, and a juce::ComboBox can select
    // an id only once an item with that id exists.
    updateTexts();

    // Initial values from the owners, without running a handler.
    const int preference = L::getInstance().getPreference();
    // Preferences 0, 1 and 2 map to ids 1, 2 and 3, and any other value maps to id 4; the language
    // handler maps back, so ids 1 to 4 round-trip with preferences 0 to 3.
    languageBox.setSelectedId (preference == 0 ? 1 : preference == 1 ? 2 : preference == 2 ? 3 : 4, juce::dontSendNotification);
    // Only deck 1 is read here: jog mode 1 shows id 2, and any other mode shows id 1. The handlers
    // below always write both decks alike.
    jogModeBox.setSelectedId (engine.deck1.jogMode.load() == 1 ? 2 : 1, juce::dontSendNotification);
    const float range = engine.deck1.pitchRangePercent.load();
    // The stored percentage is bucketed: above 30 shows the 50% item, above 12 the 16% item, and
    // anything else the 8% item, so 16 gives id 2 and 10 gives id 1.
    pitchRangeBox.setSelectedId (range > 30.0f ? 3 : range > 12.0f ? 2 : 1, juce::dontSendNotification);
    loadLockToggle.setToggleState (false, juce::dontSendNotification);
    autoCueToggle.setToggleState (true, juce::dontSendNotification);
    autoplayToggle.setToggleState (YouTubeAutoplay::get(), juce::dontSendNotification);
    refreshRateBox.setSelectedId (1, juce::dontSendNotification);
    // The saving switch is set before the folder fields are refreshed, because
    // refreshDownloadsFolderField reads it to enable or dim the downloads row.
    saveDownloadsToggle.setToggleState (DownloadsFolder::isSavingEnabled(), juce::dontSendNotification);
    refreshRecordingFolderField();
    refreshDownloadsFolderField();

    // Handlers are attached only after the initial values, so none of the silent set-up above can
    // trigger them.
    languageBox.onChange = [this]
    {
        const int id = languageBox.getSelectedId();
        // Ids 2, 3 and 4 become preferences 1, 2 and 3; id 1, and the 0 returned when nothing is
        // selected, both become preference 0.
        L::getInstance().setLanguagePreference (id == 2 ? 1 : id == 3 ? 2 : id == 4 ? 3 : 0);
    };
    jogModeBox.onChange = [this]
    {
        // Id 2 is mode 1 and every other id is mode 0; both decks get the same value, and then the
        // views are woken to draw it.
        const int mode = jogModeBox.getSelectedId() == 2 ? 1 : 0;
        engine.deck1.jogMode = mode;
        engine.deck2.jogMode = mode;
        wakeViews();
    };
    pitchRangeBox.onChange = [this]
    {
        const int id = pitchRangeBox.getSelectedId();
        // Id 2 gives 16 percent, id 3 gives 50, and anything else gives 8; the value is written to
        // both decks alike.
        const float r = id == 2 ? 16.0f : id == 3 ? 50.0f : 8.0f;
        engine.deck1.pitchRangePercent = r;
        engine.deck2.pitchRangePercent = r;
        wakeViews();
    };

    recordingRow.browse.onClick = [this]
    {
        // The chooser starts in the current folder; when a directory is chosen, the engine takes
        // it and the field is reloaded from the engine rather than from the choice.
        chooseFolder (L::choose ("Seleccionar Carpeta para Grabaciones", "Select Recording Folder", "Selecionar Pasta para Gravações"),
                      engine.getRecordingDirectory(),
                      [this] (const juce::File& folder) { engine.setRecordingDirectory (folder); refreshRecordingFolderField(); });
    };
    recordingRow.open.onClick = [this]
    {
        const auto folder = engine.getRecordingDirectory();
        // The folder is created first when it is missing, so the opener is handed a folder that
        // exists.
        if (! folder.exists())
            folder.createDirectory();
        ShellOpener::openFolder (folder);
    };
    recordingRow.reset.onClick = [this]
    {
        // Reset writes the engine's default and reloads the field; unlike the downloads row, it
        // calls no outside callback.
        engine.setRecordingDirectory (AudioEngine::getDefaultRecordingDirectory());
        refreshRecordingFolderField();
    };

    saveDownloadsToggle.onClick = [this]
    {
        // Only the saving switch is stored here; the refresh then enables or disables the folder
        // row to match it.
        DownloadsFolder::setSavingEnabled (saveDownloadsToggle.getToggleState());
        refreshDownloadsFolderField();
    };
    // Shared by the browse and reset buttons of the downloads row, so both store the folder,
    // reload the field and, when a callback was given, tell the owner that the folder changed.
    const auto downloadsSet = [this] (const juce::File& folder)
    {
        DownloadsFolder::set (folder);
        refreshDownloadsFolderField();
        if (downloadsFolderChanged)
            downloadsFolderChanged();
    };
    downloadsRow.browse.onClick = [this, downloadsSet]
    {
        chooseFolder (L::choose ("Seleccionar Carpeta para Descargas", "Select Downloads Folder", "Selecionar Pasta para Downloads"),
                      DownloadsFolder::get(), downloadsSet);
    };
    downloadsRow.open.onClick = []
    {
        const auto folder = DownloadsFolder::get();
        if (! folder.exists())
            folder.createDirectory();
        ShellOpener::openFolder (folder);
    };
    downloadsRow.reset.onClick = [downloadsSet] { downloadsSet (DownloadsFolder::getDefault()); };

    // Every control is added in one call; the FolderRow buttons become children of this page,
    // because the row struct only groups them and is not a component.
    addControls (languageTitle, languageCaption, languageBox, deckTitle, loadLockToggle, jogCaption, jogModeBox,
                 pitchCaption, pitchRangeBox, autoCueToggle, autoplayToggle, displayTitle, refreshCaption, refreshRateBox,
                 recordingTitle, recordingCaption, recordingFolderEditor, recordingRow.browse, recordingRow.open, recordingRow.reset,
                 downloadsTitle, saveDownloadsToggle, downloadsCaption, downloadsFolderEditor,
                 downloadsRow.browse, downloadsRow.open, downloadsRow.reset);
}

void GeneralTab::wakeViews()
{
    // The deck views pick up live values on their frames; a choice made in
    // the item list's own window (or with the keys) does not wake them.
    juce::SharedResourcePointer<FrameDriver> frames;
    frames->wake();
}

void GeneralTab::styleFolderRow (FolderRow& row)
{
    for (auto* b : { &row.browse, &row.open, &row.reset })
    {
        b->setFontSize (10.5f);
        b->setCornerRadius (5.0f);
    }
    row.browse.setIcon (LucideIcons::IconType::Folder, 12.0f);
    row.browse.setColours (DjPalette::get (Role::prefsButtonFace), DjPalette::get (Role::prefsButtonText),
                           DjPalette::get (Role::prefsAccent), DjPalette::get (Role::prefsButtonEdge));
    row.open.setIcon (LucideIcons::IconType::Folder, 12.0f);
    row.open.setColours (DjPalette::get (Role::prefsButtonFace), DjPalette::get (Role::prefsButtonText),
                         DjPalette::get (Role::prefsGood), DjPalette::get (Role::prefsButtonEdge));
    row.reset.setColours (DjPalette::get (Role::prefsDefaultFace), DjPalette::get (Role::prefsMuted),
                          DjPalette::get (Role::prefsButtonText), DjPalette::get (Role::prefsDefaultEdge));
}

// apply is captured by value into the completion so that it outlives this call; a cancelled dialog
// yields no directory, so apply runs only for a chosen folder.
void GeneralTab::chooseFolder (const juce::String& title, const juce::File& start, std::function<void (const juce::File&)> apply)
{
    // A new chooser replaces a pending one; it belongs to this page, so its
    // completion can only run while the page exists.
    folderChooser = std::make_unique<juce::FileChooser> (title, start, juce::String(), true);
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [apply] (const juce::FileChooser& chooser)
                                {
                                    const auto result = chooser.getResult();
                                    if (result.isDirectory())
                                        apply (result);
                                });
}

void GeneralTab::refreshRecordingFolderField()
{
    // The path is set without a change notification, and the caret is moved to the end so that a
    // path longer than the field shows its last folders.
    recordingFolderEditor.setText (engine.getRecordingDirectory().getFullPathName(), false);
    recordingFolderEditor.moveCaretToEnd();
}

void GeneralTab::refreshDownloadsFolderField()
{
    downloadsFolderEditor.setText (DownloadsFolder::get().getFullPathName(), false);
    downloadsFolderEditor.moveCaretToEnd();
    // The row follows the toggle's shown state rather than the stored setting: with saving off,
    // the field and its three buttons are disabled and the caption is drawn at half opacity.
    const bool saving = saveDownloadsToggle.getToggleState();
    for (juce::Component* c : { static_cast<juce::Component*> (&downloadsFolderEditor), static_cast<juce::Component*> (&downloadsRow.browse),
                                static_cast<juce::Component*> (&downloadsRow.open), static_cast<juce::Component*> (&downloadsRow.reset) })
        c->setEnabled (saving);
    downloadsCaption.setAlpha (saving ? 1.0f : 0.5f);
}

void GeneralTab::refresh()
{
    // refresh rereads both folders from their owners; the combo boxes and toggles are not reloaded
    // here.
    refreshRecordingFolderField();
    refreshDownloadsFolderField();
}

juce::String GeneralTab::apply()
{
    // Autoplay is the only value this page stores on apply, since the language, deck and folder
    // choices were written when they changed; the returned string is always empty.
    YouTubeAutoplay::set (autoplayToggle.getToggleState());
    return {};
}

void GeneralTab::updateTexts()
{
    languageTitle.setText (L::choose ("Idioma de la Interfaz", "Interface Language", "Idioma da Interface"), juce::dontSendNotification);
    languageCaption.setText (L::choose ("Idioma:", "Language:", "Idioma:"), juce::dontSendNotification);
    // The automatic entry is translated, while the three language names stay the same in every
    // language; the item order must match the id mapping used in the constructor and the language
    // handler.
    setItems (languageBox, { L::choose ("Automático (Sistema)", "Automatic (System)", "Automático (Sistema)"),
                             juce::String::fromUTF8 ("Español (Spanish)"),
                             juce::String::fromUTF8 ("English (Inglés)"),
                             juce::String::fromUTF8 ("Português (Portugués)") });
    deckTitle.setText (L::choose ("Comportamiento de Decks", "Deck Behavior", "Comportamento dos Decks"), juce::dontSendNotification);
    loadLockToggle.setButtonText (L::choose ("Protección de carga (Load Lock): Bloquear carga si el deck reproduce en vivo",
                                             "Load Lock: Prevent loading tracks into playing decks",
                                             "Proteção de carga (Load Lock): bloquear a carga se o deck estiver tocando ao vivo"));
    jogCaption.setText (L::choose ("Modo Jog Wheel:", "Jog Wheel Mode:", "Modo do Jog Wheel:"), juce::dontSendNotification);
    setItems (jogModeBox, { L::choose ("Vinilo (Scratch & Pitch Bend al borde)", "Vinyl (Scratch & Edge Pitch Bend)", "Vinil (scratch e pitch bend na borda)"),
                            L::choose ("CDJ (Pitch Bend continuo)", "CDJ (Continuous Pitch Bend)", "CDJ (pitch bend contínuo)") });
    pitchCaption.setText (L::choose ("Rango de Pitch por defecto:", "Default Pitch Range:", "Faixa de pitch padrão:"), juce::dontSendNotification);
    setItems (pitchRangeBox, { L::choose ("±8% (Precisión estándar Club)", "±8% (Standard Club Precision)", "±8% (precisão padrão de club)"),
                               L::choose ("±16% (Rango extendido)", "±16% (Extended Range)", "±16% (faixa estendida)"),
                               L::choose ("±50% (Extremo / Transiciones abiertas)", "±50% (Extreme / Open Transitions)", "±50% (extremo / transições abertas)") });
    autoCueToggle.setButtonText (L::choose ("Auto-CUE: Posicionar cabezal en el primer beat al cargar pista",
                                            "Auto-CUE: Position playhead at first beat on track load",
                                            "Auto-CUE: posicionar o cabeçote no primeiro beat ao carregar a faixa"));
    autoplayToggle.setButtonText (L::choose ("Autoplay YouTube: Reproducir automáticamente el video al cargarlo en bandeja",
                                             "YouTube autoplay: Start playing the video automatically when loaded on a deck",
                                             "Autoplay do YouTube: reproduzir o vídeo automaticamente ao carregar no deck"));
    displayTitle.setText (L::choose ("Visualización y Rendimiento", "Display & Performance", "Visualização e Desempenho"), juce::dontSendNotification);
    refreshCaption.setText (L::choose ("Tasa de refresco de formas de onda:", "Waveform Refresh Rate:", "Taxa de atualização das waveforms:"), juce::dontSendNotification);
    setItems (refreshRateBox, { L::choose ("60 FPS (Fluidez ultra suave - Recomendado)", "60 FPS (Ultra Smooth - Recommended)", "60 FPS (fluidez máxima - recomendado)"),
                                L::choose ("30 FPS (Ahorro de batería y recursos)", "30 FPS (Battery & Resource Saver)", "30 FPS (economia de bateria e recursos)") });
    recordingTitle.setText (L::choose ("Grabación de Sesiones", "Session Recording", "Gravação de Sessões"), juce::dontSendNotification);
    recordingCaption.setText (L::choose ("Carpeta de destino para archivos grabados (.wav 24-bit):",
                                         "Destination folder for recorded files (.wav 24-bit):",
                                         "Pasta de destino dos arquivos gravados (.wav 24-bit):"), juce::dontSendNotification);
    for (auto* row : { &recordingRow, &downloadsRow })
    {
        row->browse.setText (L::choose ("Examinar...", "Browse...", "Procurar..."));
        row->open.setText (L::choose ("Abrir Carpeta", "Open Folder", "Abrir Pasta"));
        row->reset.setText (L::choose ("Por defecto", "Default", "Padrão"));
    }
    downloadsTitle.setText (L::choose ("Descargas de YouTube y Archivos Locales", "YouTube Downloads & Local Files", "Downloads do YouTube e Arquivos Locais"), juce::dontSendNotification);
    saveDownloadsToggle.setButtonText (L::choose ("Guardar canciones descargadas en disco local (persistente)",
                                                  "Save downloaded songs to local storage (persistent)",
                                                  "Salvar faixas baixadas no disco local (persistente)"));
    downloadsCaption.setText (L::choose ("Carpeta de destino para canciones descargadas (.m4a AAC):",
                                         "Destination folder for downloaded tracks (.m4a AAC):",
                                         "Pasta de destino das faixas baixadas (.m4a AAC):"), juce::dontSendNotification);
}

// Lays the row out from the right: reset up to 82 pixels, then open up to 102 and browse up to 96,
// with 6-pixel gaps, and the editor takes what is left. With A = 460, reset is 82, open 102,
// browse 96 and the editor 162; with A = 100, reset is 82, open 12, browse 0 and the editor 0.
void GeneralTab::layoutFolderRow (juce::TextEditor& editor, FolderRow& row, int y, int A)
{
    int right = margin + A;
    const int resetWidth = juce::jmin (A, 82);
    row.reset.setBounds (right - resetWidth, y, resetWidth, 24);
    right -= resetWidth + 6;
    const int openWidth = juce::jlimit (0, 102, right - margin);
    row.open.setBounds (right - openWidth, y, openWidth, 24);
    right -= openWidth + 6;
    const int browseWidth = juce::jlimit (0, 96, right - margin);
    row.browse.setBounds (right - browseWidth, y, browseWidth, 24);
    right -= browseWidth + 6;
    editor.setBounds (margin, y, juce::jmax (0, right - margin), 24);
}

void GeneralTab::layoutFor (int width)
{
    // Here L is a local caption width that hides the LanguageManager alias for the rest of this
    // function; the language and deck captions get up to 160 pixels and the refresh caption up to
    // 220, each capped by the usable width.
    const int A = usableWidth (width);
    const int L = juce::jmin (A, 160), M = juce::jmin (A, 220);
    // row puts a caption at the left margin and gives its control the rest of the usable width, so
    // a caption as wide as A leaves the control zero wide.
    const auto row = [&] (juce::Component& caption, juce::Component& control, int captionWidth, int y, int h)
    {
        caption.setBounds (margin, y, captionWidth, h);
        control.setBounds (margin + captionWidth, y, A - captionWidth, h);
    };
    const auto full = [&] (juce::Component& c, int y, int h) { c.setBounds (margin, y, A, h); };

    // The heights are fixed literals, so inserting a control means shifting every y below it.
    full (languageTitle, 10, 18);
    row (languageCaption, languageBox, L, 32, 24);
    full (deckTitle, 64, 18);
    full (loadLockToggle, 86, 22);
    row (jogCaption, jogModeBox, L, 112, 24);
    row (pitchCaption, pitchRangeBox, L, 140, 24);
    full (autoCueToggle, 168, 22);
    full (autoplayToggle, 194, 22);
    full (displayTitle, 224, 18);
    row (refreshCaption, refreshRateBox, M, 246, 24);
    full (recordingTitle, 278, 18);
    full (recordingCaption, 300, 16);
    layoutFolderRow (recordingFolderEditor, recordingRow, 320, A);
    full (downloadsTitle, 356, 18);
    full (saveDownloadsToggle, 378, 22);
    full (downloadsCaption, 404, 16);
    layoutFolderRow (downloadsFolderEditor, downloadsRow, 424, A);
}
