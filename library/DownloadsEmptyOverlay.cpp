/*
 * An empty-state panel for the downloads folder made of two centred labels, one action button and
 * a painted icon circle. updateState switches the texts, icon, colours and the button's target
 * between two states and records the state in saveEnabled. Both paint and the button's click read
 * saveEnabled, so they always follow the last updateState. paint and resized share one vertical
 * rule: while half the height minus 80 stays above 10 the content is centred, otherwise it is
 * pinned near the top.
 */
#include "library/DownloadsEmptyOverlay.h"

#include "ui/DjPalette.h"

using Role = DjPalette::Role;

LibraryComponent::DownloadsEmptyOverlay::DownloadsEmptyOverlay()
{
    titleLabel.setFont (juce::Font (13.5f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, DjPalette::get (Role::libraryText));
    titleLabel.setJustificationType (juce::Justification::centred);
    messageLabel.setFont (juce::Font (11.5f));
    messageLabel.setColour (juce::Label::textColourId, DjPalette::get (Role::libraryTabText));
    messageLabel.setJustificationType (juce::Justification::centred);
    actionButton.setFontSize (11.0f);
    actionButton.setCornerRadius (6.0f);
    actionButton.onClick = [this] {
        // The callback is chosen when the click happens, not when onClick is built, so a later
        // updateState changes where the button leads without rebinding; an unset callback makes
        // the click do nothing.
        const auto& callback = saveEnabled ? onGoToYouTube : onOpenSettings;
        if (callback)
            callback();
    };
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (messageLabel);
    addAndMakeVisible (actionButton);
    // Starts in the disabled state, so the overlay shows the settings texts and button until the
    // owner calls updateState (true).
    updateState (false);
}

void LibraryComponent::DownloadsEmptyOverlay::updateState (bool enabled)
{
    // Stored first so that paint and the button's click pick their colours and callback by the
    // same state as the texts set below.
    saveEnabled = enabled;
    if (enabled)
    {
        titleLabel.setText (LanguageManager::choose ("A\xc3\xban no tienes canciones descargadas", "No downloaded tracks yet",
                                                     "Voc\xc3\xaa ainda n\xc3\xa3o tem faixas baixadas"), juce::dontSendNotification);
        messageLabel.setText (LanguageManager::choose ("Busca temas en la pesta\xc3\xb1" "a YouTube y pulsa Descargar para guardarlos en esta carpeta.",
                                                       "Search for tracks on the YouTube tab and click Download to save them to this folder.",
                                                       "Busque faixas na aba YouTube e clique em Baixar para salv\xc3\xa1-las nesta pasta."),
                              juce::dontSendNotification);
        actionButton.setText (LanguageManager::choose ("Ir a YouTube", "Go to YouTube", "Ir para o YouTube"));
        actionButton.setIcon (LucideIcons::IconType::YouTube, 13.0f);
        actionButton.setColours (DjPalette::get (Role::libraryOverlayYouTubeFace), DjPalette::get (Role::libraryYouTubeTabText),
                                 DjPalette::get (Role::libraryYouTubeTabText), DjPalette::get (Role::libraryOverlayYouTubeEdge));
    }
    else
    {
        titleLabel.setText (LanguageManager::choose ("Carpeta de Descargas vac\xc3\xad" "a", "Downloads folder is empty", "Pasta de Downloads vazia"),
                            juce::dontSendNotification);
        messageLabel.setText (LanguageManager::choose ("Habilita el guardado de las descargas de audio en la configuraci\xc3\xb3n General para ver tus canciones.",
                                                       "Enable saving audio downloads in General settings to see your tracks.",
                                                       "Ative o salvamento dos downloads de \xc3\xa1udio nas configura\xc3\xa7\xc3\xb5" "es Gerais para ver suas faixas."),
                              juce::dontSendNotification);
        actionButton.setText (LanguageManager::choose ("Abrir Configuraci\xc3\xb3n General", "Open General Settings", "Abrir Configura\xc3\xa7\xc3\xb5" "es Gerais"));
        actionButton.setIcon (LucideIcons::IconType::Settings, 13.0f);
        actionButton.setColours (DjPalette::get (Role::libraryButtonFace), DjPalette::get (Role::libraryAccent),
                                 DjPalette::get (Role::libraryAccent), DjPalette::get (Role::buttonBorder));
    }
    // Needed because paint's accent and icon colours depend on saveEnabled; the label and button
    // setters do not redraw the circle.
    repaint();
}

void LibraryComponent::DownloadsEmptyOverlay::paint (juce::Graphics& g)
{
    g.fillAll (DjPalette::get (Role::libraryBackground));
    const auto accent = DjPalette::get (saveEnabled ? Role::libraryOverlaySaved : Role::libraryLocalTab);
    // A 48 px circle centred horizontally, its top at half the height minus 80 but never above 10:
    // a height of 400 puts it at 120, a height of 150 gives -5 and so 10.
    const auto circle = juce::Rectangle<float> ((float) getWidth() / 2.0f - 24.0f,
                                                (float) juce::jmax (getHeight() / 2 - 80, 10), 48.0f, 48.0f);
    g.setColour (accent.withAlpha (0.12f));
    g.fillRoundedRectangle (circle, 24.0f);
    g.setColour (accent.withAlpha (0.35f));
    g.drawRoundedRectangle (circle, 24.0f, 1.2f);
    // The 22 px icon is inset 13 px on each side, which centres it in the 48 px circle (13 + 22 +
    // 13 = 48).
    LucideIcons::drawIcon (g, LucideIcons::IconType::Download, { circle.getX() + 13.0f, circle.getY() + 13.0f, 22.0f, 22.0f },
                           DjPalette::get (saveEnabled ? Role::libraryDrivesTab : Role::libraryAccent), 1.8f, false);
}

void LibraryComponent::DownloadsEmptyOverlay::resized()
{
    const int cx = getWidth() / 2, cy = getHeight() / 2;
    // Same threshold as paint uses for the circle. Height 400: cy is 200, so title, message and
    // button sit at 176, 200 and 228, just under the circle ending at 168. Height 150: cy - 80 is
    // -5, so they use 66, 90 and 118, under the circle spanning 10 to 58.
    const bool centred = cy - 80 > 10;
    // Fixed widths centred on cx; an overlay narrower than 520 px clips the rows at both sides.
    titleLabel.setBounds (cx - 250, centred ? cy - 24 : 66, 500, 22);
    messageLabel.setBounds (cx - 260, centred ? cy : 90, 520, 20);
    actionButton.setBounds (cx - 110, centred ? cy + 28 : 118, 220, 30);
}
