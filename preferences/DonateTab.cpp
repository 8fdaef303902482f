/*
 * Builds the Donate tab: five children placed at fixed positions and styled once in the
 * constructor, texts filled by updateTexts at construction and again on each language change, and
 * a rounded card painted behind the contribution list. The card's rectangle comes from
 * getInfoBoxBounds, which paint uses; resized and getContentHeight repeat its top and height as
 * literal numbers, so changing the card means changing all three together. The button's only
 * action is the opener handed in at construction.
 */
#include "preferences/DonateTab.h"

#include "ui/DjPalette.h"

namespace
{
    using Role = DjPalette::Role;
    // These palette colours are read once, when the namespace constants are initialised; the card
    // colours in paint are looked up again on every paint.
    const juce::Colour gold = DjPalette::get (Role::donateTitle);
    const juce::Colour bodyText = DjPalette::get (Role::donateText);
    const juce::Colour noteGrey = DjPalette::get (Role::donateNote);

    // Shared label setup: the labels ignore mouse clicks, so clicks reach the tab beneath them,
    // and a minimum horizontal scale of 1 keeps text from being squeezed narrower to fit.
    void styleLabel (juce::Label& label, float size, bool bold, juce::Colour colour, juce::Justification justification)
    {
        label.setFont (juce::Font (size, bold ? juce::Font::bold : juce::Font::plain));
        label.setColour (juce::Label::textColourId, colour);
        label.setJustificationType (justification);
        label.setInterceptsMouseClicks (false, false);
        label.setMinimumHorizontalScale (1.0f);
    }
}

DonateTab::DonateTab (std::function<void()> opener)
    : openDonationPage (std::move (opener))
{
    styleLabel (title, 13.0f, true, gold, juce::Justification::centredLeft);
    styleLabel (invitation, 11.0f, false, bodyText, juce::Justification::topLeft);
    styleLabel (note, 10.0f, false, noteGrey, juce::Justification::centred);
    styleLabel (contributionList, 10.5f, false, noteGrey, juce::Justification::topLeft);

    donateButton.setFontSize (12.0f);
    donateButton.setCornerRadius (8.0f);
    donateButton.setIcon (LucideIcons::IconType::Coffee, 15.0f);
    donateButton.setColours (DjPalette::get (Role::donateButtonFace), juce::Colours::white, gold, gold.withAlpha (0.6f));
    donateButton.onClick = [this]
    {
        if (openDonationPage)
            openDonationPage();
    };

    addAndMakeVisible (title);
    addAndMakeVisible (invitation);
    addAndMakeVisible (donateButton);
    addAndMakeVisible (note);
    addAndMakeVisible (contributionList);

    // Registers for language changes only after the children exist, then fills every text once;
    // the destructor removes the registration so the manager is not left calling a destroyed tab.
    LanguageManager::getInstance().addListener (this);
    updateTexts();
}

DonateTab::~DonateTab()
{
    LanguageManager::getInstance().removeListener (this);
}

