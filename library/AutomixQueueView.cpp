/*
 * The automix queue panel of the library: a viewport holding a content component with one row
 * component per entry of the library's automixQueue, rebuilt from the queue each time refresh()
 * runs. When the queue is empty the viewport is hidden and the panel paints its own prompt
 * instead. Drags are read by their description: a queue row is moved to the gap under the pointer,
 * marked by a line the content draws over its rows, while any other non-empty description
 * highlights the whole panel and is handed to the library to add. Each row shows its position, a
 * badge (ON AIR, NEXT or its tempo), title and artist, and a delete button that removes its entry
 * after the click.
 */
#include "library/AutomixQueueView.h"

#include "common/DragDescription.h"
#include "ui/DjPalette.h"
#include "ui/LucideIcons.h"

using Role = DjPalette::Role;

namespace
{
    // Every row has this one height, so row i starts at rowHeight * i and the gap under a point is
    // found by dividing its y by it.
    constexpr int rowHeight = LibraryComponent::queueRowHeight;
}

//==============================================================================
LibraryComponent::AutomixQueueView::AutomixQueueView (LibraryComponent& owner)
    : library (owner), content (std::make_unique<ListContentComponent> (owner))
{
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (6);
    // Not owned by the viewport: the content lives in the unique_ptr member.
    viewport.setViewedComponent (content.get(), false);
    // Added hidden; refresh() shows it only while the queue has rows.
    addChildComponent (viewport);
}

LibraryComponent::AutomixQueueView::~AutomixQueueView()
{
    // Detached first, so the viewport points at no content while the members are destroyed.
    viewport.setViewedComponent (nullptr, false);
}

void LibraryComponent::AutomixQueueView::refresh()
{
    // With an empty queue the viewport is hidden and the rows dropped, which lets paint() draw the
    // prompt in their place.
    const bool hasRows = ! library.automixQueue.empty();
    viewport.setVisible (hasRows);
    if (hasRows)
    {
        content->rebuildRows();
        // Six pixels narrower than the viewport to leave room for its six-pixel scroll bar, and at
        // least 10 wide; five rows make it 5 * rowHeight tall.
        content->setSize (juce::jmax (10, viewport.getWidth() - 6), rowHeight * (int) content->rows.size());
        // The rows take their width from the content, so they are laid out again once setSize has
        // changed it.
        content->layoutRows();
    }
    else
    {
        content->rows.clear();
    }
    repaint();
}

void LibraryComponent::AutomixQueueView::resized()
{
    viewport.setBounds (getLocalBounds().reduced (2));
    // Keyed on the queue, as in refresh(), so an empty queue keeps the hidden viewport untouched.
    if (! library.automixQueue.empty())
    {
        content->setSize (juce::jmax (10, viewport.getWidth() - 6), rowHeight * (int) content->rows.size());
        content->layoutRows();
    }
}

