/*
 * Builds and runs the top strip. The constructor styles each child, connects each click to the
 * matching owner callback through call, adds the children and starts a one-second timer that
 * refreshes the clock and RAM readouts. The owner-facing setters restyle the REC, FX and SMP
 * buttons or show the update button. The language listener rewrites the tooltips and the deck
 * caption whenever the language changes. The static formatters turn the time, the memory use and
 * the elapsed seconds into the texts that the labels show and the getters return, and resized lays
 * the children out from both edges inward.
 */
#include "app/TopBarComponent.h"

#include "platform/FontMapping.h"
#include "platform/ProcessMemory.h"
#include "ui/DjPalette.h"

using Role = DjPalette::Role;

namespace
{
    // These are looked up once, when this file's statics are initialised, and every later style
    // call reuses them.
    const juce::Colour stripFill = DjPalette::get (Role::buttonFaceFlat);
    const juce::Colour stripOutline = DjPalette::get (Role::buttonBorderFlat);
    const juce::Colour greyText = DjPalette::get (Role::textSecondary);
    const juce::Colour toggleBlue = DjPalette::get (Role::activeLight);
    const juce::Colour recRed = DjPalette::get (Role::recordRed);
    const juce::Colour labelFill = DjPalette::get (Role::buttonFaceDark);
    const juce::Colour labelOutline = DjPalette::get (Role::topBarReadoutEdge);

    // Gives the memory and clock labels the same readout look: centred grey text on a dark face
    // with an edged outline.
    void styleReadout (juce::Label& label)
    {
        label.setFont (FontMapping::font ("Menlo", 11.0f));
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::textColourId, greyText);
        label.setColour (juce::Label::backgroundColourId, labelFill);
        label.setColour (juce::Label::outlineColourId, labelOutline);
    }

    // Runs an owner callback only when one has been assigned, because calling an empty
    // std::function throws std::bad_function_call; a button with no callback does nothing.
    void call (const std::function<void()>& callback)
    {
        if (callback)
            callback();
    }
}

TopBarComponent::TopBarComponent()
{
    recButton.setIcon (LucideIcons::IconType::CircleDot, 12.0f);
    recButton.setText ("REC");
    recButton.setColours (stripFill, greyText, recRed, stripOutline);
    recButton.onClick = [this] { call (onRecordClicked); };

    fxButton.setText ("FX");
    fxButton.onClick = [this] { call (onFxClicked); };
    smpButton.setText ("SMP");
    smpButton.onClick = [this] { call (onSamplerClicked); };
    // Both strip toggles start with their inactive colours; setFxActive and setSamplerActive
    // restyle them later.
    styleStripToggle (fxButton, false);
    styleStripToggle (smpButton, false);

    titleLabel.setText ("Dravik", juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    titleLabel.setFont (juce::Font (15.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);

    styleReadout (memoryLabel);
    styleReadout (clockLabel);

    deckBadge.setIcon (LucideIcons::IconType::CircleDot, 12.0f);
    deckBadge.setColours (labelFill, toggleBlue, toggleBlue, labelOutline);
    deckBadge.setFontSize (10.5f);
    deckBadge.setCornerRadius (6.0f);
    // Neither the badge nor its children receive mouse clicks, so the badge acts as a caption and
    // never fires onClick.
    deckBadge.setInterceptsMouseClicks (false, false);
    deckBadge.setWantsKeyboardFocus (false);   // a caption, no Tab stop

    // Its caption follows the language of the moment it is built.
    updateButton.setIcon (LucideIcons::IconType::ChevronDown, 12.0f);
    updateButton.setText (LanguageManager::choose ("ACTUALIZAR", "UPDATE", "ATUALIZAR"));
    updateButton.setColours (DjPalette::get (Role::attention), juce::Colours::black, juce::Colours::black,
                             DjPalette::get (Role::attentionEdge));
    updateButton.setFontSize (10.5f);
    updateButton.setCornerRadius (6.0f);
    updateButton.onClick = [this] { call (onUpdateClicked); };

    settingsButton.setIcon (LucideIcons::IconType::Settings, 15.0f);
    settingsButton.setColours (stripFill, juce::Colours::white, greyText, stripOutline);
    settingsButton.onClick = [this] { call (onSettingsClicked); };

    fullscreenButton.setIcon (LucideIcons::IconType::Maximize2, 14.0f);
    fullscreenButton.setColours (stripFill, juce::Colours::white, greyText, stripOutline);
    fullscreenButton.onClick = [this] { call (onFullscreenClicked); };

    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &recButton, &fxButton, &smpButton, &titleLabel, &memoryLabel, &clockLabel,
             &deckBadge, &settingsButton, &fullscreenButton })
        addAndMakeVisible (child);
    // Added hidden; setUpdateAvailable shows it, and resized reserves its slot only while it is
    // visible.
    addChildComponent (updateButton);

    // Filled once here so the readouts are not blank during the first second, before the timer's
    // first tick.
    updateClock();
    updateMemory();

    // Registered before updateTexts so that every later language change reaches languageChanged;
    // the destructor removes it again.
    LanguageManager::getInstance().addListener (this);
    updateTexts();
    startTimer (1000);
}

