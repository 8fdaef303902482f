/*
 * Shows the framework's audio device selector above two routing boxes, which write the master and
 * headphone output pairs straight into the engine as they change. The selector's words are fixed
 * when it is built, so it is rebuilt when the language changes. After each device manager change,
 * the buffer size choices inside it are relabelled in the current language. refresh writes the
 * routing status from the engine's output channel count.
 */
#include "preferences/DevicesTab.h"

#include "common/LanguageManager.h"
#include "engine/AudioEngine.h"

using Role = DjPalette::Role;
using L = LanguageManager;

DevicesTab::DevicesTab (AudioEngine& e) : engine (e)
{
    // Built first so that layout and text updates find it; updateTexts then sees the same language
    // and does not rebuild it.
    makeDeviceSelector();

    styleLabel (sectionTitle, 11.5f, true, Role::prefsAccent);
    styleLabel (masterCaption, 11.0f, false, Role::prefsCaption);
    styleLabel (headphonesCaption, 11.0f, false, Role::prefsCaption);
    styleLabel (routingStatusLabel, 10.5f, true, Role::prefsPlain);
    styleCombo (masterOutputBox);
    styleCombo (headphonesOutputBox);

    // Runs before the selections below, because it fills both boxes' items.
    updateTexts();
    // Pair 0 (channels 1 and 2) shows as id 1, and any nonzero pair shows as id 2.
    masterOutputBox.setSelectedId (engine.masterOutputPair.load() != 0 ? 2 : 1, juce::dontSendNotification);
    // For headphones the order is reversed: pair 1 (channels 3 and 4) is id 1, and any other value
    // is id 2.
    headphonesOutputBox.setSelectedId (engine.cueOutputPair.load() == 1 ? 1 : 2, juce::dontSendNotification);

    // Takes effect on the engine immediately, without Apply. Master id 1 sets pair 0 and id 2 sets
    // pair 1; headphones id 1 sets pair 1 and id 2 sets pair 0.
    masterOutputBox.onChange = [this] { engine.masterOutputPair = masterOutputBox.getSelectedId() == 1 ? 0 : 1; };
    headphonesOutputBox.onChange = [this] { engine.cueOutputPair = headphonesOutputBox.getSelectedId() == 1 ? 1 : 0; };

    addControls (sectionTitle, masterCaption, masterOutputBox, headphonesCaption, headphonesOutputBox, routingStatusLabel);
    engine.deviceManager.addChangeListener (this);
}

DevicesTab::~DevicesTab()
{
    engine.deviceManager.removeChangeListener (this);
}

void DevicesTab::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The selector hears of the change at the same turn and writes its
    // choices then: ours come after.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<DevicesTab> (this)]
    {
        if (safe != nullptr)
            safe->translateBufferChoices();
    });
}

juce::String DevicesTab::bufferChoiceText (const juce::String& shown)
{
    // "<frames> <word> (<milliseconds> ms)", the milliseconds with a point or a comma.
    const auto frames = shown.upToFirstOccurrenceOf (" ", false, false);
    const auto inBrackets = shown.fromFirstOccurrenceOf ("(", false, false);
    // Text without a bracket gives an empty inBrackets, which fails the check, so the text is
    // returned unchanged.
    if (frames.isEmpty() || ! frames.containsOnly ("0123456789") || ! shown.endsWith (" ms)")
        || ! inBrackets.endsWith (" ms)"))
        return shown;
    const auto ms = inBrackets.dropLastCharacters (4).replaceCharacter (',', '.');
    if (ms.isEmpty() || ! ms.containsOnly ("0123456789."))
        return shown;
    switch (LanguageManager::getInstance().getLanguage())
    {
        case 0:  return frames + " muestras (" + ms + " ms)";
        case 2:  return frames + " amostras (" + ms.replaceCharacter ('.', ',') + " ms)";
        default: return frames + " samples (" + ms + " ms)";
    }
}

void DevicesTab::translateBufferChoices()
{
    if (deviceSelector == nullptr)
        return;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        {
            // Taken first: the box no longer names a choice whose text changed.
            const int selected = box->getSelectedId();
            bool changed = false;
            for (int i = 0; i < box->getNumItems(); ++i)
            {
                const auto shown = box->getItemText (i);
                const auto wanted = bufferChoiceText (shown);
                if (wanted != shown)
                {
                    // Changed by id, so the ids the selector assigned stay valid.
                    box->changeItemText (box->getItemId (i), wanted);
                    changed = true;
                }
            }
            // The box shows its choice's new text too.
            if (changed && selected != 0)
                box->setSelectedId (selected, juce::dontSendNotification);
        }
        // Recurses into every child, so boxes at any depth are visited; boxes whose items do not
        // match the pattern are left as they are.
        for (auto* child : c.getChildren())
            visit (*child);
    };
    visit (*deviceSelector);
}

