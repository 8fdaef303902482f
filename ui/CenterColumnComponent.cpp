/*
 * Builds the mixer's centre column: the MASTER and PHONES knobs with the master meter, the
 * two-deck waveform, SMOOTH, TEMPO BLEND and the crossfader. User moves write straight into the
 * mixer's atomics or call the engine. Each frame the shared frame driver calls frameTick. That
 * refreshes the meter and pulls values changed elsewhere back into the controls. The constructor
 * registers with the driver only after every child is set up, and the destructor unregisters
 * first.
 */
#include "ui/CenterColumnComponent.h"

#include "ui/ButtonKeyboard.h"
#include "ui/DjPalette.h"
#include "ui/SliderSync.h"

using Role = DjPalette::Role;

namespace
{
    void setButtonColours (juce::TextButton& button, juce::Colour background, juce::Colour text)
    {
        button.setColour (juce::TextButton::buttonColourId, background);
        button.setColour (juce::TextButton::textColourOffId, text);
    }

    void setupDeckLabel (juce::Label& label, const juce::String& text, juce::Colour colour)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (juce::Font (12.0f, juce::Font::bold));
        label.setColour (juce::Label::textColourId, colour);
        label.setJustificationType (juce::Justification::centred);
    }
}

CenterColumnComponent::CenterColumnComponent (AudioEngine& e)
    : engine (e), mixer (e.mixer), verticalWaveform (e.deck1, e.deck2)
{
    // MASTER and PHONES share one setup: range 0 to 1.5 in steps of 0.01, each writing its own
    // mixer atomic.
    for (auto [knob, target] : { std::pair<DjKnob*, std::atomic<float>*> { &masterKnob, &mixer.masterVolume },
                                 std::pair<DjKnob*, std::atomic<float>*> { &phonesKnob, &mixer.phonesVolume } })
    {
        knob->setRange (0.0, 1.5, 0.01);
        // The starting 1.0 is sent asynchronously, so it reaches the mixer through the message
        // loop rather than during construction.
        knob->setValue (1.0, juce::sendNotificationAsync);
        // The loop's bindings are copied into the capture, so each lambda keeps its own knob and
        // target; the written value is clamped to 0–2.
        knob->onValueChange = [knob = knob, target = target] { *target = juce::jlimit (0.0f, 2.0f, (float) knob->getValue()); };
    }
    addAndMakeVisible (masterKnob);
    addAndMakeVisible (masterMeter);
    addAndMakeVisible (phonesKnob);
    addAndMakeVisible (verticalWaveform);

    setupDeckLabel (deck1Label, "1", DjPalette::get (Role::centreDeck1Label));
    addAndMakeVisible (deck1Label);

    for (auto* button : { &smoothButton, &tempoBlendButton })
        ButtonKeyboard::leaveToWindow (*button);

    setButtonColours (smoothButton, DjPalette::get (Role::buttonFace), DjPalette::get (Role::textSecondary));
    smoothButton.onClick = [this]
    {
        const auto text = smoothButton.getButtonText();
        // Cycles SMOOTH → SCRATCH → LINEAR → SMOOTH, and any other text goes to SMOOTH; only the
        // label changes here.
        smoothButton.setButtonText (text == "SMOOTH" ? "SCRATCH" : text == "SCRATCH" ? "LINEAR" : "SMOOTH");
    };
    addAndMakeVisible (smoothButton);

    // A toggled-on text button draws from the framework's on-state colour
    // slots, so the on colours go there and the off colours stay in theirs.
    setButtonColours (tempoBlendButton, DjPalette::get (Role::buttonFace), DjPalette::get (Role::textSecondary));
    tempoBlendButton.setColour (juce::TextButton::buttonOnColourId, DjPalette::get (Role::active).withAlpha (0.25f));
    tempoBlendButton.setColour (juce::TextButton::textColourOnId, DjPalette::get (Role::activePale));
    tempoBlendButton.setClickingTogglesState (true);
    // Clicking has already flipped the toggle, so the new state is what goes to the engine.
    tempoBlendButton.onClick = [this] { engine.setTempoBlendEnabled (tempoBlendButton.getToggleState()); };
    addAndMakeVisible (tempoBlendButton);

    setupDeckLabel (deck2Label, "2", DjPalette::get (Role::centreDeck2Label));
    addAndMakeVisible (deck2Label);

    crossfader.setLookAndFeel (&lookAndFeel);
    crossfader.setSliderStyle (juce::Slider::LinearHorizontal);
    crossfader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    crossfader.setRange (-1.0, 1.0, 0.01);
    crossfader.setValue (0.0, juce::sendNotificationAsync);
    // A double-click puts the crossfader back in the centre, 0.
    crossfader.setDoubleClickReturnValue (true, 0.0);
    crossfader.onValueChange = [this] { engine.setCrossfader ((float) crossfader.getValue()); };
    addAndMakeVisible (crossfader);

    // Registered last, once every child frameTick touches exists.
    frameDriver->addClient (this, *this);
}