TopBarComponent::~TopBarComponent()
{
    // Unregisters first so the language manager cannot call back into a component that is being
    // destroyed.
    LanguageManager::getInstance().removeListener (this);
    stopTimer();
}

//==============================================================================
juce::String TopBarComponent::formatClock (const juce::Time& time)
{
    const int hours = time.getHours();
    // Uses a twelve-hour clock in which hour 0 becomes 12 AM and hour 12 stays 12 PM; for example,
    // 13:07 gives "1:07 PM" and 0:05 gives "12:05 AM".
    const int hour12 = hours % 12 == 0 ? 12 : hours % 12;
    return juce::String::formatted ("%d:%02d %s", hour12, time.getMinutes(), hours < 12 ? "AM" : "PM");
}

juce::String TopBarComponent::formatRam (std::optional<double> mebibytes)
{
    // A missing or non-positive reading shows "RAM: --". From 1024 MiB up the value is shown in GB
    // with one decimal, so 1536 gives "RAM: 1.5 GB" and 512.4 gives "RAM: 512 MB".
    if (! mebibytes.has_value() || *mebibytes <= 0.0)
        return "RAM: --";
    if (*mebibytes >= 1024.0)
        return juce::String::formatted ("RAM: %.1f GB", *mebibytes / 1024.0);
    return juce::String::formatted ("RAM: %d MB", juce::roundToInt (*mebibytes));
}

juce::String TopBarComponent::formatRecordingTime (double seconds)
{
    // Negative times clamp to zero, fractions are truncated and the minutes never wrap at an hour,
    // so 125.9 s shows "02:05" and 3725 s shows "62:05".
    const auto whole = (juce::int64) juce::jmax (0.0, seconds);
    return juce::String::formatted ("%02lld:%02lld", (long long) (whole / 60), (long long) (whole % 60));
}

//==============================================================================
void TopBarComponent::setRecording (bool isRecording, double seconds)
{
    // Stored for isRecording and getRecordingSeconds. The timer never touches the REC text, so the
    // shown time changes only when this is called again with new seconds.
    recording = isRecording;
    recordingSeconds = seconds;
    recButton.setIcon (LucideIcons::IconType::CircleDot, 12.0f);

    if (recording)
    {
        recButton.setText (formatRecordingTime (seconds));
        recButton.setColours (DjPalette::get (Role::recordFace), juce::Colours::white, juce::Colours::white, recRed);
    }
    else
    {
        recButton.setText ("REC");
        recButton.setColours (stripFill, greyText, recRed, stripOutline);
    }
    repaint();
}

void TopBarComponent::styleStripToggle (DjButton& button, bool active)
{
    if (active)
    {
        const auto sky = DjPalette::get (Role::selected);
        // In the active look the text and the icon take the selected colour, and the outline takes
        // it at 60 % opacity.
        button.setColours (DjPalette::get (Role::selectedFace), sky, sky, sky.withAlpha (0.6f));
    }
    else
    {
        button.setColours (stripFill, toggleBlue, toggleBlue, stripOutline);
    }
}

void TopBarComponent::setFxActive (bool active)      { styleStripToggle (fxButton, active); repaint(); }
void TopBarComponent::setSamplerActive (bool active) { styleStripToggle (smpButton, active); repaint(); }

void TopBarComponent::setUpdateAvailable (bool available)
{
    // Changing visibility moves nothing by itself, so the layout is rebuilt to open or close the
    // update slot.
    updateButton.setVisible (available);
    resized();
}

//==============================================================================
void TopBarComponent::timerCallback()
{
    updateClock();
    updateMemory();
}

void TopBarComponent::updateClock()
{
    clockText = formatClock (juce::Time::getCurrentTime());
    clockLabel.setText (clockText, juce::dontSendNotification);
}

void TopBarComponent::updateMemory()
{
    // Stays empty when residentBytes gives no value, which formatRam shows as "RAM: --"; otherwise
    // bytes are turned into MiB, so 268435456 bytes give 256.0.
    std::optional<double> mebibytes;
    if (auto bytes = ProcessMemory::residentBytes())
        mebibytes = (double) *bytes / (1024.0 * 1024.0);
    ramText = formatRam (mebibytes);
    memoryLabel.setText (ramText, juce::dontSendNotification);
}

