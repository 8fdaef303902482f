/*
 * Paints the keyboard shortcut card. Two deck groups sit side by side above one mixer and global
 * group. Each group is a rounded box with an accent title and rows of key pills with descriptions.
 * paint measures in window terms and converts back to page coordinates with pageTop.
 * entriesOfGroup supplies the translated rows, and paintShortcutGroup draws them. Each cut from
 * the area is clamped with jmin, so a short window shrinks or drops the lower parts instead of
 * producing negative sizes.
 */
#include "preferences/ShortcutsTab.h"

#include "common/LanguageManager.h"

using Role = DjPalette::Role;
using L = LanguageManager;

namespace
{
    // The page starts 56 px below the window's top and ends 52 px above its
    // bottom; the card keeps its place in window terms.
    constexpr int pageTop = 56, pageBottomGap = 52;
}

void ShortcutsTab::paint (juce::Graphics& g)
{
    // Rebuilds the window height from the page height. The card starts 10 px below y 88 in window
    // terms and leaves 54 + 20 px free at the bottom. For a 400 px page, H is 508, the area starts
    // at page y 42 and is 508 - 88 - 54 - 20 = 346 high.
    const int W = getWidth(), H = getHeight() + pageTop + pageBottomGap;
    const int top = juce::jmin (H, 88);
    juce::Rectangle<int> area (20, top + 10 - pageTop, juce::jmax (0, W - 40),
                               juce::jmax (0, H - top - juce::jmin (H - top, 54) - 20));

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (L::choose ("Atajos de Teclado Principales de Dravik:", "Dravik Primary Keyboard Shortcuts:",
                           "Principais Atalhos de Teclado do Dravik:"),
                area.removeFromTop (juce::jmin (area.getHeight(), 24)), juce::Justification::centredLeft, true);
    area.removeFromTop (juce::jmin (area.getHeight(), 8));

    auto pair = area.removeFromTop (juce::jmin (area.getHeight(), 160));
    // The left group gets half of the width after a 14 px gutter, and the right group gets the
    // rest. For a 600 px area, that is 293, 14 and 293.
    auto left = pair.removeFromLeft (juce::jmin (pair.getWidth(), (pair.getWidth() - 14) / 2));
    pair.removeFromLeft (juce::jmin (pair.getWidth(), 14));
    paintShortcutGroup (g, left, L::choose ("Deck 1 (Canal Izquierdo):", "Deck 1 (Left Channel):", "Deck 1 (canal esquerdo):"),
                        DjPalette::get (Role::deckAAccent), entriesOfGroup (0));
    paintShortcutGroup (g, pair, L::choose ("Deck 2 (Canal Derecho):", "Deck 2 (Right Channel):", "Deck 2 (canal direito):"),
                        DjPalette::get (Role::deckBAccent), entriesOfGroup (1));

    area.removeFromTop (juce::jmin (area.getHeight(), 12));
    paintShortcutGroup (g, area.removeFromTop (juce::jmin (area.getHeight(), 122)),
                        L::choose ("Mezclador & Control Global:", "Mixer & Global Control:", "Mixer e Controle Global:"),
                        juce::Colours::white, entriesOfGroup (2));
}

// Group 0 is deck 1 and group 1 is deck 2. Any other number, not just 2, returns the mixer and
// global list. The Play / Pause label is the same in every language.
std::vector<ShortcutsTab::Entry> ShortcutsTab::entriesOfGroup (int group)
{
    // Sync, hot cues and scratch have no keys: the main window does not
    // answer to them (in the library the digits are its own), so the card
    // does not offer them.
    const auto play = juce::String ("Play / Pause");
    const auto cue = L::choose ("CUE (Pre-escucha)", "CUE (Cueing)", "CUE (pré-escuta)");
    switch (group)
    {
        case 0:  return { { "Q", play }, { "W", cue } };
        case 1:  return { { "P", play }, { "O", cue } };
        default: break;
    }
    return { { juce::String::fromUTF8 ("⌘R / Ctrl+R"),
               L::choose ("Iniciar / Detener Grabación de Sesión (REC)", "Start / Stop Session Recording (REC)",
                          "Iniciar / parar a gravação da sessão (REC)") },
             { "X | C | V", L::choose ("Crossfader: Izquierda | Centro | Derecha", "Crossfader: Left | Center | Right",
                                       "Crossfader: esquerda | centro | direita") } };
}

void ShortcutsTab::paintShortcutGroup (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title,
                                       juce::Colour accent, const std::vector<Entry>& entries)
{
    // A group squeezed to nothing by a small window is skipped entirely.
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    g.setColour (DjPalette::get (Role::prefsShortcutGroup));
    g.fillRoundedRectangle (area.toFloat(), 6.0f);
    g.setColour (DjPalette::get (Role::prefsShortcutEdge));
    g.drawRoundedRectangle (area.toFloat().reduced (0.5f), 6.0f, 1.0f);

    g.setColour (accent);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    // The title is inset 10 px at the sides and 8 px from the top, and is at most 18 px high.
    const juce::Rectangle<int> titleArea (area.getX() + 10, area.getY() + 8, area.getWidth() - 20, juce::jmin (area.getHeight() - 16, 18));
    g.drawText (title, titleArea, juce::Justification::centredLeft, true);

    const juce::Font font (11.0f);
    g.setFont (font);
    auto rows = area.withTop (titleArea.getBottom() + 4);
    for (const auto& entry : entries)
    {
        // Each row takes 22 px or whatever is left. A row of 4 px or less ends the loop, so
        // entries below the box's bottom are not drawn.
        auto row = rows.removeFromTop (juce::jmin (rows.getHeight(), 22));
        if (row.getHeight() <= 4)
            break;
        // The pill is the key text's width plus 14, kept between 36 and the inner width (area
        // minus 20). A 30 px key gives 44. When the inner width is below 36, both limits become
        // that width.
        const int pillWidth = juce::jlimit (juce::jmin (36, area.getWidth() - 20), juce::jmax (0, area.getWidth() - 20),
                                            (int) font.getStringWidthFloat (entry.key) + 14);
        const juce::Rectangle<int> pill (area.getX() + 10, row.getY() + 2, pillWidth, row.getHeight() - 4);
        g.setColour (DjPalette::get (Role::prefsKeyPill));
        g.fillRoundedRectangle (pill.toFloat(), 3.0f);
        g.setColour (juce::Colours::white);
        g.drawText (entry.key, pill, juce::Justification::centred, true);
        g.setColour (DjPalette::get (Role::prefsShortcutText));
        // The description starts 8 px right of the pill and ends 10 px before the box edge. Its
        // width never goes below zero.
        g.drawText (entry.description, juce::Rectangle<int> (pill.getRight() + 8, row.getY(),
                                                             juce::jmax (0, area.getRight() - 10 - pill.getRight() - 8), row.getHeight()),
                    juce::Justification::centredLeft, true);
    }
}