CenterColumnComponent::~CenterColumnComponent()
{
    frameDriver->removeClient (this);
    // lookAndFeel is declared after crossfader, so it is destroyed first; detaching here keeps the
    // slider from pointing at a destroyed object.
    crossfader.setLookAndFeel (nullptr);
}

bool CenterColumnComponent::frameTick()
{
    timerCallback();
    // Tells the frame driver whether the master meter is still lit after this refresh.
    return masterMeter.isLit();
}

void CenterColumnComponent::timerCallback()
{
    masterMeter.setLevels (mixer.masterPeakL, mixer.masterPeakR);
    // Brings in values moved outside this view, such as by MIDI, unless the user is holding that
    // control.
    syncSliderUnlessHeld (masterKnob, mixer.masterVolume);
    syncSliderUnlessHeld (phonesKnob, mixer.phonesVolume);
    syncSliderUnlessHeld (crossfader, mixer.crossfader);
    // Automix switches the blend on by itself: the button shows the engine's state.
    if (tempoBlendButton.getToggleState() != engine.tempoBlendEnabled.load())
        tempoBlendButton.setToggleState (engine.tempoBlendEnabled.load(), juce::dontSendNotification);
}

void CenterColumnComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const auto nonNegative = [] (int v) { return juce::jmax (0, v); };

    // Knobs are 48 px wide unless the column is narrower than 60 px; at w = 200 they sit at x = 6
    // and x = 146, and the meter spans 62 to 138.
    const int knobWidth = nonNegative (juce::jmin (w - 12, 48));
    masterKnob.setBounds (6, 3, knobWidth, 40);
    phonesKnob.setBounds (w - 6 - knobWidth, 3, knobWidth, 40);
    masterMeter.setBounds (62, 6, nonNegative (w - 124), 34);

    // b is the top of the 64 px footer that paint fills; the labels, buttons and crossfader all
    // sit inside it.
    const int b = h - 64;
    deck1Label.setBounds (6, b + 4, 16, 20);
    deck2Label.setBounds (w - 22, b + 4, 16, 20);
    smoothButton.setBounds (26, b + 5, nonNegative (juce::jmin (w - 52, 54)), 18);
    const int blendX = smoothButton.getRight() + 4;
    // TEMPO BLEND fills up to 26 px from the right edge, leaving room for the deck 2 label at w −
    // 22; at w = 200 SMOOTH spans 26–80 and the blend button spans 84–174.
    tempoBlendButton.setBounds (blendX, b + 5, nonNegative (w - 26 - blendX), 18);
    crossfader.setBounds (10, b + 28, nonNegative (w - 20), 32);

    // The waveform fills the space between the 46 px header and the 64 px footer, so its height is
    // h − 110.
    verticalWaveform.setBounds (0, 46, w, nonNegative (h - 110));
}

void CenterColumnComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (DjPalette::get (Role::mixerBackground));
    g.setColour (DjPalette::get (Role::centreEdge));
    g.drawVerticalLine (0, 0.0f, (float) h);
    g.drawVerticalLine (w - 1, 0.0f, (float) h);

    g.setColour (DjPalette::get (Role::centreHeader));
    g.fillRect (0, 0, w, 46);
    // The header and footer bands match the bounds used in resized; the lines below mark their
    // inner edges.
    g.fillRect (0, h - 64, w, 64);
    g.setColour (DjPalette::get (Role::centreHeaderLine));
    g.drawHorizontalLine (46, 0.0f, (float) w);
    g.drawHorizontalLine (h - 64, 0.0f, (float) w);
}
