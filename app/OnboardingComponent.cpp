/*
 * Shows a first-run overlay: a centred card offering three language cards and a continue card, all
 * drawn by ChoiceButton. Picking a language stores the preference in LanguageManager, then
 * re-marks the cards from the language it reports. Continue, or Return on the overlay, marks
 * onboarding done and calls onFinished. Keys 1–3 pick a language and Tab cycles among the four
 * cards. resized and paint both derive their layout from cardBounds, so the card's size and
 * position are computed in one place.
 */
#include "app/OnboardingComponent.h"

#include "common/LanguageManager.h"
#include "platform/FontMapping.h"
#include "ui/ButtonKeyboard.h"
#include "ui/DjPalette.h"
#include "ui/KeysStayTraverser.h"

using Role = DjPalette::Role;

// A card-shaped button with a short badge on the left and a title over a subtitle beside it. Its
// selected state is tinted with its accent colour and is set only from outside, through
// setSelected.
class OnboardingComponent::ChoiceButton : public juce::Button
{
public:
    ChoiceButton (const juce::String& titleText, const juce::String& badgeText,
                  const juce::String& subtitleText, juce::Colour accentColour)
        : juce::Button (titleText), badge (badgeText), title (titleText),
          subtitle (subtitleText), accent (accentColour)
    {
        // The overlay keeps the keys: Return finishes, whichever card was clicked.
        ButtonKeyboard::leaveToWindow (*this);
    }

    // Repaints only when the state actually changes.
    void setSelected (bool shouldBeSelected)
    {
        if (selected == shouldBeSelected)
            return;
        selected = shouldBeSelected;
        repaint();
    }

    bool isSelected() const noexcept { return selected; }

    // Pressed and hovered cards brighten the base fill. A selected card adds an accent wash and a
    // thicker accent edge; otherwise a thinner neutral edge is drawn.
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        const auto body = getLocalBounds().toFloat().reduced (1.0f);
        auto fill = DjPalette::get (Role::fxSlotBackground);
        if (down)
            fill = fill.brighter (0.06f);
        else if (highlighted)
            fill = fill.brighter (0.03f);
        g.setColour (fill);
        g.fillRoundedRectangle (body, 12.0f);

        if (selected)
        {
            g.setColour (accent.withAlpha (0.16f));
            g.fillRoundedRectangle (body, 12.0f);
            g.setColour (accent);
            g.drawRoundedRectangle (body.reduced (0.5f), 12.0f, 1.8f);
        }
        else
        {
            g.setColour (DjPalette::get (Role::onboardingChoiceEdge));
            g.drawRoundedRectangle (body.reduced (0.5f), 12.0f, 1.2f);
        }

        // The badge is a fixed 52×34 box centred in a strip up to 52 px wide, inside 16 px side
        // insets. The text column starts 64 px into that content.
        const auto content = body.reduced (16.0f, 0.0f);
        const auto strip = content.withWidth (juce::jmin (52.0f, content.getWidth()));
        const auto badgeBox = juce::Rectangle<float> (52.0f, 34.0f).withCentre (strip.getCentre());
        g.setColour (selected ? accent.withAlpha (0.22f) : DjPalette::get (Role::onboardingBadge));
        g.fillRoundedRectangle (badgeBox, 8.0f);
        g.setColour (selected ? accent : DjPalette::get (Role::onboardingSubtitle));
        g.setFont (FontMapping::font ("Consolas", 15.0f, juce::Font::bold));
        g.drawText (badge, badgeBox, juce::Justification::centred, false);

        const float columnX = content.getX() + 64.0f;
        // Clamped so a very narrow card gives the text an empty column instead of a negative
        // width.
        const float columnW = juce::jmax (0.0f, content.getRight() - columnX);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (17.0f, juce::Font::bold));
        g.drawText (title, juce::Rectangle<float> (columnX, body.getY(), columnW, body.getHeight() - 12.0f),
                    juce::Justification::centredLeft, true);

        g.setColour (DjPalette::get (Role::textHint));
        g.setFont (juce::Font (12.5f));
        // The subtitle box starts 22 px below the top, while the title box ends 12 px short of the
        // bottom, so the title sits above the subtitle.
        g.drawText (subtitle, juce::Rectangle<float> (columnX, body.getY() + 22.0f, columnW,
                                                      juce::jmax (0.0f, body.getHeight() - 22.0f)),
                    juce::Justification::centredLeft, true);

        // The keys are on this card (after Tab): a ring inside its edge.
        if (hasKeyboardFocus (false))
        {
            g.setColour (DjPalette::get (Role::buttonKeyboardFocus));
            g.drawRoundedRectangle (body.reduced (3.5f), 9.5f, 2.0f);
        }
    }