void LibraryComponent::AutomixQueueView::paint (juce::Graphics& g)
{
    // Lit either by the library's own flag or by a drag of something other than a queue row over
    // this panel.
    const bool highlighted = library.queueDropHighlight || isFileDragOver;
    const auto area = getLocalBounds().toFloat();

    g.setColour (highlighted ? DjPalette::get (Role::queueStartFace).withAlpha (0.12f) : DjPalette::get (Role::queueBackground));
    g.fillRoundedRectangle (area, 8.0f);
    if (highlighted)
    {
        g.setColour (DjPalette::get (Role::queueHeader).withAlpha (0.6f));
        g.drawRoundedRectangle (area.reduced (1.0f), 8.0f, 2.0f);
    }
    else
    {
        g.setColour (DjPalette::get (Role::queueEdge));
        g.drawRoundedRectangle (area.reduced (0.5f), 8.0f, 1.0f);
    }

    // Rows paint themselves; only an empty queue gets the prompt below.
    if (! library.automixQueue.empty())
        return;

    // The circle with its icon above the title and the hint; a queue too low
    // for all three (a small window with the sampler open) shows the title
    // and the hint alone, centred, so that neither is cut.
    int titleTop, hintTop, hintHeight = 30;
    if (getHeight() >= emptyHintFullHeight)
    {
        // Circle centre placed 45% down the space left after the prompt's 94 pixels, but no higher
        // than 30: at height 200, (200 - 94) * 0.45 + 16 = 63.7, so the title starts at 85 and the
        // hint at 105.
        const float cy = juce::jmax ((float) (getHeight() - 94) * 0.45f, 14.0f) + 16.0f;
        const float cx = (float) getWidth() / 2.0f;
        g.setColour (DjPalette::get (Role::queueEmptyCircle));
        g.fillEllipse (cx - 16.0f, cy - 16.0f, 32.0f, 32.0f);
        LucideIcons::drawIcon (g, LucideIcons::IconType::Music, { cx - 8.0f, cy - 8.0f, 16.0f, 16.0f },
                               DjPalette::get (Role::textSecondary), 1.6f, false);
        titleTop = (int) cy + 22;
        hintTop = (int) cy + 42;
    }
    else
    {
        hintHeight = 26;
        // Title and hint centred as one 44-pixel block: at height 60 the title starts at (60 - 18
        // - 26) / 2 = 8 and the hint at 26; never above 0.
        titleTop = juce::jmax (0, (getHeight() - 18 - hintHeight) / 2);
        hintTop = titleTop + 18;
    }

    g.setColour (DjPalette::get (Role::queueEmptyTitle));
    g.setFont (juce::Font (11.5f, juce::Font::bold));
    g.drawText (LanguageManager::choose ("Arrastra canciones aqu\xc3\xad", "Drop tracks here", "Arraste faixas aqui"),
                juce::Rectangle<int> (0, titleTop, getWidth(), 18), juce::Justification::centred, false);

    g.setColour (DjPalette::get (Role::queueCaption));
    g.setFont (juce::Font (9.5f));
    // At most two lines, and no horizontal squeezing (scale 1.0) to fit them.
    g.drawFittedText (LanguageManager::choose ("Usa Shift o Cmd+A para seleccionar\ny arrastrar varias pistas.",
                                               "Use Shift or Cmd+A to select\nand drag multiple tracks.",
                                               "Use Shift ou Cmd+A para selecionar\ne arrastar v\xc3\xa1rias faixas."),
                      juce::Rectangle<int> (8, hintTop, getWidth() - 16, hintHeight), juce::Justification::centred, 2, 1.0f);
}

int LibraryComponent::AutomixQueueView::gapAt (juce::Point<int> positionInView) const
{
    // Taken into the content's coordinates so that the scroll offset is counted.
    const auto y = content->getLocalPoint (this, positionInView).y;
    // Rounds to the nearest row boundary: a point three quarters down row 2 gives (2.75h + h/2) /
    // h = 3, the gap under row 2; clamped to 0 .. queue size, the gap after the last row.
    return juce::jlimit (0, (int) library.automixQueue.size(), (y + rowHeight / 2) / rowHeight);
}

void LibraryComponent::AutomixQueueView::setFileDragOver (bool over)
{
    if (isFileDragOver != over)
    {
        isFileDragOver = over;
        repaint();
    }
}

bool LibraryComponent::AutomixQueueView::isInterestedInDragSource (const SourceDetails& details)
{
    // Any described drag is accepted here; dragOver and itemDropped tell the kinds apart.
    return details.description.toString().isNotEmpty();
}

void LibraryComponent::AutomixQueueView::dragOver (const SourceDetails& details)
{
    // A queue row gets the insertion line; anything else lights the whole panel instead.
    if (DragDescription::kindOf (details.description.toString()) == DragDescription::Kind::queueRow)
    {
        content->setDropIndex (gapAt (details.localPosition));
        setFileDragOver (false);
    }
    else
    {
        content->setDropIndex (-1);
        setFileDragOver (true);
    }
}

void LibraryComponent::AutomixQueueView::itemDragEnter (const SourceDetails& details) { dragOver (details); }
void LibraryComponent::AutomixQueueView::itemDragMove (const SourceDetails& details)  { dragOver (details); }

void LibraryComponent::AutomixQueueView::itemDragExit (const SourceDetails&)
{
    // Both marks are cleared, whichever kind of drag left.
    content->setDropIndex (-1);
    setFileDragOver (false);
}

void LibraryComponent::AutomixQueueView::itemDropped (const SourceDetails& details)
{
    content->setDropIndex (-1);
    setFileDragOver (false);
    repaint();

    const auto text = details.description.toString();
    int from = 0;
    // Not a queue row: the library adds whatever the description names.
    if (! DragDescription::toQueueRow (text, from))
    {
        library.addToQueueFromDescription (text);
        return;
    }

    // The row lands in the gap the mark showed: the gaps directly above and
    // below the dragged row leave the queue as it is.
    const int n = (int) library.automixQueue.size();
    int gap = gapAt (details.localPosition);
    // The dragged row leaves the queue first, so gaps below it shift up by one: with five rows,
    // row 1 dropped in gap 4 lands at index 3, and gaps 1 and 2 both give 1, its own place.
    if (gap > from)
        --gap;
    library.moveQueueItem (from, juce::jmin (gap, n - 1));
}

