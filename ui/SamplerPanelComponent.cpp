/*
 * Builds the sampler strip: a title, a STOP button, a volume knob and one button per pad, all
 * reading and writing the shared SamplerBank. A left click reaches padClicked through the pad's
 * onClick, and it either plays the pad or opens a file dialog. The panel also listens to every
 * pad's mouse presses, so a right click or ctrl-click is caught in mouseDown and opens a popup
 * menu whose answer comes back in padMenuChosen. The dialog and the menu both answer
 * asynchronously through SafePointer callbacks. pendingPad carries the target pad across the
 * dialog, and menuPressPad lets the click after a menu press play nothing.
 */
#include "ui/SamplerPanelComponent.h"

#include "engine/formats/AudioFileOpener.h"
#include "ui/DjPalette.h"
#include "ui/FxPanelComponent.h"

#include <utility>

using Role = DjPalette::Role;

// sampleRateProvider may be empty; sampleChosen then assumes 48000 Hz.
SamplerPanelComponent::SamplerPanelComponent (SamplerBank& b, juce::AudioFormatManager& formats,
                                              std::function<double()> rateProvider)
    : bank (b), formatManager (formats), sampleRateProvider (std::move (rateProvider))
{
    titleLabel.setText ("SAMPLER", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, DjPalette::get (Role::textCaption));
    titleLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (titleLabel);

    stopButton.setText ("STOP");
    stopButton.setFontSize (8.5f);
    stopButton.setCornerRadius (3.0f);
    stopButton.setColours (DjPalette::get (Role::tabFace), DjPalette::get (Role::textDim), juce::Colours::transparentBlack, juce::Colours::transparentBlack);
    stopButton.onClick = [this] { bank.stopAll(); };
    addAndMakeVisible (stopButton);

    volumeKnob.setRange (0.0, 1.5, 0.01);
    // Set without notification, so the initial value is not written straight back into bank.level.
    volumeKnob.setValue (bank.level.load(), juce::dontSendNotification);
    // The knob moves in 0.01 steps over 0 to 1.5; the value stored is clamped to [0, 2].
    volumeKnob.onValueChange = [this] { bank.level = juce::jlimit (0.0f, 2.0f, (float) volumeKnob.getValue()); };
    addAndMakeVisible (volumeKnob);

    for (int i = 0; i < numPads; ++i)
    {
        // Pad index i is named "pad" + (i + 1), so index 0 is "pad1".
        auto pad = std::make_unique<DjButton> ("pad" + juce::String (i + 1));
        pad->setFontSize (9.0f);
        pad->setCornerRadius (4.0f);
        pad->onClick = [this, i]
        {
            // The release of a press that opened the menu plays nothing.
            if (std::exchange (menuPressPad, -1) == i)
                return;
            padClicked (i);
        };
        // Presses land on the pad buttons rather than the panel; this forwards them to the panel's
        // mouseDown so right clicks can be seen. The destructor removes these listeners.
        pad->addMouseListener (this, false);
        addAndMakeVisible (*pad);
        padButtons[(size_t) i] = std::move (pad);
    }

    LanguageManager::getInstance().addListener (this);
    stopButton.setText ("STOP");
    repaint();
    // Pads already loaded in the bank show their names from the start.
    refreshPads();
}

SamplerPanelComponent::~SamplerPanelComponent()
{
    // Unregistered before the members go away, so no language change reaches a half-destroyed
    // panel.
    LanguageManager::getInstance().removeListener (this);
    for (auto& pad : padButtons)
        pad->removeMouseListener (this);
    // Drops any open dialog; a result that still arrives finds the SafePointer null and is
    // ignored.
    chooser.reset();
}

void SamplerPanelComponent::padClicked (int pad)
{
    if (bank.isPadLoaded (pad))
        bank.trigger (pad);
    else
        chooseSampleFor (pad);
}

void SamplerPanelComponent::mouseDown (const juce::MouseEvent& event)
{
    // Cleared on every press, so a value left over from an earlier menu cannot swallow a later
    // left click.
    menuPressPad = -1;
    if (! (event.mods.isRightButtonDown() || event.mods.isCtrlDown()))
        return;

    for (int i = 0; i < numPads; ++i)
    {
        // Only a press on one of the pads opens a menu; a right click on the STOP button or the
        // knob does nothing here.
        if (event.eventComponent == padButtons[(size_t) i].get())
        {
            menuPressPad = i;
            showPadMenu (i);
        }
    }
}

void SamplerPanelComponent::showPadMenu (int pad)
{
    juce::PopupMenu menu;
    // Item ids 1 to 3 are the cases in padMenuChosen; "load" keeps id 3 in both forms of the menu.
    if (bank.isPadLoaded (pad))
    {
        menu.addItem (1, LanguageManager::choose ("Disparar", "Trigger"));
        menu.addItem (2, LanguageManager::choose ("Descargar sample", "Unload sample"));
        menu.addSeparator();
        menu.addItem (3, LanguageManager::choose ("Cargar otro...", "Load another..."));
    }
    else
    {
        menu.addItem (3, LanguageManager::choose ("Cargar sample...", "Load sample..."));
    }

    // The pad is captured by value and the panel through a SafePointer, so a panel deleted while
    // the menu is open gets no call. A dismissed menu returns 0, which falls to the default case.
    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [safe = juce::Component::SafePointer<SamplerPanelComponent> (this), pad] (int result)
                        {
                            if (safe != nullptr)
                                safe->padMenuChosen (pad, result);
                        });
}