void DonateTab::updateTexts()
{
    // LanguageManager::choose returns one of its three texts for the current language; each call
    // here gives the same message in three languages.
    title.setText (LanguageManager::choose ("Apoya Dravik", "Support Dravik", "Apoie o Dravik"), juce::dontSendNotification);
    invitation.setText (LanguageManager::choose (
        "\xc2\xbf" "Est\xc3\xa1s disfrutando de Dravik? Puedes apoyar el desarrollo y las futuras funcionalidades regal\xc3\xa1ndome un caf\xc3\xa9.",
        "Enjoying Dravik? You can support development and upcoming features by buying me a coffee.",
        "Est\xc3\xa1 gostando do Dravik? Voc\xc3\xaa pode apoiar o desenvolvimento e os pr\xc3\xb3ximos recursos me pagando um caf\xc3\xa9."),
        juce::dontSendNotification);
    donateButton.setText (LanguageManager::choose ("Donar un caf\xc3\xa9 en Cafecito", "Buy me a coffee on Cafecito",
                                                   "Pagar um caf\xc3\xa9 no Cafecito"));
    note.setText (LanguageManager::choose (
        "Se abrir\xc3\xa1 tu navegador. Aporte voluntario, \xc2\xa1gracias por apoyar el proyecto!",
        "Your browser will open. Voluntary contribution \xe2\x80\x94 thanks for supporting the project!",
        "Seu navegador vai abrir. Contribui\xc3\xa7\xc3\xa3o volunt\xc3\xa1ria, obrigado por apoiar o projeto!"),
        juce::dontSendNotification);

    // The list is a single label: a heading and three bulleted lines joined with newlines, drawn
    // top-left inside the card.
    juce::StringArray lines;
    lines.add (LanguageManager::choose ("Tu aporte ayuda a:", "Your contribution helps to:", "Sua contribui\xc3\xa7\xc3\xa3o ajuda a:"));
    lines.add (LanguageManager::choose ("\xe2\x80\xa2 Mantener el desarrollo activo y corregir errores.",
                                        "\xe2\x80\xa2 Keep active development and bug fixes going.",
                                        "\xe2\x80\xa2 Manter o desenvolvimento ativo e corrigir bugs."));
    lines.add (LanguageManager::choose ("\xe2\x80\xa2 Financiar hosting, licencias y pruebas en equipos reales.",
                                        "\xe2\x80\xa2 Cover hosting, licenses and testing on real hardware.",
                                        "\xe2\x80\xa2 Financiar hospedagem, licen\xc3\xa7" "as e testes em equipamentos reais."));
    lines.add (LanguageManager::choose ("\xe2\x80\xa2 Priorizar las funcionalidades que m\xc3\xa1s pide la comunidad.",
                                        "\xe2\x80\xa2 Prioritize the features the community requests most.",
                                        "\xe2\x80\xa2 Priorizar os recursos mais pedidos pela comunidade."));
    contributionList.setText (lines.joinIntoString ("\n"), juce::dontSendNotification);
    repaint();
}

int DonateTab::getContentHeight() const
{
    // Card top (164) plus card height (110) plus a 12-pixel bottom margin, 286 pixels in all.
    return 164 + 110 + 12;
}

juce::Rectangle<int> DonateTab::getInfoBoxBounds() const
{
    // Inset 20 pixels on each side: at a width of 500 the card is 460 wide, and below a width of
    // 40 its width clamps to 0.
    return { 20, 164, juce::jmax (0, getWidth() - 40), 110 };
}

void DonateTab::paint (juce::Graphics& g)
{
    const auto box = getInfoBoxBounds();
    // A zero-sized card, as at widths of 40 or less, draws nothing.
    if (box.getWidth() <= 0 || box.getHeight() <= 0)
        return;

    g.setColour (DjPalette::get (Role::donateCard));
    g.fillRoundedRectangle (box.toFloat(), 8.0f);
    g.setColour (DjPalette::get (Role::donateCardEdge));
    // The edge is inset by half a pixel so that the 1-pixel outline falls inside the filled shape.
    g.drawRoundedRectangle (box.toFloat().reduced (0.5f), 8.0f, 1.0f);
}

void DonateTab::resized()
{
    const int contentWidth = getWidth();
    const int a = juce::jmax (0, contentWidth - 40);

    title.setBounds (20, 10, a, 22);
    invitation.setBounds (20, 36, a, 44);
    // The 300-pixel button is centred: at width 500 it starts at x 100; below 300 wide the x goes
    // negative and the button is clipped on both sides.
    donateButton.setBounds ((contentWidth - 300) / 2, 92, 300, 36);
    note.setBounds (20, 134, a, 18);
    // The list sits 12 pixels inside the card horizontally (x 32 against 20, width a - 24) and
    // spans y 174 to 264, 10 pixels inside the card's 164 to 274.
    contributionList.setBounds (32, 174, juce::jmax (a - 24, 0), 90);
}
