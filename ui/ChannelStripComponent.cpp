/*
 * Builds one mixer channel: its label, three EQ knobs, a filter knob, the fader, a VU meter and
 * the CUE toggle. Each control writes straight into the ChannelStrip atomics. Frame ticks refresh
 * the meter and pull values changed elsewhere back into the controls. resized chooses a one-column
 * or a two-by-two knob layout and stores separatorY, the line paint draws above the fader.
 */
#include "ui/ChannelStripComponent.h"

#include "ui/DjPalette.h"
#include "ui/SliderSync.h"

using Role = DjPalette::Role;

ChannelStripComponent::ChannelStripComponent (int index, ChannelStrip& s, juce::Colour accentColour)
    : deckIndex (index), strip (s), accent (accentColour)
{
    // Index 0 labels the strip "CH 1"; any other index gives "CH 2".
    channelLabel.setText (index == 0 ? "CH 1" : "CH 2", juce::dontSendNotification);
    channelLabel.setFont (juce::Font (10.5f, juce::Font::bold));
    channelLabel.setColour (juce::Label::textColourId, accent);
    channelLabel.setColour (juce::Label::backgroundColourId, DjPalette::get (Role::buttonFace));
    channelLabel.setColour (juce::Label::outlineColourId, DjPalette::get (Role::buttonBorder));
    channelLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (channelLabel);

    // The EQ knobs run from 0 to 1 and start at 0.5, the centre.
    const std::pair<DjKnob*, std::atomic<float>*> eq[] = { { &highKnob, &strip.eqHigh },
                                                           { &midKnob, &strip.eqMid },
                                                           { &lowKnob, &strip.eqLow } };
    for (auto [knob, target] : eq)
    {
        knob->setRange (0.0, 1.0, 0.01);
        knob->setValue (0.5, juce::sendNotificationAsync);
        knob->onValueChange = [knob = knob, target = target] { *target = (float) knob->getValue(); };
        addAndMakeVisible (*knob);
    }

    // The filter runs from −1 to 1 and starts centred at 0.
    filterKnob.setRange (-1.0, 1.0, 0.01);
    filterKnob.setValue (0.0, juce::sendNotificationAsync);
    filterKnob.onValueChange = [this] { strip.filter = (float) filterKnob.getValue(); };
    addAndMakeVisible (filterKnob);

    fader.setLookAndFeel (&lookAndFeel);
    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    fader.setRange (0.0, 1.0, 0.01);
    // The fader starts at 0.85, sent asynchronously like the knobs.
    fader.setValue (0.85, juce::sendNotificationAsync);
    fader.onValueChange = [this] { strip.volume = (float) fader.getValue(); };
    addAndMakeVisible (fader);

    addAndMakeVisible (vuMeter);

    cueButton.setText ("CUE");
    cueButton.setIcon (LucideIcons::IconType::Headphones, 12.0f);
    cueButton.setFontSize (10.5f);
    cueButton.setCornerRadius (4.0f);
    cueButton.setClickingTogglesState (true);
    cueButton.onClick = [this]
    {
        // The click has already flipped the toggle; the strip's cue follows it, then the colours
        // are updated.
        strip.cue = cueButton.getToggleState();
        applyCueColours();
    };
    // Called once so the idle colours are in place before the first click.
    applyCueColours();
    addAndMakeVisible (cueButton);

    frameDriver->addClient (this, *this);
}

ChannelStripComponent::~ChannelStripComponent()
{
    frameDriver->removeClient (this);
    fader.setLookAndFeel (nullptr);
}

void ChannelStripComponent::applyCueColours()
{
    if (cueButton.getToggleState())
        cueButton.setColours (DjPalette::get (Role::attention), juce::Colours::black, juce::Colours::black, DjPalette::get (Role::attentionEdge));
    else
        cueButton.setColours (DjPalette::get (Role::buttonFaceDefault), DjPalette::get (Role::cueIdleText), DjPalette::get (Role::cueIdleText), DjPalette::get (Role::buttonBorder));
}

bool ChannelStripComponent::frameTick()
{
    timerCallback();
    return vuMeter.isLit();
}

void ChannelStripComponent::timerCallback()
{
    vuMeter.setLevels (strip.peakL, strip.peakR);

    // Cue can change outside this button; it is set without notification so onClick does not run
    // again and write the value back.
    if (strip.cue.load() != cueButton.getToggleState())
    {
        cueButton.setToggleState (strip.cue.load(), juce::dontSendNotification);
        applyCueColours();
    }

    syncSliderUnlessHeld (fader, strip.volume);
    syncSliderUnlessHeld (highKnob, strip.eqHigh);
    syncSliderUnlessHeld (midKnob, strip.eqMid);
    syncSliderUnlessHeld (lowKnob, strip.eqLow);
    syncSliderUnlessHeld (filterKnob, strip.filter);
}

void ChannelStripComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const auto nonNegative = [] (int v) { return juce::jmax (0, v); };

    channelLabel.setBounds (10, 5, nonNegative (w - 20), 20);
    cueButton.setBounds (8, h - 26, nonNegative (w - 16), 22);

    // The body starts just below the line at y = 32 and leaves 35 px at the bottom for the CUE
    // button at h − 26, hence h − 70.
    const int bodyTop = 35;
    const int body = nonNegative (h - 70);

    // A short strip (a small window with the sampler shown) sets its four
    // knobs two by two, so that each keeps a usable dial and the fader its
    // travel.
    if ((body - 106) / 4 < usableKnobSlot && w >= 2 * usableKnobSlot)
    {
        // With body 200: pairSlot = 44, pairFaderArea = jlimit(90, 180, 100) = 100, pairF0 = 135
        // and pairTop = 4, so the knob rows start at y = 39 and y = 86.
        const int pairSlot = juce::jlimit (28, 44, (body - 90 - 12) / 2);
        const int pairFaderArea = juce::jmin (juce::jlimit (90, 180, body - 2 * pairSlot - 12), body);
        const int pairF0 = bodyTop + body - pairFaderArea;
        const int pairKnobArea = body - pairFaderArea;
        const int pairTop = juce::jmin (juce::jmax (2, (pairKnobArea - 2 * pairSlot - 3) / 2), pairKnobArea);
        const int half = (w - 12) / 2;
        DjKnob* grid[] = { &highKnob, &midKnob, &lowKnob, &filterKnob };
        for (int i = 0; i < 4; ++i)
        {
            const int y = bodyTop + pairTop + (i / 2) * (pairSlot + 3);
            // i % 2 picks the column and i / 2 the row: high and mid on top, low and filter below.
            grid[i]->setBounds (6 + (i % 2) * (half + 2), y + 1, nonNegative (half - 2), nonNegative (pairSlot - 2));
        }
        separatorY = (float) (pairF0 - 4);
        // The fader stops 22 px short of the right edge to leave room for the 12 px VU meter at w
        // − 18.
        fader.setBounds (6, pairF0 + 4, nonNegative (w - 28), nonNegative (pairFaderArea - 4));
        vuMeter.setBounds (w - 18, pairF0 + 6, 12, nonNegative (pairFaderArea - 8));
        return;
    }

    // With h = 400, body 330 gives slot 44, faderArea 139, f0 = 226 and top = 3, so the four knobs
    // sit centred in the 191 px above the fader.
    const int slot = juce::jlimit (28, 44, (body - 106) / 4);
    // The jmin with body keeps the fader area within a body shorter than 90 px; knobArea is then
    // zero.
    const int faderArea = juce::jmin (juce::jlimit (90, 180, body - 4 * slot - 15), body);
    const int f0 = bodyTop + body - faderArea;
    const int knobArea = body - faderArea;
    const int top = juce::jmin (juce::jmax (2, (knobArea - 4 * slot - 9) / 2), knobArea);

    juce::Rectangle<int> knobs (0, bodyTop + top, w, knobArea - top);
    for (auto* knob : { &highKnob, &midKnob, &lowKnob, &filterKnob })
    {
        // Each knob takes one slot, followed by a 3 px gap.
        const auto s = knobs.removeFromTop (slot);
        knob->setBounds (6, s.getY() + 1, nonNegative (w - 12), nonNegative (s.getHeight() - 2));
        knobs.removeFromTop (3);
    }

    // The separator sits 4 px above the fader area.
    separatorY = (float) (f0 - 4);
    fader.setBounds (6, f0 + 4, nonNegative (w - 28), nonNegative (faderArea - 4));
    vuMeter.setBounds (w - 18, f0 + 6, 12, nonNegative (faderArea - 8));
}

void ChannelStripComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (DjPalette::get (Role::stripBackground));
    g.setColour (DjPalette::get (Role::stripEdge));
    g.drawVerticalLine (0, 0.0f, h);
    g.drawVerticalLine (getWidth() - 1, 0.0f, h);
    g.drawHorizontalLine (32, 4.0f, w - 4.0f);
    if (separatorY > 0.0f)
    {
        g.setColour (DjPalette::get (Role::stripSeparator));
        g.drawHorizontalLine ((int) separatorY, 4.0f, w - 4.0f);
    }
}