//==============================================================================
LibraryComponent::AutomixQueueView::ListContentComponent::ListContentComponent (LibraryComponent& owner)
    : library (owner)
{
}

void LibraryComponent::AutomixQueueView::ListContentComponent::rebuildRows()
{
    rows.clear();
    // A row is on air when automix runs, it is the current index and the on-air entry has not been
    // removed from the queue.
    const int current = library.automixCurrentIndex;
    const bool running = library.automixRunning;
    for (int i = 0; i < (int) library.automixQueue.size(); ++i)
    {
        const bool onAir = running && i == current && ! library.onAirEntryRemoved;
        // Current -1 (running, nothing played yet) makes row 0 next; otherwise the row after the
        // current one, and any other negative index marks none.
        const bool next = running && (current == -1 ? i == 0 : (current >= 0 && i == current + 1));
        auto row = std::make_unique<RowItem> (library, i, library.automixQueue[(size_t) i], onAir, next);
        addAndMakeVisible (*row);
        rows.push_back (std::move (row));
    }
    // Laid out at the current width; refresh() lays them out again after resizing.
    layoutRows();
}

void LibraryComponent::AutomixQueueView::ListContentComponent::layoutRows()
{
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, rowHeight * (int) i, getWidth(), rowHeight);
    repaint();
}

void LibraryComponent::AutomixQueueView::ListContentComponent::setDropIndex (int index)
{
    if (dropIndex != index)
    {
        dropIndex = index;
        repaint();
    }
}

void LibraryComponent::AutomixQueueView::ListContentComponent::paintOverChildren (juce::Graphics& g)
{
    // -1 means no mark; rows.size() is allowed, the gap after the last row.
    if (dropIndex < 0 || dropIndex > (int) rows.size())
        return;

    const float y = (float) (rowHeight * dropIndex);
    g.setColour (DjPalette::get (Role::libraryAccent));
    g.drawLine (4.0f, y, (float) getWidth() - 4.0f, y, 2.0f);
    // A dot at the line's left end.
    g.fillEllipse (2.0f, y - 3.0f, 6.0f, 6.0f);
}

//==============================================================================
LibraryComponent::AutomixQueueView::RowItem::RowItem (LibraryComponent& owner, int rowIndex, const TrackItem& queued,
                                                       bool onAir, bool nextUp)
    : index (rowIndex), track (queued), isOnAir (onAir), isNext (nextUp), library (owner)
{
    // Only the index is captured, not the row, since the row itself is deleted by the rebuild the
    // removal causes.
    deleteButton.onClick = [&owner, rowIndex] {
        // Removing rebuilds the rows, this one included: do it after the click.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<LibraryComponent> (&owner), rowIndex] {
            if (auto* lib = safe.getComponent())
                lib->removeFromQueue (rowIndex);
        });
    };
    addAndMakeVisible (deleteButton);
}

void LibraryComponent::AutomixQueueView::RowItem::resized()
{
    // At the right edge with a two-pixel margin, clear of the badge, which ends at w - 23.
    deleteButton.setBounds (getWidth() - 18, 8, 16, 18);
}

