/*
 * Shows the store's actions as a four-column table filtered by category, with a category menu,
 * reset, export and import buttons, and a line for a failed export or import. The component is the
 * table's model and reads from a filtered row list built out of the store's definitions. It
 * installs itself as the store's three callbacks, replacing any earlier ones, and clears them and
 * the model in its destructor. Learn and clear start from per-row button cells, the store's
 * callbacks redraw or rebuild the rows, and language changes rebuild every visible text.
 */
#include "midi/MidiMappingTableComponent.h"

#include "platform/FontMapping.h"
#include "ui/DjPalette.h"

using Role = DjPalette::Role;

namespace
{

juce::String actionName (const MidiActionDefinition& d)
{
    // Action names: English only for English, Spanish for Spanish and Portuguese.
    return LanguageManager::getInstance().getLanguage() == 1 ? d.labelEn : d.labelEs;
}
} // namespace

MidiMappingTableComponent::MidiMappingTableComponent (MidiManager& manager)
    : store (manager.mappings)
{
    categoryCombo.setColour (juce::ComboBox::backgroundColourId, DjPalette::get (Role::midiPanel));
    categoryCombo.setColour (juce::ComboBox::textColourId, DjPalette::get (Role::midiText));
    categoryCombo.setColour (juce::ComboBox::outlineColourId, DjPalette::get (Role::midiComboEdge));
    categoryCombo.onChange = [this]
    {
        // Combo ids start at 1 for All, so id - 1 gives 0 for no filter and n + 1 for category n.
        // For example, "EQ & Filters" has id 4, filter 3, and shows category 2: the ten eq_ rows.
        categoryFilter = juce::jmax (0, categoryCombo.getSelectedId() - 1);
        rebuildRows();
    };
    addAndMakeVisible (categoryCombo);

    const auto buttonBackground = DjPalette::get (Role::midiButtonFace), buttonBorder = DjPalette::get (Role::midiButtonEdge);
    resetButton.setIcon (LucideIcons::IconType::Repeat, 11.0f);
    resetButton.setColours (buttonBackground, DjPalette::get (Role::midiCaption), DjPalette::get (Role::midiCaption), buttonBorder);
    exportButton.setIcon (LucideIcons::IconType::Download, 11.0f);
    exportButton.setColours (buttonBackground, DjPalette::get (Role::midiDeck1), DjPalette::get (Role::midiDeck1), buttonBorder);
    importButton.setIcon (LucideIcons::IconType::Folder, 11.0f);
    importButton.setColours (buttonBackground, DjPalette::get (Role::midiDeck2), DjPalette::get (Role::midiDeck2), buttonBorder);
    for (auto* b : { &resetButton, &exportButton, &importButton })
    {
        b->setFontSize (10.5f);
        b->setCornerRadius (5.0f);
        addAndMakeVisible (*b);
    }
    // The store saves and calls onMappingsChanged, which rebuilds the rows, so nothing else is
    // needed here.
    resetButton.onClick = [this] { store.resetToDefaults(); };
    exportButton.onClick = [this] { exportMapping(); };
    importButton.onClick = [this] { importMapping(); };

    table.setModel (this);
    table.setColour (juce::ListBox::backgroundColourId, DjPalette::get (Role::midiRowEven));
    table.setColour (juce::ListBox::outlineColourId, DjPalette::get (Role::midiTableEdge));
    table.setOutlineThickness (1);
    table.setRowHeight (32);
    auto& header = table.getHeader();
    header.setColour (juce::TableHeaderComponent::backgroundColourId, DjPalette::get (Role::midiHeaderFace));
    header.setColour (juce::TableHeaderComponent::textColourId, DjPalette::get (Role::midiCaption));
    header.setColour (juce::TableHeaderComponent::outlineColourId, DjPalette::get (Role::midiButtonEdge));
    const int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                    | juce::TableHeaderComponent::draggable | juce::TableHeaderComponent::appearsOnColumnMenu;
    // Column ids 1-4 are what paintCell and refreshComponentForCell switch on; updateTexts
    // replaces these names in the current language.
    header.addColumn ("GROUP", 1, 85, 70, 100, flags);
    header.addColumn ("FUNCTION", 2, 180, 140, 260, flags);
    header.addColumn ("MAPPED CONTROL", 3, 180, 140, 260, flags);
    header.addColumn ("ACTIONS", 4, 110, 90, 130, flags);
    addAndMakeVisible (table);

    // A learned binding arrives through onMappingsChanged first and rebuilds the rows. Learn start
    // and end only change which row shows the prompt, so they just refresh and repaint.
    store.onMappingsChanged = [this] { rebuildRows(); };
    store.onLearnStarted = [this] (const juce::String&) { table.updateContent(); table.repaint(); };
    store.onLearnFinished = [this] (const juce::String&, const MidiBinding&) { table.updateContent(); table.repaint(); };

    LanguageManager::getInstance().addListener (this);
    updateTexts();
}

