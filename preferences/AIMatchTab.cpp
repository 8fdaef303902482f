/*
 * Edits the AI recommendation settings through the callable actions in keys, each tested before it
 * is called so that an absent one reads as off, zero or empty. The constructor loads the stored
 * switch, provider, key and model into the controls. Later edits stay in the controls, and each
 * one calls refresh to rewrite the status line from what the controls show. Provider indices 0 to
 * 4 are the combo's item ids 1 to 5, and selectedProvider is the only way back from the combo.
 * apply writes everything at once, while clearKey removes a stored key immediately.
 */
#include "preferences/AIMatchTab.h"

#include "common/LanguageManager.h"
#include "ui/ButtonKeyboard.h"

using Role = DjPalette::Role;
using L = LanguageManager;

namespace
{
    // Provider items: the same in every language. OpenRouter's keys begin
    // with "sk-or-".
    const char* const providerItems[] = { "Google Gemini (Flash - Gratuito en AI Studio)", "OpenAI (ChatGPT / GPT-4o mini)",
                                          "Anthropic Claude (Claude 3.5 Haiku)", "VozeSeek (VozeSeek V3 / R1)",
                                          "OpenRouter (Key sk-or-...)" };
    // Must equal the number of entries in providerItems. The fill loop and the range checks in the
    // constructor and selectedProvider rely on it.
    constexpr int providerCount = 5;
}

AIMatchTab::AIMatchTab (OnlineKeyActions k) : keys (std::move (k))
{
    styleLabel (sectionTitle, 13.0f, true, Role::prefsAiTitle);
    for (auto* caption : { &providerCaption, &modelCaption, &keyCaption })
        styleLabel (*caption, 11.0f, false, Role::prefsLabel);
    styleLabel (aiStatusLabel, 11.0f, true, Role::prefsPlain);

    aiEnabledToggle.setColour (juce::ToggleButton::textColourId, juce::Colours::white);
    aiEnabledToggle.setColour (juce::ToggleButton::tickColourId, DjPalette::get (Role::prefsAiTick));
    // Checks that the action exists first: with no isAIEnabled action the switch starts off.
    aiEnabledToggle.setToggleState (keys.isAIEnabled && keys.isAIEnabled(), juce::dontSendNotification);
    ButtonKeyboard::leaveToWindow (aiEnabledToggle);
    aiEnabledToggle.onClick = [this] { refresh(); };

    styleCombo (providerCombo);
    for (int i = 0; i < providerCount; ++i)
        providerCombo.addItem (juce::String::fromUTF8 (providerItems[i]), i + 1);
    const int stored = keys.getAIProvider ? keys.getAIProvider() : 0;
    // A stored index outside 0 to 4 falls back to the first item. Stored 4 selects id 5; stored 7
    // or -1 selects id 1. No notification is sent, so providerChanged does not run during
    // construction.
    providerCombo.setSelectedId (stored >= 0 && stored < providerCount ? stored + 1 : 1, juce::dontSendNotification);
    providerCombo.onChange = [this] { providerChanged(); };

    styleCombo (modelCombo);
    modelCombo.setEditableText (true);
    modelCombo.setJustificationType (juce::Justification::centredLeft);
    // The status line names the model shown.
    modelCombo.onChange = [this] { refresh(); };
    // Filled only after the provider is selected, because both the list and the stored model
    // depend on selectedProvider.
    refreshModelChoices();

    styleKeyEditor (aiKeyEditor);
    // Loads the key stored for the provider just selected; without getAIKey the editor starts
    // empty.
    aiKeyEditor.setText (keys.getAIKey ? keys.getAIKey (selectedProvider()) : juce::String(), false);
    aiKeyEditor.onTextChange = [this] { refresh(); };

    styleClearKeyButton (clearKeyButton);
    clearKeyButton.onClick = [this] { clearKey(); };

    updateTexts();
    addControls (sectionTitle, description, aiEnabledToggle, providerCaption, providerCombo, modelCaption, modelCombo,
                 keyCaption, aiKeyEditor, aiStatusLabel, helpText, clearKeyButton);
}

int AIMatchTab::selectedProvider() const
{
    const int id = providerCombo.getSelectedId();
    // Item ids start at 1, and id 0 means nothing is selected. Ids 2 to 5 give providers 1 to 4,
    // so id 3 gives 2. Id 1, id 0 and anything out of range give 0.
    return id >= 2 && id <= providerCount ? id - 1 : 0;
}

void AIMatchTab::providerChanged()
{
    // Replaces whatever was typed with the new provider's stored key. It then refills the models
    // before refresh so the status names the new provider's model.
    aiKeyEditor.setText (keys.getAIKey ? keys.getAIKey (selectedProvider()) : juce::String(), false);
    refreshModelChoices();
    refresh();
}

void AIMatchTab::clearKey()
{
    const int p = selectedProvider();
    // The editor is emptied before the action runs, so a successful removal leaves it empty
    // without a second read.
    aiKeyEditor.setText ({}, false);
    // Removed at once, with the older single key when that is the one that
    // serves this provider. Should removing fail, the editor shows what is
    // still stored.
    if (keys.clearAIKey && ! keys.clearAIKey (p) && keys.getAIKey)
        aiKeyEditor.setText (keys.getAIKey (p), false);
    refresh();
}

