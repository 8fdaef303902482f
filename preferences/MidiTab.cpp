/*
 * Builds the MIDI page. The constructor styles the labels and button, takes over the host's
 * monitor callback, creates the mapping table, sets the texts and lists the devices. The scan
 * button asks the host to re-enumerate and then rereads the device names. paint draws those names
 * as rows inside the card rectangle that layoutFor stores, or a two-line hint when there are none.
 * The destructor hands the monitor back as an empty function.
 */
#include "preferences/MidiTab.h"

#include "common/LanguageManager.h"
#include "platform/FontMapping.h"
#include "ui/ButtonKeyboard.h"
#include "ui/LucideIcons.h"

using Role = DjPalette::Role;
using L = LanguageManager;

MidiTab::MidiTab (MidiTabHost& host) : midi (host)
{
    styleLabel (sectionTitle, 12.5f, true, Role::prefsMidiTitle);
    styleLabel (midiDevicesHeader, 10.5f, true, Role::prefsMidiTitle);
    midiDevicesHeader.setColour (juce::Label::textColourId, juce::Colours::white);

    scanButton.setColour (juce::TextButton::buttonColourId, DjPalette::get (Role::prefsScanFace));
    scanButton.setColour (juce::TextButton::textColourOffId, DjPalette::get (Role::prefsAccent));
    ButtonKeyboard::leaveToWindow (scanButton);
    // The host comes first, then the page: refreshDevices reopens the inputs, so the names read
    // right after it reflect the new scan.
    scanButton.onClick = [this]
    {
        midi.refreshDevices();
        refreshMidiDevices();
    };

    styleLabel (monitorTitle, 9.5f, true, Role::prefsMonitorTitle);
    styleLabel (midiMonitorLabel, 11.5f, false, Role::prefsMonitorText);
    midiMonitorLabel.setFont (FontMapping::font ("Menlo", 11.5f));

    // The manager calls this on the message thread with the last message.
    midi.setMonitor ([safe = juce::Component::SafePointer<MidiTab> (this)] (const juce::String& text)
    {
        // The SafePointer drops monitor text that arrives after the page is deleted, even if a
        // copy of this callback is still held.
        if (safe != nullptr)
            safe->midiMonitorLabel.setText (text, juce::dontSendNotification);
    });

    styleLabel (mappingTitle, 10.5f, true, Role::prefsMidiTitle);
    // The table must exist before addControls, which dereferences it.
    mappingTable = midi.createMappingTable();

    updateTexts();
    addControls (sectionTitle, description, midiDevicesHeader, scanButton, monitorTitle, midiMonitorLabel, mappingTitle, *mappingTable);
    refreshMidiDevices();
}

MidiTab::~MidiTab()
{
    // Handing the host an empty function stops monitor messages once this page is gone.
    midi.setMonitor ({});
}

void MidiTab::refreshMidiDevices()
{
    connectedMidiDevices = midi.getConnectedDeviceNames();
    // The header carries the device count in brackets; for example, two names give 2.
    midiDevicesHeader.setText ("DISPOSITIVOS CONECTADOS (" + juce::String (connectedMidiDevices.size()) + ")", juce::dontSendNotification);
    repaint();
}

void MidiTab::updateTexts()
{
    sectionTitle.setText (L::choose ("Controladores USB MIDI", "USB MIDI Controllers", "Controladoras USB MIDI"), juce::dontSendNotification);
    description.setText (L::choose ("Dravik detecta automáticamente cualquier controladora DJ física conectada por USB (Pioneer DDJ, Hercules, Numark, Native Instruments). Mapea jog wheels, perillas de EQ, faders y pads.",
                                    "Dravik automatically detects any USB physical DJ controller (Pioneer DDJ, Hercules, Numark, Native Instruments). Maps jog wheels, EQ knobs, faders and pads.",
                                    "O Dravik detecta automaticamente qualquer controladora DJ física conectada por USB (Pioneer DDJ, Hercules, Numark, Native Instruments). Mapeia jog wheels, botões de EQ, faders e pads."));
    scanButton.setButtonText (L::choose ("Escanear Puertos", "Scan Ports", "Escanear Portas"));
    monitorTitle.setText (L::choose ("MONITOR DE SEÑALES MIDI EN VIVO", "LIVE MIDI SIGNAL MONITOR", "MONITOR DE SINAIS MIDI AO VIVO"), juce::dontSendNotification);
    midiMonitorLabel.setText (L::choose ("Esperando movimiento de fader, jog o pad...", "Waiting for fader, jog or pad movement...",
                                         "Aguardando movimento de fader, jog ou pad..."), juce::dontSendNotification);
    mappingTitle.setText (L::choose ("MAPEO PERSONALIZADO (MIDI LEARN)", "CUSTOM MAPPING (MIDI LEARN)", "MAPEAMENTO PERSONALIZADO (MIDI LEARN)"), juce::dontSendNotification);
    repaint();
}

