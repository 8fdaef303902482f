#pragma once

#include "common/OnlineKeyActions.h"
#include "preferences/SettingsPage.h"
#include "preferences/WrappedText.h"

// Tab 6: the AI recommendations switch, the provider, its model and its key,
// a status line and a card saying where keys are issued. Everything waits for
// Apply except Clear Key, which removes the selected provider's stored key at
// once. Choosing another provider shows that provider's stored key and model:
// an unapplied key typed for the previous one is dropped. The status line
// reflects what the tab shows, not what is stored.
class AIMatchTab : public SettingsPage
{
public:
    explicit AIMatchTab (OnlineKeyActions keys);

    void layoutFor (int width) override;
    void updateTexts() override;
    void refresh() override;
    juce::String apply() override;
    void paint (juce::Graphics&) override;

    // Refills the model box for the selected provider, showing its stored
    // model (as typed text when it is not one of the list).
    void refreshModelChoices();

    struct TestAccess;

private:
    // The provider of the selected item (item 1 and anything unknown: gemini).
    int selectedProvider() const;
    void providerChanged();
    void clearKey();

    OnlineKeyActions keys;

    juce::Label sectionTitle;
    WrappedText description { 10.5f, DjPalette::Role::prefsCaption };
    juce::ToggleButton aiEnabledToggle;
    juce::Label providerCaption;
    juce::ComboBox providerCombo;
    juce::Label modelCaption;
    juce::ComboBox modelCombo;
    juce::Label keyCaption;
    juce::TextEditor aiKeyEditor;
    juce::Label aiStatusLabel;
    WrappedText helpText { 10.5f, DjPalette::Role::prefsMuted };
    DjButton clearKeyButton { "clearAIKey" };
    juce::Rectangle<int> aiHelpBox;
};