void LibraryComponent::AutomixQueueView::RowItem::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const auto box = juce::Rectangle<float> (2.0f, 1.0f, (float) w - 4.0f, 32.0f);

    // Stripes alternate by queue position.
    auto face = DjPalette::get ((index % 2) == 0 ? Role::queueRowEven : Role::queueRowOdd);
    if (isHovered)
        face = face.brighter (0.08f);
    g.setColour (face);
    g.fillRoundedRectangle (box, 4.0f);

    if (isOnAir)
    {
        const auto c = DjPalette::get (Role::queueHeader);
        g.setColour (c.withAlpha (0.18f));
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (c.withAlpha (0.6f));
        g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.2f);
    }
    else if (isNext)
    {
        const auto c = DjPalette::get (Role::libraryAccent);
        g.setColour (c.withAlpha (0.08f));
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (c.withAlpha (0.35f));
        g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
    }

    g.setFont (juce::Font (9.5f, juce::Font::bold));
    g.setColour (isOnAir ? DjPalette::get (Role::queueHeader) : DjPalette::get (Role::queueCaption));
    // Shown one-based.
    g.drawText (juce::String (index + 1), juce::Rectangle<int> (4, 1, 16, 32), juce::Justification::centred, false);

    // 34 pixels wide, from w - 57 to w - 23, just left of the delete button.
    const auto badge = juce::Rectangle<float> ((float) w - 57.0f, 7.0f, 34.0f, 20.0f);
    if (isOnAir)
    {
        g.setColour (DjPalette::get (Role::queueHeader).withAlpha (0.2f));
        g.fillRoundedRectangle (badge, 3.0f);
        g.setColour (DjPalette::get (Role::queueStartText));
        g.setFont (juce::Font (8.0f, juce::Font::bold));
        g.drawText ("ON AIR", badge, juce::Justification::centred, false);
    }
    else if (isNext)
    {
        g.setColour (DjPalette::get (Role::libraryAccent).withAlpha (0.12f));
        g.fillRoundedRectangle (badge, 3.0f);
        g.setColour (DjPalette::get (Role::libraryAccent));
        g.setFont (juce::Font (8.0f, juce::Font::bold));
        g.drawText ("NEXT", badge, juce::Justification::centred, false);
    }
    else
    {
        g.setColour (DjPalette::get (Role::libraryLocalTab).withAlpha (0.1f));
        g.fillRoundedRectangle (badge, 3.0f);
        g.setColour (DjPalette::get (Role::libraryAccent));
        g.setFont (juce::Font (9.0f, juce::Font::bold));
        // The tempo with no decimals.
        g.drawText (juce::String (track.bpm, 0), badge, juce::Justification::centred, false);
    }

    g.setFont (juce::Font (10.5f, juce::Font::bold));
    g.setColour (isOnAir ? DjPalette::get (Role::queueOnAirTitle) : DjPalette::get (Role::libraryText));
    // Text runs from x 26 up to w - 62, short of the badge, and is cut with an ellipsis when too
    // long.
    g.drawText (track.title, juce::Rectangle<int> (26, 2, w - 88, 14), juce::Justification::centredLeft, true);
    g.setFont (juce::Font (9.0f));
    g.setColour (DjPalette::get (Role::textSecondary));
    g.drawText (track.artist, juce::Rectangle<int> (26, 16, w - 88, 16), juce::Justification::centredLeft, true);
}

void LibraryComponent::AutomixQueueView::RowItem::mouseEnter (const juce::MouseEvent&) { isHovered = true; repaint(); }
void LibraryComponent::AutomixQueueView::RowItem::mouseExit (const juce::MouseEvent&)  { isHovered = false; repaint(); }

void LibraryComponent::AutomixQueueView::RowItem::mouseDown (const juce::MouseEvent&)
{
    isDragging = false;
}

void LibraryComponent::AutomixQueueView::RowItem::mouseDrag (const juce::MouseEvent& e)
{
    // A drag starts only after the pointer has moved more than 4 pixels, and only once per press.
    if (isDragging || e.getDistanceFromDragStart() <= 4)
        return;

    isDragging = true;
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        container->startDragging (DragDescription::fromQueueRow (index), this, juce::ScaledImage(), false);
}

void LibraryComponent::AutomixQueueView::RowItem::mouseUp (const juce::MouseEvent&)
{
    isDragging = false;
}

//==============================================================================
LibraryComponent::AutomixQueueView::DeleteButton::DeleteButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void LibraryComponent::AutomixQueueView::DeleteButton::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (2.0f);
    const auto hot = DjPalette::get (Role::queueDelete);
    if (isHovered)
    {
        g.setColour (hot.withAlpha (0.25f));
        g.fillEllipse (area);
    }
    const auto c = area.getCentre();
    g.setColour (isHovered ? hot : DjPalette::get (Role::queueDeleteIdle));
    g.drawLine (c.x - 3.2f, c.y - 3.2f, c.x + 3.2f, c.y + 3.2f, 1.4f);
    g.drawLine (c.x - 3.2f, c.y + 3.2f, c.x + 3.2f, c.y - 3.2f, 1.4f);
}

void LibraryComponent::AutomixQueueView::DeleteButton::mouseEnter (const juce::MouseEvent&) { isHovered = true; repaint(); }
void LibraryComponent::AutomixQueueView::DeleteButton::mouseExit (const juce::MouseEvent&)  { isHovered = false; repaint(); }

void LibraryComponent::AutomixQueueView::DeleteButton::mouseUp (const juce::MouseEvent& e)
{
    // Fires only when released over the button, so pressing and sliding off does nothing.
    if (onClick && getLocalBounds().contains (e.getPosition()))
        onClick();
}