// The store's callbacks capture this, so they are cleared here to keep the store from calling into
// a destroyed component.
MidiMappingTableComponent::~MidiMappingTableComponent()
{
    LanguageManager::getInstance().removeListener (this);
    store.onMappingsChanged = nullptr;
    store.onLearnStarted = nullptr;
    store.onLearnFinished = nullptr;
    table.setModel (nullptr);
}

void MidiMappingTableComponent::updateTexts()
{
    // The selected id is kept across the rebuild of the items and restored without notification,
    // so categoryFilter still matches it. Before any choice the id is 0, and All is selected.
    const int selected = categoryCombo.getSelectedId();
    categoryCombo.clear (juce::dontSendNotification);
    categoryCombo.addItem (LanguageManager::choose ("Todas las Categorías", "All Categories"), 1);
    categoryCombo.addItem (LanguageManager::choose ("Transporte (Deck 1 / 2)", "Transport (Deck 1 / 2)"), 2);
    categoryCombo.addItem (LanguageManager::choose ("Mezclador y Faders", "Mixer & Faders"), 3);
    categoryCombo.addItem (LanguageManager::choose ("Ecualizador y Filtros", "EQ & Filters"), 4);
    categoryCombo.addItem (LanguageManager::choose ("Pads y Hot Cues", "Pads & Hot Cues"), 5);
    categoryCombo.addItem (LanguageManager::choose ("Biblioteca y Navegación", "Library & Navigation"), 6);
    categoryCombo.setSelectedId (selected > 0 ? selected : 1, juce::dontSendNotification);

    resetButton.setText (LanguageManager::choose ("Restablecer Fábrica", "Reset to Default"));
    exportButton.setText (LanguageManager::choose ("Exportar...", "Export..."));
    importButton.setText (LanguageManager::choose ("Importar...", "Import..."));

    auto& header = table.getHeader();
    header.setColumnName (1, LanguageManager::choose ("GRUPO", "GROUP"));
    header.setColumnName (2, LanguageManager::choose ("FUNCIÓN", "FUNCTION"));
    header.setColumnName (3, LanguageManager::choose ("CONTROL ASIGNADO", "MAPPED CONTROL"));
    header.setColumnName (4, LanguageManager::choose ("ACCIONES", "ACTIONS"));
    // Rebuilding also repaints, so the action names drawn by paintCell switch language at once.
    rebuildRows();
}

// Keeps the store's order; with categoryFilter 0 every action is listed.
void MidiMappingTableComponent::rebuildRows()
{
    rows.clear();
    for (const auto& d : store.getDefinitions())
        if (categoryFilter == 0 || d.category == categoryFilter - 1)
            rows.push_back (d);
    table.updateContent();
    repaint();
}

// A row shows the learn prompt only while learning is on and its id is the one being learned.
bool MidiMappingTableComponent::isLearningRow (const MidiActionDefinition& d) const
{
    return store.isLearning() && store.getLearningId() == d.id;
}

int MidiMappingTableComponent::getNumRows()
{
    return (int) rows.size();
}

// Alternates two colours by row index, so the stripes follow the filtered list rather than the
// store's order.
void MidiMappingTableComponent::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    if (selected)
        g.fillAll (DjPalette::get (Role::midiDeck1).withAlpha (0.12f));
    else
        g.fillAll (row % 2 == 0 ? DjPalette::get (Role::midiRowEven) : DjPalette::get (Role::midiPanel));
}

// Unknown types show as "--", and a channel of 0 gets no prefix since it matches any channel.
// Example: {cc, 7, 31} gives "CH 7 • CC 31" and {cc, 0, 14} gives "CC 14".
juce::String MidiMappingTableComponent::describeBinding (const MidiBinding& b)
{
    if (b.type != midiBindingNote && b.type != midiBindingCc && b.type != midiBindingPitchBend)
        return "--";

    juce::String text = b.channel >= 1 ? "CH " + juce::String (b.channel) + juce::String::fromUTF8 (" • ") : juce::String();
    if (b.type == midiBindingNote)
        return text + "Nota " + juce::String (b.number);
    if (b.type == midiBindingCc)
        return text + "CC " + juce::String (b.number);
    return text + "PitchBend";
}

