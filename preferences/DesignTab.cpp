/*
 * Lets the user pick the three waveform band colours (low, mid and high), held in the shared
 * structure returned by getWaveformColours. A swatch click opens a colour dialog whose selector
 * reports each change to this tab. A preset button applies a whole scheme instead. Either path
 * refreshes the swatches from the shared colours and repaints every desktop window, and the
 * chooser path saves the colours at each change. editingBand and the weak reference to the
 * selector tie dialog callbacks to the band being edited.
 */
#include "preferences/DesignTab.h"

#include "common/LanguageManager.h"
#include "common/WaveformColours.h"
#include "ui/FrameDriver.h"

using Role = DjPalette::Role;
using L = LanguageManager;

DesignTab::DesignTab()
{
    styleLabel (sectionTitle, 13.0f, true, Role::prefsAccent);
    addControls (sectionTitle, description);

    for (int band = 0; band < 3; ++band)
        addColourRow (rowLabels[band], swatchButtons[band], band);

    styleLabel (presetsLabel, 11.0f, false, Role::prefsLabel);
    addControls (presetsLabel);
    for (int preset = 0; preset < 3; ++preset)
        addPresetButton (presetButtons[preset], preset);

    updateTexts();
}

DesignTab::~DesignTab()
{
    // The dialog owns the selector. If the dialog is still open when the tab goes, the listener is
    // removed so the selector cannot call a destroyed tab. Once the dialog has closed, the weak
    // reference is null and nothing is done.
    if (auto* selector = dynamic_cast<juce::ColourSelector*> (colourSelector.get()))
        selector->removeChangeListener (this);
}

void DesignTab::addColourRow (juce::Label& label, DjButton& swatch, int band)
{
    styleLabel (label, 11.0f, false, Role::prefsLabel);
    swatch.setFontSize (10.5f);
    swatch.setCornerRadius (6.0f);
    // The band index is captured by value: 0 low, 1 mid, 2 high.
    swatch.onClick = [this, band] { openColourChooser (band); };
    addControls (label, swatch);
}

void DesignTab::addPresetButton (DjButton& button, int preset)
{
    button.setFontSize (10.5f);
    button.setCornerRadius (6.0f);
    button.setColours (DjPalette::get (Role::prefsButtonFace), DjPalette::get (Role::prefsButtonText),
                       DjPalette::get (Role::prefsAccent), DjPalette::get (Role::prefsButtonEdge));
    button.onClick = [this, preset]
    {
        applyWaveformColourPreset (preset);
        // The swatches reread the shared colours, so they show the preset just applied.
        refreshColourSwatches();
        redrawWindows();
    };
    addControls (button);
}

juce::String DesignTab::swatchText (juce::Colour colour)
{
    // Alpha is forced opaque, so a half-transparent pure red shows as #FF0000.
    return "#" + colour.withAlpha ((juce::uint8) 255).toDisplayString (false).toUpperCase();
}

void DesignTab::styleColourSwatch (DjButton& swatch, juce::Colour colour)
{
    // One contrasting colour serves as both text and outline, so the hex label stays readable on
    // any swatch.
    const auto contrast = colour.contrasting (1.0f);
    swatch.setColours (colour, contrast, contrast, juce::Colours::white.withAlpha (0.4f));
    swatch.setText (swatchText (colour));
}

void DesignTab::refreshColourSwatches()
{
    const auto& colours = getWaveformColours();
    styleColourSwatch (swatchButtons[0], colours.low);
    styleColourSwatch (swatchButtons[1], colours.mid);
    styleColourSwatch (swatchButtons[2], colours.high);
    repaint();
}

void DesignTab::redrawWindows()
{
    // The waveform views read the colours at every paint: ask every window
    // for a paint now instead of waiting for the next change on a deck.
    juce::SharedResourcePointer<FrameDriver> frames;
    // frames is a shared instance, so wake reaches the driver that the views already use.
    frames->wake();
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            window->repaint();
}