private:
    juce::String badge, title, subtitle;
    juce::Colour accent;
    bool selected = false;
};

//==============================================================================
OnboardingComponent::OnboardingComponent()
{
    // fromUTF8 keeps the accented names intact. Each card's accent comes from its own palette
    // role.
    spanish = std::make_unique<ChoiceButton> (juce::String::fromUTF8 ("Español"), "ES", "Interfaz del programa",
                                              DjPalette::get (Role::languageSpanish));
    english = std::make_unique<ChoiceButton> ("English", "EN", "App interface", DjPalette::get (Role::languageEnglish));
    portuguese = std::make_unique<ChoiceButton> (juce::String::fromUTF8 ("Português"), "PT", "Interface do app",
                                                 DjPalette::get (Role::languagePortuguese));
    continueButton = std::make_unique<ChoiceButton> ("Continuar", "OK", "Empezar a usar Dravik",
                                                     DjPalette::get (Role::onboardingContinue));

    for (auto* b : { spanish.get(), english.get(), portuguese.get(), continueButton.get() })
        addAndMakeVisible (b);

    // The card is no Tab stop of its own: Tab goes round its four choices.
    KeysStayTraverser::markAsNoStop (*this);

    // The number passed to choose is one more than the value refreshSelection compares each card
    // against.
    spanish->onClick = [this] { choose (1); };
    english->onClick = [this] { choose (2); };
    portuguese->onClick = [this] { choose (3); };
    continueButton->onClick = [this] { finishOnboarding(); };

    // Keyboard focus lets the overlay itself receive 1–3, Tab and Return. refreshSelection marks
    // the current language from the start.
    setWantsKeyboardFocus (true);
    refreshSelection();
}

OnboardingComponent::~OnboardingComponent() = default;

juce::Button& OnboardingComponent::getButton (int index)
{
    return choiceButton (index);
}

// Any index other than 0..2, negative ones included, yields the continue card.
OnboardingComponent::ChoiceButton& OnboardingComponent::choiceButton (int index) const
{
    switch (index)
    {
        case 0:  return *spanish;
        case 1:  return *english;
        case 2:  return *portuguese;
        default: return *continueButton;
    }
}

bool OnboardingComponent::isSelected (int index) const
{
    return choiceButton (index).isSelected();
}

// Stores the preference first, so refreshSelection reads the language that results from it.
void OnboardingComponent::choose (int preference)
{
    LanguageManager::getInstance().setLanguagePreference (preference);
    refreshSelection();

    // The heading, subtitle and footer are drawn in the new language: the
    // whole card, not only the cards whose marking changed.
    repaint (cardBounds (getWidth(), getHeight()));
}

// At most one card is marked. A language outside 0..2 leaves all three unmarked.
void OnboardingComponent::refreshSelection()
{
    const int language = LanguageManager::getInstance().getLanguage();
    spanish->setSelected (language == 0);
    english->setSelected (language == 1);
    portuguese->setSelected (language == 2);
}

// Onboarding is recorded as done before onFinished is called.
void OnboardingComponent::finishOnboarding()
{
    LanguageManager::getInstance().markOnboardingDone();
    if (onFinished)
        onFinished();
}

bool OnboardingComponent::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const auto character = key.getTextCharacter();

    // Both the main-row digits and the number pad's 1–3 pick preferences 1–3.
    for (int n = 1; n <= 3; ++n)
    {
        if (character == (juce::juce_wchar) ('0' + n) || code == juce::KeyPress::numberPad0 + n)
        {
            choose (n);
            return true;
        }
    }

    // Tab and Shift+Tab go round the card's own choices, never on to the
    // window under it: from the card itself (or the window) to the first or
    // the last, from the last back to the first.
    if (code == juce::KeyPress::tabKey)
    {
        // Only showing cards are stops. Example with four stops: focus on the last moving forwards
        // gives (3 + 1 + 4) % 4 = 0, the first card. Backwards from the first gives 3. With no
        // card focused, forwards takes the first card and backwards the last.
        const bool forwards = ! key.getModifiers().isShiftDown();
        std::vector<juce::Button*> stops;
        for (int i = 0; i < 4; ++i)
            if (choiceButton (i).isShowing())
                stops.push_back (&choiceButton (i));
        // Tab is consumed even when there is nowhere to go, so it never leaves the overlay.
        if (stops.empty())
            return true;
        const auto count = (int) stops.size();
        int index = forwards ? 0 : count - 1;
        for (int i = 0; i < count; ++i)
            if (stops[(size_t) i]->hasKeyboardFocus (false))
                index = (i + (forwards ? 1 : -1) + count) % count;
        stops[(size_t) index]->grabKeyboardFocus();
        return true;
    }

    // Return continues wherever Tab stopped on the card (a language card
    // that has the keys takes its Return itself and picks its language).
    if (code == juce::KeyPress::returnKey)
    {
        finishOnboarding();
        return true;
    }
    return false;
}

