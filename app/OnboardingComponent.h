#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The first-run card that asks for the interface language: three language
// choices (applied at once), a continue button, and the keys 1/2/3 (also on
// the keypad) and Return.
class OnboardingComponent : public juce::Component
{
public:
    OnboardingComponent();
    ~OnboardingComponent() override;

    std::function<void()> onFinished;

    void finishOnboarding();
    bool keyPressed (const juce::KeyPress& key) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The card's rectangle for a window of the given size.
    static juce::Rectangle<int> cardBounds (int width, int height);

    // 0 Spanish, 1 English, 2 Portuguese, 3 continue.
    juce::Button& getButton (int index);
    bool isSelected (int index) const;

private:
    class ChoiceButton;
    ChoiceButton& choiceButton (int index) const;

    void choose (int preference);
    void refreshSelection();

    std::unique_ptr<ChoiceButton> spanish, english, portuguese, continueButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OnboardingComponent)
};