void MidiMappingTableComponent::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    // A row index outside the current list draws nothing.
    if (row < 0 || row >= (int) rows.size())
        return;
    const auto& d = rows[(size_t) row];
    const juce::Rectangle<float> cell (0.0f, 0.0f, (float) width, (float) height);

    if (column == 1)
    {
        juce::String text;
        juce::Colour colour;
        // Deck decides first, so a mixer fader tied to deck 0 shows DECK 1. Only deck-less rows in
        // the mixer category show MIXER, and every other deck-less row shows GLOBAL.
        if (d.deck == 0)                    { text = "DECK 1"; colour = DjPalette::get (Role::midiDeck1); }
        else if (d.deck == 1)               { text = "DECK 2"; colour = DjPalette::get (Role::midiDeck2); }
        else if (d.category == midiCategoryMixer) { text = "MIXER"; colour = DjPalette::get (Role::midiMixer); }
        else                                { text = "GLOBAL"; colour = DjPalette::get (Role::midiGlobal); }

        const auto badge = cell.reduced (6.0f);
        g.setColour (colour.withAlpha (0.15f));
        g.fillRoundedRectangle (badge, 4.0f);
        g.setColour (colour.withAlpha (0.35f));
        g.drawRoundedRectangle (badge, 4.0f, 1.0f);
        g.setColour (colour);
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawText (text, badge, juce::Justification::centred, false);
    }
    else if (column == 2)
    {
        g.setColour (DjPalette::get (Role::midiText));
        g.setFont (juce::Font (11.5f));
        g.drawText (actionName (d), cell.reduced (6.0f, 4.0f), juce::Justification::centredLeft, true);
    }
    else if (column == 3)
    {
        const auto box = cell.reduced (8.0f, 6.0f);
        if (isLearningRow (d))
        {
            g.setColour (DjPalette::get (Role::midiGlobal).withAlpha (0.25f));
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (DjPalette::get (Role::midiGlobal));
            g.drawRoundedRectangle (box, 4.0f, 1.0f);
            g.setFont (juce::Font (10.5f, juce::Font::bold));
            g.drawText (LanguageManager::choose ("Mueve un botón o fader...", "Move a knob or fader..."),
                        box, juce::Justification::centred, true);
        }
        else
        {
            const bool bound = d.binding.type != midiBindingNone;
            g.setColour (bound ? DjPalette::get (Role::midiBoundFace) : DjPalette::get (Role::midiUnboundFace));
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (DjPalette::get (Role::midiPanelEdge));
            g.drawRoundedRectangle (box, 4.0f, 1.0f);
            g.setFont (FontMapping::font ("Menlo", 10.5f, juce::Font::bold));
            g.setColour (bound ? DjPalette::get (Role::midiBound) : DjPalette::get (Role::midiUnbound));
            g.drawText (describeBinding (d.binding), box, juce::Justification::centred, true);
        }
    }
}

// Only column 4 gets a component; for any other column or an out-of-range row, an existing one is
// deleted and none is returned. A cell of another class is replaced, while an ActionButtonsCell is
// reused.
juce::Component* MidiMappingTableComponent::refreshComponentForCell (int row, int column, bool, juce::Component* existing)
{
    if (column != 4 || row < 0 || row >= (int) rows.size())
    {
        delete existing;
        return nullptr;
    }

    auto* cell = dynamic_cast<ActionButtonsCell*> (existing);
    if (cell == nullptr)
    {
        delete existing;
        cell = new ActionButtonsCell();
    }

    // The id is captured by value, so a reused cell acts for its current row, not the row it
    // showed before.
    const auto id = rows[(size_t) row].id;
    // A second click on the row being learned cancels; a click on any other row starts learning
    // that action, which replaces any learn in progress.
    cell->onLearnOrCancel = [this, id]
    {
        if (store.isLearning() && store.getLearningId() == id)
            store.cancelLearn();
        else
            store.startLearn (id);
    };
    cell->onClear = [this, id] { store.clearBinding (id); };
    // Refreshing the table after learn start or end comes back here and updates each cell's
    // learning state.
    cell->setLearning (isLearningRow (rows[(size_t) row]));
    return cell;
}

