/*
 * The sound tab shows the open device's driver and sample rate and offers four buffer sizes that
 * take effect on Apply. Its two headphone sliders write straight into the mixer's atomics as they
 * move. The constructor styles the controls and calls updateTexts, which also fills the combo
 * items, and only then selects item ids. apply does one of three things. It returns at once when
 * nothing changed. On JACK it hands the size to periodChange and reports later through
 * onApplyFinished. Otherwise it sets the device setup and reads back the size the device actually
 * took. The EQ, crossfader, headroom and limiter controls only receive initial selections here.
 */
#include "preferences/SoundTab.h"

#include "common/LanguageManager.h"
#include "engine/AudioEngine.h"
#include "platform/JackBufferSize.h"

using Role = DjPalette::Role;
using L = LanguageManager;

SoundTab::SoundTab (AudioEngine& e)
    : engine (e), periodChange (e.deviceManager, [&e] { e.deviceBlockSizeChanged(); })
{
    for (auto* title : { &engineTitle, &eqTitle, &monitoringTitle, &headroomTitle })
        styleLabel (*title, 11.5f, true, Role::prefsAccent);
    for (auto* caption : { &bufferCaption, &eqCaption, &crossfaderCaption, &mixCaption, &volumeCaption, &headroomCaption })
        styleLabel (*caption, 11.0f, false, Role::prefsCaption);
    styleLabel (sampleRateLabel, 11.0f, false, Role::prefsLabel);
    for (auto* box : { &bufferSizeCombo, &eqModeBox, &crossfaderCurveBox, &headroomBox })
        styleCombo (*box);
    styleToggle (limiterToggle);

    // Must run before the setSelectedId calls below, because it is what puts items into the combo
    // boxes.
    updateTexts();

    const int n = engine.blockSize.load();
    // Rounds the engine's block size up to the nearest offered item. For example, 300 gives item 3
    // (512), and anything above 512 gives item 4 (1024). The item is kept so apply can tell
    // whether the box was changed while no device is open.
    initialBufferItem = n <= 128 ? 1 : n <= 256 ? 2 : n <= 512 ? 3 : 4;
    bufferSizeCombo.setSelectedId (initialBufferItem, juce::dontSendNotification);
    eqModeBox.setSelectedId (1, juce::dontSendNotification);
    crossfaderCurveBox.setSelectedId (1, juce::dontSendNotification);
    headroomBox.setSelectedId (1, juce::dontSendNotification);
    limiterToggle.setToggleState (true, juce::dontSendNotification);

    for (auto* slider : { &headphoneMixSlider, &headphoneVolumeSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider->setColour (juce::Slider::trackColourId, DjPalette::get (Role::prefsAccent));
        slider->setColour (juce::Slider::backgroundColourId, DjPalette::get (Role::prefsEditor));
        slider->setColour (juce::Slider::thumbColourId, DjPalette::get (Role::prefsText));
    }
    headphoneMixSlider.setRange (0.0, 1.0, 0.01);
    // The sliders start from the mixer's current values without notification, so opening the tab
    // does not write anything back.
    headphoneMixSlider.setValue (engine.mixer.cueMix.load(), juce::dontSendNotification);
    headphoneVolumeSlider.setRange (0.0, 1.5, 0.01);
    headphoneVolumeSlider.setValue (engine.mixer.phonesVolume.load(), juce::dontSendNotification);
    // Each move writes straight to the mixer, clamped to 0–1. Apply is not involved.
    headphoneMixSlider.onValueChange = [this] { engine.mixer.cueMix = juce::jlimit (0.0f, 1.0f, (float) headphoneMixSlider.getValue()); };
    // The clamp goes to 2.0, above the slider's 1.5 maximum, so every slider value passes through
    // unchanged.
    headphoneVolumeSlider.onValueChange = [this] { engine.mixer.phonesVolume = juce::jlimit (0.0f, 2.0f, (float) headphoneVolumeSlider.getValue()); };

    addControls (engineTitle, sampleRateLabel, bufferCaption, bufferSizeCombo, eqTitle, eqCaption, eqModeBox,
                 crossfaderCaption, crossfaderCurveBox, monitoringTitle, mixCaption, headphoneMixSlider,
                 volumeCaption, headphoneVolumeSlider, headroomTitle, headroomCaption, headroomBox, limiterToggle);
}

// Only ids 1, 2 and 4 are mapped explicitly. Id 3 and any other id, including 0 when nothing is
// selected, give 512.
int SoundTab::bufferSizeForItem (int itemId)
{
    switch (itemId)
    {
        case 1:  return 128;
        case 2:  return 256;
        case 4:  return 1024;
        default: return 512;
    }
}

// For example, wanted 128 and now 256 gives "The device did not take a buffer of 128 samples (it
// stays at 256).". When the device is gone, now is 0.
juce::String SoundTab::refusedText (int wanted, int now)
{
    return L::choose ("El dispositivo no aceptó un buffer de ", "The device did not take a buffer of ", "O dispositivo não aceitou um buffer de ")
         + juce::String (wanted)
         + L::choose (" muestras (sigue en ", " samples (it stays at ", " amostras (continua em ")
         + juce::String (now) + ").";
}

// Uses the same thresholds as the constructor. There is no notification, so correcting the box
// never triggers a new change.
void SoundTab::showBufferSize (int samples)
{
    bufferSizeCombo.setSelectedId (samples <= 128 ? 1 : samples <= 256 ? 2 : samples <= 512 ? 3 : 4, juce::dontSendNotification);
}

juce::String SoundTab::apply()
{
    // The target comes from the box's selection through bufferSizeForItem.
    const int wanted = bufferSizeForItem (bufferSizeCombo.getSelectedId());
    auto& manager = engine.deviceManager;
    auto* device = manager.getCurrentAudioDevice();
    // Nothing to do when the device already runs at that size, or when no
    // device is open and the box still shows what it showed at opening.
    if (device != nullptr ? device->getCurrentBufferSizeSamples() == wanted
                          : bufferSizeCombo.getSelectedId() == initialBufferItem)
        return {};

    // While a JACK change is still running, a second Apply starts nothing. applyIsPending stays
    // true, so the window keeps waiting for the first change's result.
    if (device != nullptr && manager.getCurrentAudioDeviceType() == "JACK")
    {
        // The server owns the period: it is asked off the message thread,
        // and the engine prepared for it, while the window goes on answering.
        if (periodChange.isRunning())
            return {};
        // The completion receives the size the device ended at. Only a positive size updates the
        // box. The reason is empty on an exact match, otherwise the refused line, so the window
        // handles it just like a synchronous apply() result.
        periodChange.start (wanted, [this, wanted] (int now)
        {
            if (now > 0)
                showBufferSize (now);
            if (onApplyFinished)
                onApplyFinished (now == wanted ? juce::String() : refusedText (wanted, now));
        });
        // Empty here does not mean done: applyIsPending now reports the running change.
        return {};
    }

    // Other drivers change synchronously. The current setup is copied, only bufferSize is changed,
    // and the device is reopened with it.
    auto setup = manager.getAudioDeviceSetup();
    setup.bufferSize = wanted;
    manager.setAudioDeviceSetup (setup, true);

    // The device is fetched again because setAudioDeviceSetup may close and reopen it, and only
    // the current device can say which size it accepted.
    device = manager.getCurrentAudioDevice();
    const int now = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    if (device != nullptr && now == wanted)
        return {};

    // The box is corrected to the size actually running. With no device, the box is left alone and
    // the reason names 0.
    if (device != nullptr)
        showBufferSize (now);
    return refusedText (wanted, now);
}

void SoundTab::updateTexts()
{
    // The engine and the latencies of the device in use: its driver's name
    // (JACK, ALSA...) and each buffer's time at its rate.
    const auto driver = engine.deviceManager.getCurrentAudioDevice() != nullptr ? engine.deviceManager.getCurrentAudioDeviceType()
                                                                                : juce::String();
    // English puts the driver first ("JACK Sound Engine"). Spanish and Portuguese append it to
    // their own title. The English choice in L::choose is empty because that case is handled
    // separately.
    engineTitle.setText (driver.isEmpty() ? L::choose ("Motor de Audio", "Sound Engine", "Motor de Áudio")
                         : L::getInstance().getLanguage() == 1 ? driver + " Sound Engine"
                                                               : L::choose ("Motor de Audio ", "", "Motor de Áudio ") + driver,
                         juce::dontSendNotification);
    const double rate = engine.sampleRate.load();
    // Before the engine knows a rate (below 1), the latencies are computed at 44100 Hz.
    const int hz = rate < 1.0 ? 44100 : (int) rate;
    sampleRateLabel.setText (L::choose ("Frecuencia de Muestreo (Sample Rate): ", "Sample Rate: ", "Taxa de Amostragem (Sample Rate): ")
                                 + juce::String (hz) + " Hz" + (driver.isNotEmpty() ? " (" + driver + ")" : juce::String()),
                             juce::dontSendNotification);
    bufferCaption.setText (L::choose ("Tamaño de Buffer de Audio / Latencia:", "Audio Buffer Size / Latency:", "Tamanho do Buffer de Áudio / Latência:"), juce::dontSendNotification);
    const auto item = [hz] (int samples, const char* es, const char* en, const char* pt)
    {
        // Latency is samples × 1000 / rate, with one decimal. For example, 256 samples at 48000 Hz
        // gives 5.3 ms, shown as "5,3" in Portuguese (language 2).
        auto ms = juce::String ((double) samples * 1000.0 / hz, 1);
        if (L::getInstance().getLanguage() == 2)
            ms = ms.replaceCharacter ('.', ',');
        return juce::String (samples) + L::choose (" muestras (", " samples (", " amostras (") + ms + juce::String::fromUTF8 (" ms • ")
             + L::choose (es, en, pt) + ")";
    };
    // The items are rebuilt on each language change because their latencies depend on the current
    // rate. They are listed in the order that bufferSizeForItem maps ids 1 to 4.
    setItems (bufferSizeCombo, { item (128, "Ultra baja latencia interactiva", "Ultra-low interactive latency", "latência ultrabaixa interativa"),
                                 item (256, "Baja latencia recomendada", "Recommended low latency", "baixa latência recomendada"),
                                 item (512, "Equilibrado estándar", "Standard balanced", "equilibrado padrão"),
                                 item (1024, "Máxima estabilidad", "Maximum stability", "estabilidade máxima") });
    eqTitle.setText (L::choose ("Ecualizador & Crossfader", "Equalizer & Crossfader", "Equalizador e Crossfader"), juce::dontSendNotification);
    eqCaption.setText (L::choose ("Curva de Ecualizador (EQ Mode):", "Equalizer Curve (EQ Mode):", "Curva do Equalizador (EQ Mode):"), juce::dontSendNotification);
    setItems (eqModeBox, { L::choose ("Isolator (-∞ dB Full Kill • Corte total por banda)", "Isolator (-∞ dB Full Kill • Total band cut)", "Isolator (-∞ dB full kill • corte total por banda)"),
                           L::choose ("Clásico (-24 dB a +6 dB • Curva analógica suave)", "Classic (-24 dB to +6 dB • Smooth analog curve)", "Clássico (-24 dB a +6 dB • curva analógica suave)") });
    crossfaderCaption.setText (L::choose ("Curva de Crossfader por defecto:", "Default Crossfader Curve:", "Curva de crossfader padrão:"), juce::dontSendNotification);
    setItems (crossfaderCurveBox, { L::choose ("Suave (Smooth • Transiciones fluidas)", "Smooth (Fluid transitions)", "Suave (Smooth • transições fluidas)"),
                                    L::choose ("Lineal (Linear • Mezcla progresiva)", "Linear (Progressive mix)", "Linear (Linear • mixagem progressiva)"),
                                    L::choose ("Corte Rápido (Scratch • Corte instantáneo)", "Fast Cut (Scratch • Instant cut)", "Corte Rápido (Scratch • corte instantâneo)") });
    monitoringTitle.setText (L::choose ("Monitoreo y Auriculares (Preescucha CUE)", "Monitoring & Headphones (CUE Cueing)", "Monitoração e Fones (Pré-escuta CUE)"), juce::dontSendNotification);
    mixCaption.setText (L::choose ("Mezcla Auriculares (CUE a la izquierda / MASTER a la derecha):", "Headphone Mix (CUE left / MASTER right):", "Mix de Fones (CUE à esquerda / MASTER à direita):"), juce::dontSendNotification);
    volumeCaption.setText (L::choose ("Volumen Master de Auriculares:", "Headphone Master Volume:", "Volume Master dos Fones:"), juce::dontSendNotification);
    headroomTitle.setText (L::choose ("Margen Dinámico y Limitador Master", "Dynamic Headroom & Master Limiter", "Margem Dinâmica e Limitador Master"), juce::dontSendNotification);
    headroomCaption.setText (L::choose ("Margen Dinámico Master (Headroom):", "Master Headroom:", "Margem Dinâmica do Master (Headroom):"), juce::dontSendNotification);
    setItems (headroomBox, { L::choose ("-3 dB (Recomendado para clubs y grabación)", "-3 dB (Recommended for clubs and recording)", "-3 dB (recomendado para clubes e gravação)"),
                             L::choose ("-6 dB (Margen amplio para mezclas intensas)", "-6 dB (Wide headroom for intense mixing)", "-6 dB (margem ampla para mixes intensos)"),
                             L::choose ("0 dB (Sin margen / límite exacto)", "0 dB (No headroom / exact limit)", "0 dB (sem margem / limite exato)") });
    limiterToggle.setButtonText (L::choose ("Limitador Master de Seguridad (Evita distorsión digital y clipping)", "Safety Master Limiter (Prevents digital distortion and clipping)", "Limitador Master de Segurança (evita distorção digital e clipping)"));
}

void SoundTab::layoutFor (int width)
{
    const int A = usableWidth (width);
    // The caption column is 220 px, or as wide as the longest caption needs
    // (the headphone mix caption is long in Spanish and Portuguese), but
    // never more than half the width.
    int widest = 0;
    // Each caption's measured text width is rounded up and given 10 px of slack.
    for (auto* caption : { &bufferCaption, &eqCaption, &crossfaderCaption, &mixCaption, &volumeCaption, &headroomCaption })
        widest = juce::jmax (widest, (int) std::ceil (caption->getFont().getStringWidthFloat (caption->getText())) + 10);
    // The column is the widest caption, clamped to between 220 and the larger of 220 and half the
    // width, and never wider than A. For example, with A 700 and widest 310 it is 310. With A 400
    // it is 220, and with A 150 it is 150.
    const int M = juce::jmin (A, juce::jlimit (220, juce::jmax (220, A / 2), widest));
    // The caption sits in the column, and its control takes the remaining A - M.
    const auto row = [&] (juce::Component& caption, juce::Component& control, int y)
    {
        caption.setBounds (margin, y, M, 22);
        control.setBounds (margin + M, y, A - M, 22);
    };
    // The fixed positions end with the toggle's bottom at 308, so the default neededHeight is 320.
    engineTitle.setBounds (margin, 10, A, 18);
    sampleRateLabel.setBounds (margin, 30, A, 18);
    row (bufferCaption, bufferSizeCombo, 52);
    monitoringTitle.setBounds (margin, 82, A, 18);
    row (mixCaption, headphoneMixSlider, 104);
    row (volumeCaption, headphoneVolumeSlider, 130);
    eqTitle.setBounds (margin, 160, A, 18);
    row (eqCaption, eqModeBox, 182);
    row (crossfaderCaption, crossfaderCurveBox, 208);
    headroomTitle.setBounds (margin, 238, A, 18);
    row (headroomCaption, headroomBox, 260);
    limiterToggle.setBounds (margin, 286, A, 22);
}