//==============================================================================
juce::Rectangle<int> OnboardingComponent::cardBounds (int width, int height)
{
    // The card is capped at 748×392 and keeps at least 24 px of margin on each side, centred.
    // Example: a 1000×600 window gives a 748×392 card at (126, 104).
    const int cw = juce::jmin (width - 48, 748);
    const int ch = juce::jmin (height - 48, 392);
    return { (width - cw) / 2, (height - ch) / 2, cw, ch };
}

void OnboardingComponent::resized()
{
    const auto card = cardBounds (getWidth(), getHeight());
    // Everything inside sits 34 px in from each card edge. paint uses the same inset, so its text
    // lines up with these cards.
    const int iw = juce::jmax (0, card.getWidth() - 68);
    const int left = card.getX() + 34;

    juce::Rectangle<int> row (left, card.getY() + 160, iw, 72);
    // Three language cards share the inner width, with two 10 px gaps. Example: a 748 px card
    // gives 680 inner and (680 − 20) / 3 = 220 px per card.
    const int buttonW = (iw - 20) / 3;
    for (auto* b : { spanish.get(), english.get(), portuguese.get() })
    {
        b->setBounds (row.removeFromLeft (buttonW));
        row.removeFromLeft (10);
    }

    // The continue card spans the full inner width, 16 px below the 72 px language row, which
    // starts at 160.
    continueButton->setBounds (left, card.getY() + 248, iw, 62);
}

void OnboardingComponent::paint (juce::Graphics& g)
{
    g.fillAll (DjPalette::get (Role::onboardingBackground));

    const auto card = cardBounds (getWidth(), getHeight());
    const auto cardF = card.toFloat();
    g.setColour (DjPalette::get (Role::onboardingCard));
    g.fillRoundedRectangle (cardF, 18.0f);
    g.setColour (DjPalette::get (Role::onboardingCardEdge));
    g.drawRoundedRectangle (cardF.reduced (0.5f), 18.0f, 1.4f);

    const juce::Rectangle<float> logo ((float) card.getX() + 34.0f, (float) card.getY() + 34.0f, 34.0f, 34.0f);
    g.setGradientFill (juce::ColourGradient (DjPalette::get (Role::onboardingLogoStart), logo.getTopLeft(),
                                             DjPalette::get (Role::onboardingLogoEnd), logo.getBottomRight(), false));
    g.fillRoundedRectangle (logo, 9.0f);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (21.0f, juce::Font::bold));
    g.drawText ("Dravik", card.getX() + 82, card.getY() + 36, 220, 30, juce::Justification::centredLeft, true);

    const int iw = juce::jmax (0, card.getWidth() - 68);
    const int left = card.getX() + 34;

    g.setColour (DjPalette::get (Role::textHeadline));
    g.setFont (juce::Font (25.0f, juce::Font::bold));
    // Headline, subtitle and footer are chosen in the current language each paint. That is why
    // choose repaints the whole card.
    g.drawText (LanguageManager::choose ("Elegí tu idioma", "Choose your language", "Escolha seu idioma"),
                left, card.getY() + 94, iw, 32, juce::Justification::centredLeft, true);

    g.setColour (DjPalette::get (Role::onboardingSubtitle));
    g.setFont (juce::Font (14.0f));
    g.drawText (LanguageManager::choose ("Podés cambiarlo después en Ajustes.", "You can change it later in Settings.",
                                         "Você pode mudar depois em Configurações."),
                left, card.getY() + 130, iw, 20, juce::Justification::centredLeft, true);

    g.setColour (DjPalette::get (Role::onboardingFooter));
    g.setFont (juce::Font (11.5f));
    // The footer sits 30 px above the card's bottom edge, so it follows the card's height.
    g.drawText (LanguageManager::choose ("Atajos: 1 / 2 / 3 eligen idioma · Enter continúa",
                                         "Shortcuts: 1 / 2 / 3 pick a language · Enter to continue",
                                         "Atalhos: 1 / 2 / 3 escolhem o idioma · Enter para continuar"),
                left, card.getY() + card.getHeight() - 30, iw, 16, juce::Justification::centredLeft, true);
}