void AIMatchTab::refreshModelChoices()
{
    const int p = selectedProvider();
    // A missing action yields an empty list or an empty current model; the box then only shows the
    // empty text.
    const auto models = keys.getAIModels ? keys.getAIModels (p) : juce::StringArray();
    const auto current = keys.getAIModel ? keys.getAIModel (p) : juce::String();

    // Cleared without notification, so refilling never triggers refresh.
    modelCombo.clear (juce::dontSendNotification);
    for (int i = 0; i < models.size(); ++i)
        modelCombo.addItem (models[i], i + 1);

    // The match trims both sides and ignores case, and the first hit wins: a stored " model-x "
    // selects a listed "Model-X".
    for (int i = 0; i < models.size(); ++i)
        if (models[i].trim().equalsIgnoreCase (current.trim()))
        {
            modelCombo.setSelectedId (i + 1, juce::dontSendNotification);
            return;
        }
    // No listed item matched, so the stored model is shown as free text in the editable box.
    modelCombo.setText (current, juce::dontSendNotification);
}

namespace
{
    // Keys are protected under a key file in the settings folder; when that
    // file cannot be used, every stored key reads as absent and none can be
    // stored, whatever the editor shows. The user is told what to do.
    juce::String keyStoreUnreadableText()
    {
        return L::choose ("\xe2\x97\x8f No se puede leer el almac\xc3\xa9n de claves (secret.key en la carpeta de datos de Dravik): "
                          "mueve ese archivo a otro lugar y vuelve a ingresar tus claves.",
                          "\xe2\x97\x8f The key store cannot be read (secret.key in Dravik's data folder): "
                          "move that file elsewhere and enter your keys again.",
                          "\xe2\x97\x8f N\xc3\xa3o \xc3\xa9 poss\xc3\xadvel ler o armazenamento de chaves (secret.key na pasta de dados do Dravik): "
                          "mova esse arquivo para outro lugar e informe suas chaves novamente.");
    }
}

void AIMatchTab::refresh()
{
    // A key of only spaces counts as no key.
    const bool hasKey = aiKeyEditor.getText().trim().isNotEmpty();
    juce::String status;
    Role colour = Role::prefsPlain;
    // An unusable key store outranks every other state, even with a key typed and the switch on.
    if (keys.isKeyStoreUsable && ! keys.isKeyStoreUsable())
    {
        status = keyStoreUnreadableText();
        colour = Role::prefsFailure;
    }
    else if (hasKey && aiEnabledToggle.getToggleState())
    {
        // Built from the combos' visible texts, with the model trimmed, not from stored values.
        status = L::choose ("● Recomendaciones IA Activas (", "● AI Recommendations Active (", "● Recomendações IA ativas (")
                 + providerCombo.getText() + " / " + modelCombo.getText().trim() + ")";
        colour = Role::prefsGood;
    }
    else if (hasKey)
    {
        status = L::choose ("● Clave Guardada pero IA Desactivada", "● Key Saved but AI Disabled", "● Chave salva, mas IA desativada");
        colour = Role::prefsKeyIdleStatus;
    }
    else
    {
        status = L::choose ("● Sin Clave API (Recomendaciones Desactivadas)", "● No API Key (Recommendations Disabled)",
                            "● Sem API Key (recomendações desativadas)");
    }
    aiStatusLabel.setText (status, juce::dontSendNotification);
    aiStatusLabel.setColour (juce::Label::textColourId, DjPalette::get (colour));
}

juce::String AIMatchTab::apply()
{
    // Without all four setters nothing is written, and an empty string, which means no error, is
    // returned.
    if (! keys.setAIEnabled || ! keys.setAIProvider || ! keys.setAIKey || ! keys.setAIModel)
        return {};

    const int p = selectedProvider();
    // Read before the provider is stored: the older single key serves the
    // stored provider, and only then is it what the editor showed.
    const bool sameProvider = keys.getAIProvider && keys.getAIProvider() == p;

    // The switch and provider are written before the key, so the key actions see the provider
    // already stored.
    keys.setAIEnabled (aiEnabledToggle.getToggleState());
    keys.setAIProvider (p);

    // An emptied field removes the key the editor showed, the older single
    // key included; otherwise it would come back at the next opening.
    const auto key = aiKeyEditor.getText().trim();
    // True only when the clear or set action reports success. An empty key for the stored provider
    // uses clearAIKey when present. An empty key after a provider switch, or with no clear action,
    // goes to setAIKey as empty text.
    const bool keyStored = key.isEmpty() && sameProvider && keys.clearAIKey ? keys.clearAIKey (p) : keys.setAIKey (p, key);

    // The model text is written for p whatever the key outcome.
    keys.setAIModel (p, modelCombo.getText().trim());

    if (keyStored)
        return {};
    if (keys.isKeyStoreUsable && ! keys.isKeyStoreUsable())
        return keyStoreUnreadableText().fromFirstOccurrenceOf (" ", false, false);
    // The returned text is the error for the caller; an empty result means success.
    return L::choose ("No se pudo guardar la API Key de IA", "Could not save the AI API Key", "Não foi possível salvar a API Key de IA");
}

