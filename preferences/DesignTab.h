#pragma once

#include "preferences/SettingsPage.h"
#include "preferences/WrappedText.h"
#include "ui/DjButton.h"

#include <juce_gui_extra/juce_gui_extra.h>

// Tab 8: the waveforms' low, mid and high colours as swatches, a colour
// chooser for each and three preset schemes. Every change is saved at once
// and the open windows redraw; Apply and Undo have nothing to do with it.
class DesignTab : public SettingsPage,
                  private juce::ChangeListener
{
public:
    DesignTab();
    ~DesignTab() override;

    void layoutFor (int width) override;
    void updateTexts() override;

    void refreshColourSwatches();
    void openColourChooser (int band);

    // "#" and the colour's red, green and blue as six upper-case hex digits.
    static juce::String swatchText (juce::Colour colour);

    struct TestAccess;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void addColourRow (juce::Label& label, DjButton& swatch, int band);
    void addPresetButton (DjButton& button, int preset);
    static void styleColourSwatch (DjButton& swatch, juce::Colour colour);
    static void redrawWindows();

    juce::Label sectionTitle;
    WrappedText description { 10.5f, DjPalette::Role::prefsCaption };
    juce::Label rowLabels[3];
    DjButton swatchButtons[3] { DjButton ("low"), DjButton ("mid"), DjButton ("high") };
    juce::Label presetsLabel;
    DjButton presetButtons[3] { DjButton ("preset0"), DjButton ("preset1"), DjButton ("preset2") };

    juce::WeakReference<juce::Component> colourSelector;
    int editingBand = -1;
};
