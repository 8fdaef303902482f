/*
 * The streaming tab holds an optional YouTube API key editor, a status line, a Clear button and a
 * painted card about the video decks. The key passes through the OnlineKeyActions callbacks. It is
 * read once when the tab is built, written trimmed on Apply and removed at once by Clear. Any
 * callback may be empty, and the code checks each one before calling it. refresh derives the
 * status from the editor's text rather than from the stored key. layoutFor records the card
 * rectangle that paint draws and neededHeight counts.
 */
#include "preferences/StreamingTab.h"

#include "common/LanguageManager.h"

using Role = DjPalette::Role;
using L = LanguageManager;

StreamingTab::StreamingTab (OnlineKeyActions k) : keys (std::move (k))
{
    styleLabel (sectionTitle, 13.0f, true, Role::prefsAccent);
    styleLabel (keyCaption, 11.0f, false, Role::prefsLabel);
    styleLabel (youtubeStatusLabel, 11.0f, true, Role::prefsScrapingStatus);

    styleKeyEditor (youtubeKeyEditor);
    // The editor shows the stored key if there is a getter, otherwise it starts empty. Passing
    // false to setText sends no change notification.
    youtubeKeyEditor.setText (keys.getYouTubeKey ? keys.getYouTubeKey() : juce::String(), false);

    styleClearKeyButton (clearKeyButton);
    clearKeyButton.onClick = [this] { clearKey(); };

    // Fills the texts and placeholder before the controls are added.
    updateTexts();
    addControls (sectionTitle, description, keyCaption, youtubeKeyEditor, youtubeStatusLabel, videoModeText, clearKeyButton);
}

void StreamingTab::clearKey()
{
    // The editor is cleared first. With no setter, only the editor changes, and Apply later
    // reports success.
    youtubeKeyEditor.setText ({}, false);
    // The owner removes the stored key at once; should that fail, the editor
    // shows the key that is still stored rather than pretend it is gone.
    if (keys.setYouTubeKey && ! keys.setYouTubeKey ({}) && keys.getYouTubeKey)
        youtubeKeyEditor.setText (keys.getYouTubeKey(), false);
    // Refreshes the status so it follows the editor's new text.
    refresh();
}

void StreamingTab::refresh()
{
    // Text made only of whitespace counts as no key. Typed but unapplied text already switches the
    // status and its colour.
    const bool hasKey = youtubeKeyEditor.getText().trim().isNotEmpty();
    youtubeStatusLabel.setText (hasKey ? L::choose ("● YouTube Data API v3 Clave Guardada (Sin Restricciones)",
                                                    "● YouTube Data API v3 Key Saved (Unrestricted)",
                                                    "● YouTube Data API v3: chave salva (sem restrições)")
                                       : L::choose ("● Scraping Público Activo (Sin Clave API)",
                                                    "● Public Scraping Active (No API Key)",
                                                    "● Scraping Público ativo (sem API Key)"),
                                juce::dontSendNotification);
    youtubeStatusLabel.setColour (juce::Label::textColourId, DjPalette::get (hasKey ? Role::prefsGood : Role::prefsScrapingStatus));
}

juce::String StreamingTab::apply()
{
    // A missing setter counts as success. The setter receives the trimmed text. A failed save
    // returns the reason the window shows while it stays open.
    if (! keys.setYouTubeKey || keys.setYouTubeKey (youtubeKeyEditor.getText().trim()))
        return {};
    return L::choose ("No se pudo guardar la API Key de YouTube", "Could not save the YouTube API Key",
                      "Não foi possível salvar a API Key do YouTube");
}