void SamplerPanelComponent::padMenuChosen (int pad, int result)
{
    switch (result)
    {
        case 1: bank.trigger (pad); break;
        // The button is refreshed at once to show the empty "n +" form.
        case 2: bank.clearPad (pad); refreshPad (pad); break;
        case 3: chooseSampleFor (pad); break;
        default: break;
    }
}

void SamplerPanelComponent::chooseSampleFor (int pad)
{
    // Records the target pad; opening another dialog replaces both the chooser and the pad.
    pendingPad = pad;
    chooser = std::make_unique<juce::FileChooser> (LanguageManager::choose ("Cargar sample...", "Load sample..."),
                                                   juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                                                   "*.wav;*.mp3;*.flac;*.aiff;*.aif;*.m4a;*.ogg", true);
    // A single existing file; the result arrives in sampleChosen.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<SamplerPanelComponent> (this)] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->sampleChosen (fc.getResult());
                          });
}

void SamplerPanelComponent::sampleChosen (const juce::File& file)
{
    // The pad is read and cleared before any check, so a cancelled dialog, whose result is no
    // existing file, cannot leave a target for a later one.
    const int pad = pendingPad;
    pendingPad = -1;
    if (! file.existsAsFile() || pad < 0)
        return;

    const double rate = sampleRateProvider ? sampleRateProvider() : 48000.0;
    // On success only this pad's button is refreshed; on failure the pad is untouched and the
    // bank's error text is shown.
    if (bank.loadSample (pad, file, formatManager, rate))
        refreshPad (pad);
    else
        showLoadRefusal (file, bank.getLoadError());
}

void SamplerPanelComponent::showLoadRefusal (const juce::File& file, const juce::String& reason)
{
    // The pad stays as it was. The box answers the file dialog the user has
    // just closed; it is not waited for (the decks play on meanwhile). The
    // file and the reason are its message, beside its icon.
    auto* box = new juce::AlertWindow (LanguageManager::choose ("Sample no cargado", "Sample not loaded",
                                                                "Sample n\xc3\xa3o carregado"),
                                       file.getFileName() + "\n\n" + (reason.isNotEmpty() ? reason : AudioFileOpener::unreadableMessage()),
                                       juce::MessageBoxIconType::WarningIcon);
    // Return or Space close it, as its OK; Escape too (the box cancels on it).
    box->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::spaceKey));
    box->setEscapeKeyCancels (true);
    // The last argument lets the window delete itself once dismissed, so the raw new above needs
    // no owner.
    box->enterModalState (true, nullptr, true);
}

void SamplerPanelComponent::refreshPads()
{
    for (int i = 0; i < numPads; ++i)
        refreshPad (i);
}

void SamplerPanelComponent::refreshPad (int pad)
{
    // Out-of-range indices, such as a pendingPad of -1, are ignored.
    if (pad < 0 || pad >= numPads)
        return;

    auto& button = *padButtons[(size_t) pad];
    if (bank.isPadLoaded (pad))
    {
        // The name is cut to 12 characters: pad index 2 holding "Airhorn Long Version" reads "3
        // Airhorn Long", with the tooltip "Airhorn Long (2.5s)" for a 2.5 s sample.
        const auto name = bank.getPadName (pad).substring (0, 12);
        button.setText (juce::String (pad + 1) + " " + name);
        button.setTooltip (name + " (" + juce::String (bank.getPadLengthSeconds (pad), 1) + "s)");
        button.setColours (DjPalette::get (Role::selectedFace), juce::Colours::white, DjPalette::get (Role::selected),
                           DjPalette::get (Role::selected).withAlpha (0.5f));
    }
    else
    {
        // An empty pad shows its number and "+", for example "3 +".
        button.setText (juce::String (pad + 1) + " +");
        button.setTooltip (LanguageManager::choose ("Vac\xc3\xad" "o: click para cargar sample", "Empty: click to load sample"));
        button.setColours (DjPalette::get (Role::tabFace), DjPalette::get (Role::textDim), juce::Colours::transparentBlack, juce::Colours::transparentBlack);
    }
    button.repaint();
}

void SamplerPanelComponent::languageChanged()
{
    // The STOP label is the same in every language; the panel is only redrawn.
    stopButton.setText ("STOP");
    stopButton.repaint();
    repaint();
}

void SamplerPanelComponent::paint (juce::Graphics& g)
{
    FxPanelComponent::paintStripPanel (g, getLocalBounds());
}

void SamplerPanelComponent::resized()
{
    // Fixed columns: the title at x 5, STOP over 5–61, the knob over 65–125, then the pads from x
    // 131. nonNegative keeps small views from getting negative sizes.
    const int w = getWidth(), h = getHeight();
    const auto nonNegative = [] (int v) { return juce::jmax (0, v); };

    titleLabel.setBounds (5, 3, nonNegative (juce::jmin (w - 10, 120)), nonNegative (juce::jmin (h - 6, 18)));
    stopButton.setBounds (5, 27, 56, nonNegative (h - 36));
    volumeKnob.setBounds (65, 21, 60, nonNegative (h - 24));

    const int rest = w - 136;
    // The split assumes eight pads with seven 4 px gaps (28 px). For w = 600, rest = 464 and
    // padWidth = (464 − 28) / 8 = 54, so pads start at 131 + 58·i and the last ends at 591. For w
    // = 100 the width clamps to 0.
    const int padWidth = nonNegative ((rest - 28) / 8);
    for (int i = 0; i < numPads; ++i)
        padButtons[(size_t) i]->setBounds (131 + i * (padWidth + 4), 3, padWidth, nonNegative (h - 6));
}