// resized lays out statusArea for the new text before the scroll step reads it; an empty text
// leaves statusArea empty and stops there.
void MidiMappingTableComponent::showStatus (const juce::String& text)
{
    statusText = text;
    resized();
    repaint();

    // A page that scrolls brings the line into view, however small the window.
    if (statusArea.isEmpty())
        return;
    // Example: with statusArea's bottom at 900 in page coordinates and a view at y 0 that is 600
    // high, the view moves to y 300. An area above the view moves it up to the area's top.
    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
        if (auto* page = viewport->getViewedComponent())
        {
            const auto area = page->getLocalArea (this, statusArea);
            auto position = viewport->getViewPosition();
            if (area.getBottom() > position.y + viewport->getViewHeight())
                position.y = area.getBottom() - viewport->getViewHeight();
            if (area.getY() < position.y)
                position.y = area.getY();
            viewport->setViewPosition (position);
        }
}

void MidiMappingTableComponent::exportMapping()
{
    // The chooser is a member so it stays alive while the dialog runs asynchronously; a new export
    // or import replaces it.
    fileChooser = std::make_unique<juce::FileChooser> (
        LanguageManager::choose ("Exportar Mapeo MIDI", "Export MIDI Mapping"),
        juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("dravik_midi.json"),
        "*.json", true);

    // The callback may run after this component is deleted; the SafePointer turns that case into a
    // no-op.
    juce::Component::SafePointer<MidiMappingTableComponent> safe (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [safe] (const juce::FileChooser& chooser)
    {
        if (safe == nullptr)
            return;
        const auto file = chooser.getResult();
        // A cancelled dialog yields an empty File and changes nothing, leaving any earlier status
        // line in place.
        if (file == juce::File())
            return;
        // Success passes an empty text, which removes the status line and the space it took.
        safe->showStatus (safe->store.exportToFile (file) ? juce::String() : safe->store.getLastError());
    });
}

void MidiMappingTableComponent::importMapping()
{
    fileChooser = std::make_unique<juce::FileChooser> (
        LanguageManager::choose ("Importar Mapeo MIDI", "Import MIDI Mapping"),
        juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), "*.json", true);

    juce::Component::SafePointer<MidiMappingTableComponent> safe (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe] (const juce::FileChooser& chooser)
    {
        if (safe == nullptr)
            return;
        const auto file = chooser.getResult();
        // A file that vanished after being chosen is dropped here without a message.
        if (file == juce::File() || ! file.existsAsFile())
            return;
        // On failure the bindings stay as they were; rebuildRows runs either way so the rows
        // reflect the store.
        const bool ok = safe->store.importFromFile (file);
        safe->showStatus (ok ? juce::String() : safe->store.getLastError());
        safe->rebuildRows();
    });
}

void MidiMappingTableComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (DjPalette::get (Role::midiPanel));
    g.fillRoundedRectangle (bounds, 8.0f);
    g.setColour (DjPalette::get (Role::midiPanelEdge));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 8.0f, 1.0f);

    // Draws in the area resized reserved, on at most two lines without shrinking the font.
    if (statusText.isNotEmpty())
    {
        g.setColour (DjPalette::get (Role::midiWarningText));
        g.setFont (juce::Font (11.0f));
        g.drawFittedText (statusText, statusArea, juce::Justification::centredLeft, 2, 1.0f);
    }
}

void MidiMappingTableComponent::resized()
{
    // Each jmin caps a part at what is left, so a narrow component squeezes its parts rather than
    // giving them negative sizes.
    auto area = getLocalBounds().reduced (8);
    auto top = area.removeFromTop (juce::jmin (30, area.getHeight()));
    categoryCombo.setBounds (top.removeFromLeft (juce::jmin (180, top.getWidth())));
    top.removeFromLeft (8);
    // Buttons are placed from the right: reset outermost, then export, then import to its left.
    resetButton.setBounds (top.removeFromRight (juce::jmin (140, top.getWidth())));
    top.removeFromRight (6);
    exportButton.setBounds (top.removeFromRight (juce::jmin (100, top.getWidth())));
    top.removeFromRight (6);
    importButton.setBounds (top.removeFromRight (juce::jmin (100, top.getWidth())));

    area.removeFromTop (8);
    // A failed export or import says why right under the buttons that
    // started it, where the page shows it without scrolling (the table's
    // foot lies below the visible part of the page); a path and a reason
    // may take two lines.
    statusArea = {};
    // The line takes space only while it has text; the table then starts 34 pixels lower.
    if (statusText.isNotEmpty())
    {
        statusArea = area.removeFromTop (juce::jmin (30, area.getHeight()));
        area.removeFromTop (juce::jmin (4, area.getHeight()));
    }
    table.setBounds (area);
}