void MidiTab::layoutFor (int width)
{
    // Every row sits at a fixed y position, so the page's height ends at the table's bottom, 326 +
    // 380 = 706.
    const int A = usableWidth (width);
    sectionTitle.setBounds (margin, 10, A, 22);
    description.setBounds (margin, 36, A, 36);
    const int headerWidth = juce::jmin (A, 250);
    midiDevicesHeader.setBounds (margin, 82, headerWidth, 26);
    // The scan button gets what A leaves beside the header, at most 130. For example, A = 600
    // gives a 250 header and a 130 button, right-aligned at margin + 470.
    const int scanWidth = juce::jmin (A - headerWidth, 130);
    scanButton.setBounds (margin + A - scanWidth, 82, scanWidth, 26);
    midiDevicesBox = { margin, 116, A, 110 };
    // The card goes into paintedBoxes so that neededHeight counts it, since no child component
    // covers it.
    paintedBoxes = { midiDevicesBox };
    monitorTitle.setBounds (margin, 238, A, 18);
    midiMonitorLabel.setBounds (margin, 258, A, 24);
    mappingTitle.setBounds (margin, 298, A, 20);
    mappingTable->setBounds (margin, 326, A, 380);
}

void MidiTab::paint (juce::Graphics& g)
{
    // Before the first layout the card rectangle is empty, so nothing is painted.
    if (midiDevicesBox.getWidth() <= 0 || midiDevicesBox.getHeight() <= 0)
        return;

    const auto card = midiDevicesBox.toFloat();
    g.setColour (DjPalette::get (Role::prefsMidiCard));
    g.fillRoundedRectangle (card, 8.0f);
    g.setColour (DjPalette::get (Role::prefsCardEdge));
    g.drawRoundedRectangle (card.reduced (0.5f), 8.0f, 1.0f);

    if (! connectedMidiDevices.isEmpty())
    {
        auto inner = midiDevicesBox.reduced (10);
        g.saveState();
        // Clipping to the card keeps a long list from drawing past its edge.
        g.reduceClipRegion (midiDevicesBox);
        for (const auto& name : connectedMidiDevices)
        {
            // Each device takes a 24-pixel row inside the 10-pixel inset. A 110-pixel card leaves
            // 90 inside, so three full rows and an 18-pixel fourth fit; any later names stop at
            // the break.
            auto row = inner.removeFromTop (juce::jmin (inner.getHeight(), 24));
            if (row.getHeight() <= 0)
                break;
            LucideIcons::drawIcon (g, LucideIcons::IconType::CircleDot,
                                   juce::Rectangle<float> ((float) row.getX(), (float) row.getY() + 4.0f, 12.0f, 12.0f),
                                   DjPalette::get (Role::prefsMidiTitle), 1.6f, false);
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (11.5f, juce::Font::bold));
            // Names start 20 pixels in, which leaves room for the 12-pixel icon drawn at the row's
            // left.
            g.drawText (name, row.withTrimmedLeft (20), juce::Justification::centredLeft, true);
        }
        g.restoreState();
        return;
    }

    auto area = midiDevicesBox;
    // With no devices, the top 75 pixels hold the headline and the rest of the card holds the
    // hint.
    auto top = area.removeFromTop (juce::jmin (area.getHeight(), 75));
    g.setColour (DjPalette::get (Role::prefsNoDevice));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (L::choose ("No se detectó ningún controlador", "No controller detected", "Nenhuma controladora detectada"),
                top, juce::Justification::centred, true);
    g.setColour (DjPalette::get (Role::prefsNoDeviceHint));
    g.setFont (juce::Font (10.5f));
    g.drawText (L::choose ("Conecta un dispositivo USB DJ y pulsa 'Escanear Puertos'", "Connect a USB DJ device and click 'Scan Ports'",
                           "Conecte um dispositivo USB DJ e clique em 'Escanear Portas'"),
                area, juce::Justification::centred, true);
}