void DesignTab::openColourChooser (int band)
{
    auto selector = std::make_unique<juce::ColourSelector> (juce::ColourSelector::showAlphaChannel
                                                                | juce::ColourSelector::showColourAtTop
                                                                | juce::ColourSelector::editableColour
                                                                | juce::ColourSelector::showSliders,
                                                            4, 7);
    const auto& colours = getWaveformColours();
    // Band 0 is low, 1 is mid and any other value is high, the same mapping the change callback
    // uses.
    selector->setCurrentColour (band == 0 ? colours.low : band == 1 ? colours.mid : colours.high, juce::dontSendNotification);
    selector->setSize (320, 420);
    selector->addChangeListener (this);
    // Once the dialog deletes the selector, this weak reference reads null and later callbacks are
    // dropped. Opening another chooser retargets it, so only the newest selector changes colours.
    colourSelector = selector.get();
    editingBand = band;

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = L::choose ("Elegir color de waveform", "Choose waveform colour", "Escolher cor da waveform");
    // The dialog takes ownership here; the tab keeps only the weak reference.
    options.content.setOwned (selector.release());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.launchAsync();
}

void DesignTab::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* selector = dynamic_cast<juce::ColourSelector*> (colourSelector.get());
    // Ignores broadcasts from any selector but the current one, and any callback before a chooser
    // has been opened.
    if (selector == nullptr || source != selector || editingBand < 0)
        return;

    auto& colours = getWaveformColours();
    const auto colour = selector->getCurrentColour();
    if (editingBand == 0)
        colours.low = colour;
    else if (editingBand == 1)
        colours.mid = colour;
    else
        colours.high = colour;
    // Saved at every change the selector reports, including each step of a drag.
    saveWaveformColours (colours);
    refreshColourSwatches();
    redrawWindows();
}

void DesignTab::updateTexts()
{
    sectionTitle.setText (L::choose ("Personalización de Waveforms", "Waveform Personalization", "Personalização das Waveforms"), juce::dontSendNotification);
    description.setText (L::choose ("Elige los colores de Graves, Medios y Agudos. Se aplican en vivo a los 3 waveforms y se guardan automáticamente.",
                                    "Choose the Low, Mid and High colours. They apply live to all 3 waveforms and save automatically.",
                                    "Escolha as cores de Graves, Médios e Agudos. Aplicam-se ao vivo nas 3 waveforms e são salvas automaticamente."));
    rowLabels[0].setText (L::choose ("Graves (Low):", "Lows (Low):", "Graves (Low):"), juce::dontSendNotification);
    rowLabels[1].setText (L::choose ("Medios (Mid):", "Mids (Mid):", "Médios (Mid):"), juce::dontSendNotification);
    rowLabels[2].setText (L::choose ("Agudos (High):", "Highs (High):", "Agudos (High):"), juce::dontSendNotification);
    presetsLabel.setText (L::choose ("Esquemas predefinidos:", "Preset schemes:", "Esquemas predefinidos:"), juce::dontSendNotification);
    presetButtons[0].setText ("RGB Multicolor");
    presetButtons[1].setText (L::choose ("Azul Neón", "Neon Blue", "Azul Neon"));
    presetButtons[2].setText (L::choose ("Plata Mono", "Mono Silver", "Prata Mono"));
    // Swatches depend on colours, not language, but refreshing here also fills them during
    // construction.
    refreshColourSwatches();
}

void DesignTab::layoutFor (int width)
{
    const int A = usableWidth (width);
    const int C = juce::jmin (A, 210);
    sectionTitle.setBounds (margin, 10, A, 22);
    description.setBounds (margin, 36, A, 34);
    for (int i = 0; i < 3; ++i)
    {
        // Rows are 36 apart with boxes 28 tall, at y 82, 118 and 154.
        rowLabels[i].setBounds (margin, 82 + 36 * i, C, 28);
        swatchButtons[i].setBounds (margin + C, 82 + 36 * i, A - C, 28);
    }
    presetsLabel.setBounds (margin, 194, A, 20);
    // R comes from the full width rather than A, and the third button takes what remains of A. A
    // width of 500 gives R 148, so the buttons start 0, 156 and 312 from the margin.
    const int R = juce::jmax (0, (width - 56) / 3);
    presetButtons[0].setBounds (margin, 218, R, 28);
    presetButtons[1].setBounds (margin + R + 8, 218, R, 28);
    presetButtons[2].setBounds (margin + 2 * (R + 8), 218, juce::jmax (0, A - 2 * (R + 8)), 28);
}