void StreamingTab::updateTexts()
{
    sectionTitle.setText (L::choose ("Integración de YouTube Streaming", "YouTube Streaming Integration",
                                     "Integração com YouTube Streaming"), juce::dontSendNotification);
    description.setText (L::choose ("Dravik permite buscar, mezclar y reproducir videos de YouTube en vivo directamente en las bandejas.\n"
                                    "Por defecto se utiliza Scraping Público para buscar sin necesidad de API Key.",
                                    "Dravik lets you search, mix and play live YouTube videos directly on the decks.\n"
                                    "By default, Public Scraping is used without needing an API Key.",
                                    "O Dravik permite buscar, mixar e reproduzir vídeos do YouTube ao vivo direto nos decks.\n"
                                    "Por padrão usa Scraping Público para buscar sem precisar de API Key."));
    keyCaption.setText (L::choose ("YouTube Data API v3 Key (Opcional - Para búsqueda oficial sin restricciones):",
                                   "YouTube Data API v3 Key (Optional - For official search without limits):",
                                   "YouTube Data API v3 Key (opcional - para busca oficial sem restrições):"), juce::dontSendNotification);
    // YouTube Data API keys begin with "AIzaSy".
    setPlaceholder (youtubeKeyEditor, L::choose ("Pega tu clave AIzaSy...", "Paste your AIzaSy key...", "Cole sua chave AIzaSy..."));
    clearKeyButton.setText (L::choose ("Borrar Key", "Clear Key", "Apagar Key"));
    videoModeText.setText (L::choose (
        "Modo Video en Bandejas:\n"
        "• Al soltar un video de YouTube en el Deck 1 o Deck 2, el Jog Wheel se transforma en reproductor de video de alta definición (WebKit).\n"
        "• Los faders de volumen y el Crossfader central mezclan fluidamente el audio y video entre bandejas.\n"
        "• Iniciar sesión en YouTube en Safari comparte tu sesión con WKWebView para reproducción Premium sin publicidad.",
        "Video Mode in Decks:\n"
        "• Dropping a YouTube video onto Deck 1 or 2 turns the Jog Wheel into an HD video player (WebKit).\n"
        "• Volume faders and Crossfader smoothly mix audio and video between decks.\n"
        "• Logging in to YouTube in Safari shares your session with WKWebView for ad-free Premium playback.",
        "Modo Vídeo nos Decks:\n"
        "• Ao soltar um vídeo do YouTube no Deck 1 ou Deck 2, o Jog Wheel vira um player de vídeo em alta definição (WebKit).\n"
        "• Os faders de volume e o Crossfader central mixam o áudio e o vídeo entre os decks com fluidez.\n"
        "• Entrar no YouTube pelo Safari compartilha sua sessão com o WKWebView para reprodução Premium sem publicidade."));
    // Repaints the page so the painted card behind the video text is drawn again.
    repaint();
}

void StreamingTab::layoutFor (int width)
{
    const int A = usableWidth (width);
    // The button is at most 90 px wide. The editor takes the rest, less an 8 px gap that shrinks
    // when space runs out. For example, with A 500 the editor is 402 px and the button starts at x
    // 430.
    const int B = juce::jmin (A, 90);
    sectionTitle.setBounds (margin, 10, A, 22);
    description.setBounds (margin, 36, A, 38);
    keyCaption.setBounds (margin, 86, A, 20);
    youtubeKeyEditor.setBounds (margin, 110, A - B - juce::jmin (A - B, 8), 28);
    clearKeyButton.setBounds (margin + A - B, 110, B, 28);
    youtubeStatusLabel.setBounds (margin, 146, A, 20);
    // The card is stored for paint and is also listed in paintedBoxes, so neededHeight counts its
    // bottom at 298 and the page is 310 px high.
    videoInfoBox = { margin, 178, A, 120 };
    paintedBoxes = { videoInfoBox };
    // The text sits 12 px inside the card on each side and 10 px below its top, so x 32 is margin
    // + 12.
    videoModeText.setBounds (32, 188, juce::jmax (A - 24, 0), 100);
}

void StreamingTab::paint (juce::Graphics& g)
{
    // Only the card is painted here. The child labels and editor draw over it.
    paintCard (g, videoInfoBox);
}