void TopBarComponent::languageChanged()
{
    updateTexts();
}

void TopBarComponent::updateTexts()
{
    // The texts are passed to choose as Spanish, English and Portuguese. The update button's
    // caption is set only in the constructor and is not refreshed here.
    memoryLabel.setTooltip (LanguageManager::choose ("Consumo de memoria RAM de Dravik en tiempo real",
                                                     "Real-time RAM usage of Dravik",
                                                     "Consumo de memória RAM do Dravik em tempo real"));
    settingsButton.setTooltip (LanguageManager::choose ("Preferencias", "Preferences", "Preferências"));
    fullscreenButton.setTooltip (LanguageManager::choose ("Pantalla Completa", "Fullscreen", "Tela Cheia"));
    recButton.setTooltip (LanguageManager::choose ("Grabar Sesión (⌘R / Ctrl+R)", "Record Session (⌘R / Ctrl+R)",
                                                   "Gravar Sessão (⌘R / Ctrl+R)"));
    fxButton.setTooltip (LanguageManager::choose ("Panel de Efectos (FX)", "Effects Panel (FX)", "Painel de Efeitos (FX)"));
    updateButton.setTooltip (LanguageManager::choose ("Nueva versión disponible — clic para ver",
                                                      "New version available — click to view",
                                                      "Nova versão disponível — clique para ver"));
    deckBadge.setText (LanguageManager::choose ("2 Bandejas", "2 Decks", "2 Decks"));
    repaint();
}

//==============================================================================
void TopBarComponent::paint (juce::Graphics& g)
{
    g.fillAll (DjPalette::get (Role::barBackground));
    g.setColour (DjPalette::get (Role::barEdge));
    // Draws a one-pixel edge along the bottom row of the bar.
    g.fillRect (0, getHeight() - 1, getWidth(), 1);

    // The disc logo is a 16 px square, centred vertically, whose left edge sits 56 px left of the
    // horizontal centre.
    const float left = (float) (getWidth() / 2) - 56.0f;
    const float top = (float) (getHeight() / 2) - 8.0f;
    LucideIcons::drawIcon (g, LucideIcons::IconType::Disc, { left, top, 16.0f, 16.0f },
                           DjPalette::get (Role::topBarLogo), 1.8f, false);
}

void TopBarComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    // The left group is cut from the left edge of the 8 px-inset row and the right group from its
    // right edge, outermost first. The row's vertical extent is ignored because every child gets a
    // fixed y and height.
    auto row = getLocalBounds().reduced (8, 4);

    // On a 40 px bar the buttons run from y 6 to 34 (28 high) and the readouts from 7 to 33 (26
    // high); jmax keeps the heights from going negative on a very short bar.
    const int buttonY = 6, buttonH = juce::jmax (0, H - 12);
    const int labelY = 7, labelH = juce::jmax (0, H - 14);

    auto place = [] (juce::Component& c, juce::Rectangle<int> slot, int y, int h)
    {
        c.setBounds (slot.getX(), y, slot.getWidth(), h);
    };

    place (recButton, row.removeFromLeft (78), buttonY, buttonH);
    row.removeFromLeft (6);
    place (fxButton, row.removeFromLeft (58), buttonY, buttonH);
    row.removeFromLeft (6);
    place (smpButton, row.removeFromLeft (58), buttonY, buttonH);

    place (fullscreenButton, row.removeFromRight (32), buttonY, buttonH);
    row.removeFromRight (4);
    place (settingsButton, row.removeFromRight (32), buttonY, buttonH);
    row.removeFromRight (6);
    if (updateButton.isVisible())
    {
        place (updateButton, row.removeFromRight (92), buttonY, buttonH);
        row.removeFromRight (6);
    }
    // Including the gaps, the right group takes 356 px, or 454 px with the update button, and the
    // left group takes 206 px.
    place (deckBadge, row.removeFromRight (95), labelY, labelH);
    row.removeFromRight (6);
    place (clockLabel, row.removeFromRight (80), labelY, labelH);
    row.removeFromRight (6);
    place (memoryLabel, row.removeFromRight (95), labelY, labelH);

    const auto area = getLocalBounds().reduced (8, 4);
    // The title is placed on its own, 220 px wide and shifted 10 px right of centre, without
    // regard to the row, so on a narrow bar it can overlap the side groups.
    titleLabel.setBounds ((W - 220) / 2 + 10, area.getY(), 220, area.getHeight());
}