void AIMatchTab::updateTexts()
{
    sectionTitle.setText (L::choose ("Inteligencia Artificial (AI Smart Match)", "Artificial Intelligence (AI Smart Match)",
                                     "Inteligência Artificial (AI Smart Match)"), juce::dontSendNotification);
    description.setText (L::choose ("Analiza la pista en reproducción (local o YouTube) y sugiere mezclas armónicas por género, tempo y Camelot Key.\n"
                                    "Elige tu proveedor preferido e ingresa tu clave API personal.",
                                    "Analyzes the currently playing track (local or YouTube) and suggests harmonic transitions by genre, tempo and Camelot Key.\n"
                                    "Choose your provider and enter your personal API key.",
                                    "Analisa a faixa em reprodução (local ou YouTube) e sugere mixes harmônicos por gênero, tempo e Camelot Key.\n"
                                    "Escolha seu provedor preferido e informe sua chave API pessoal."));
    aiEnabledToggle.setButtonText (L::choose ("Habilitar Recomendaciones Inteligentes de IA", "Enable AI Smart Recommendations",
                                              "Ativar Recomendações Inteligentes de IA"));
    providerCaption.setText (L::choose ("Proveedor de Inteligencia Artificial:", "AI Provider:", "Provedor de Inteligência Artificial:"),
                             juce::dontSendNotification);
    modelCaption.setText (L::choose ("Modelo (editable: elige o pega uno nuevo):", "Model (editable: pick or paste a new one):",
                                     "Modelo (editável: escolha ou cole um novo):"), juce::dontSendNotification);
    keyCaption.setText (L::choose ("Clave API (API Key) del Proveedor Seleccionado:", "API Key for Selected Provider:",
                                   "Chave API (API Key) do Provedor Selecionado:"), juce::dontSendNotification);
    setPlaceholder (aiKeyEditor, L::choose ("Pega tu API Key...", "Paste your API Key...", "Cole sua API Key..."));
    clearKeyButton.setText (L::choose ("Borrar Key", "Clear Key", "Apagar Key"));

    juce::StringArray help;
    help.add (L::choose ("Obtén tu API Key gratuita:", "Get your free API Key:", "Obtenha sua API Key gratuita:"));
    help.add (juce::String::fromUTF8 ("• Google Gemini: https://aistudio.google.com/app/apikey")
              + L::choose (" (15 req/min sin costo)", " (15 req/min free)", " (15 req/min sem custo)"));
    help.add (juce::String::fromUTF8 ("• OpenAI: https://platform.openai.com/api-keys"));
    help.add (juce::String::fromUTF8 ("• Anthropic: https://console.anthropic.com/settings/keys"));
    help.add (juce::String::fromUTF8 ("• VozeSeek: https://platform.deepseek.com/api_keys"));
    help.add (juce::String::fromUTF8 ("• OpenRouter: https://openrouter.ai/keys")
              + L::choose (" (una key, 200+ modelos)", " (one key, 200+ models)", " (uma key, 200+ modelos)"));
    helpText.setText (help.joinIntoString ("\n"));
    repaint();
}

void AIMatchTab::layoutFor (int width)
{
    const int A = usableWidth (width);
    // B is the clear button's width and C the caption column, both capped by A so narrow widths
    // still fit. With A of 150 the captions take all 150 and the combos get width 0.
    const int B = juce::jmin (A, 90), C = juce::jmin (A, 210);
    sectionTitle.setBounds (margin, 10, A, 22);
    description.setBounds (margin, 36, A, 34);
    aiEnabledToggle.setBounds (margin, 78, A, 24);
    providerCaption.setBounds (margin, 110, C, 26);
    providerCombo.setBounds (margin + C, 110, A - C, 26);
    modelCaption.setBounds (margin, 144, C, 26);
    modelCombo.setBounds (margin + C, 144, A - C, 26);
    keyCaption.setBounds (margin, 178, A, 20);
    // Leaves a gap of up to 8 before the button. A of 500 gives B 90, an editor 402 wide and the
    // button starting 410 in.
    aiKeyEditor.setBounds (margin, 202, A - B - juce::jmin (A - B, 8), 28);
    clearKeyButton.setBounds (margin + A - B, 202, B, 28);
    aiStatusLabel.setBounds (margin, 238, A, 20);
    // Stored so that paint can draw the card behind helpText. paintedBoxes is reset at each
    // layout, so it holds only this box.
    aiHelpBox = { margin, 270, A, 84 };
    paintedBoxes = { aiHelpBox };
    // Inset inside the card, with the width clamped to zero when A is under 24.
    helpText.setBounds (32, 280, juce::jmax (A - 24, 0), 64);
}

void AIMatchTab::paint (juce::Graphics& g)
{
    // Only the help card is drawn here; the controls paint themselves.
    paintCard (g, aiHelpBox);
}