void DevicesTab::makeDeviceSelector()
{
    // The framework's selector takes its words from the framework's
    // translations (FrameworkTexts) as it builds its rows, once: it is made
    // again in the language in use.
    deviceSelector.reset();
    // No input channels, 2 to 4 output channels, no MIDI options, channels listed as stereo pairs,
    // and advanced options shown.
    deviceSelector = std::make_unique<juce::AudioDeviceSelectorComponent> (engine.deviceManager, 0, 0, 2, 4,
                                                                           false, false, true, false);
    // Recorded so that updateTexts rebuilds only when the language differs.
    selectorLanguage = LanguageManager::getInstance().getLanguage();
    addAndMakeVisible (*deviceSelector);
    // Relabels at once instead of waiting for the next device change.
    translateBufferChoices();
}

void DevicesTab::refresh()
{
    translateBufferChoices();
    // Written when the tab is shown: the words follow the device's output
    // count then, not every later change in the selector.
    const bool fourOutputs = engine.numOutputChannels.load() >= 4;
    routingStatusLabel.setText (fourOutputs
        ? L::choose ("● Controladora DJ 4 Canales Detectada (Master: Ch 1-2 • Auriculares: Ch 3-4)",
                     "● 4-Channel DJ Controller Detected (Master: Ch 1-2 • Headphones: Ch 3-4)",
                     "● Controladora DJ de 4 canais detectada (master: Ch 1-2 • fones: Ch 3-4)")
        : L::choose ("● Dispositivo estéreo (2 canales). Para preescucha independiente selecciona una tarjeta de 4 canales como DDJ-SB2",
                     "● Stereo 2-channel device. For independent cueing select a 4-channel soundcard like DDJ-SB2",
                     "● Dispositivo estéreo (2 canais). Para pré-escuta independente selecione uma placa de 4 canais como a DDJ-SB2"),
        juce::dontSendNotification);
    routingStatusLabel.setColour (juce::Label::textColourId, DjPalette::get (fourOutputs ? Role::prefsGood : Role::prefsPlain));
}

void DevicesTab::updateTexts()
{
    // The selector's rows cannot be relabelled in place, so it is rebuilt only after a language
    // switch.
    if (deviceSelector != nullptr && selectorLanguage != LanguageManager::getInstance().getLanguage())
        makeDeviceSelector();
    sectionTitle.setText (L::choose ("Enrutamiento de Salidas de Audio (Pioneer DDJ / Multi-Canal)",
                                     "Audio Output Routing (Pioneer DDJ / Multi-Channel)",
                                     "Roteamento das Saídas de Áudio (Pioneer DDJ / Multicanal)"), juce::dontSendNotification);
    masterCaption.setText (L::choose ("Salida Master (Altavoces / Club):", "Master Output (Speakers / Club):",
                                      "Saída Master (alto-falantes / club):"), juce::dontSendNotification);
    setItems (masterOutputBox, { L::choose ("Canales 1 & 2 (Salida RCA Master DDJ-SB2)", "Channels 1 & 2 (DDJ-SB2 Master RCA)",
                                            "Canais 1 e 2 (saída RCA master DDJ-SB2)"),
                                 L::choose ("Canales 3 & 4 (Salida Frontal DDJ-SB2)", "Channels 3 & 4 (DDJ-SB2 Front Output)",
                                            "Canais 3 e 4 (saída frontal DDJ-SB2)") });
    headphonesCaption.setText (L::choose ("Salida Auriculares (Preescucha CUE):", "Headphones Output (CUE Cueing):",
                                          "Saída de Fones (pré-escuta CUE):"), juce::dontSendNotification);
    setItems (headphonesOutputBox, { L::choose ("Canales 3 & 4 (Jack Frontal Auriculares DDJ-SB2)", "Channels 3 & 4 (DDJ-SB2 Front Headphone Jack)",
                                                "Canais 3 e 4 (jack frontal de fones DDJ-SB2)"),
                                     L::choose ("Canales 1 & 2 (Salida Compartida Master)", "Channels 1 & 2 (Shared Master Output)",
                                                "Canais 1 e 2 (saída compartilhada com o master)") });
}

void DevicesTab::layoutFor (int width)
{
    const int A = usableWidth (width);
    const int M = juce::jmin (A, 220);
    int y0 = 10;
    if (deviceSelector != nullptr)
    {
        // The selector sets its own height to what its rows need (an output
        // list grows with the device); the routing rows follow below it.
        deviceSelector->setBounds (margin, 10, A, 200);
        // y0 is at least 210: a selector that grows to a bottom of 320 puts the section title at
        // 328.
        y0 = juce::jmax (210, deviceSelector->getBottom());
    }
    sectionTitle.setBounds (margin, y0 + 8, A, 18);
    masterCaption.setBounds (margin, y0 + 30, M, 24);
    masterOutputBox.setBounds (margin + M, y0 + 30, A - M, 24);
    headphonesCaption.setBounds (margin, y0 + 58, M, 24);
    headphonesOutputBox.setBounds (margin + M, y0 + 58, A - M, 24);
    routingStatusLabel.setBounds (margin, y0 + 90, A, 20);
}
