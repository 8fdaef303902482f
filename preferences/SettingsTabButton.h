#pragma once

#include "ui/DjButton.h"

// A tab of the preferences window's tab row: a DjButton with its icon
// beside the text, or, when the text does not fit there (the row gives each
// tab 68 px, and "Dispositivos" or "Streaming" need more), the icon above
// a text that fits under it.
class SettingsTabButton : public DjButton
{
public:
    using DjButton::DjButton;

    // Whether the text fits beside the icon at the button's font size.
    bool fitsBesideIcon() const;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};
