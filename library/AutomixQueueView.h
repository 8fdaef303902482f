#pragma once

#include "library/LibraryComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The automix queue's list: one row per queued track (its number, title,
// artist, a badge with ON AIR, NEXT or the tempo, and a delete cross), an
// insertion mark while a row is dragged, and the empty-queue picture. Rows
// are rebuilt on every refresh from the library's queue, current index and
// running flag. Tracks and files dropped on it join the queue; a dragged row
// lands in the gap the mark shows. Message thread only.
class LibraryComponent::AutomixQueueView : public juce::Component,
                                           public juce::DragAndDropTarget
{
public:
    // An empty queue at least this high shows its circle above the title
    // and the hint; a lower one shows the title and the hint alone.
    static constexpr int emptyHintFullHeight = 102;
    explicit AutomixQueueView (LibraryComponent& owner);
    ~AutomixQueueView() override;

    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    class DeleteButton;
    class RowItem;
    class ListContentComponent;

    struct TestAccess;

private:
    void dragOver (const SourceDetails&);
    // The gap (0 = above the first row, N = below the last) at a point of this view.
    int gapAt (juce::Point<int> positionInView) const;
    void setFileDragOver (bool over);

    LibraryComponent& library;
    juce::Viewport viewport;
    std::unique_ptr<ListContentComponent> content;
    bool isFileDragOver = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomixQueueView)
};

// The cross that removes a row from the queue.
class LibraryComponent::AutomixQueueView::DeleteButton : public juce::Component
{
public:
    DeleteButton();
    std::function<void()> onClick;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isHovered = false;
};

// One queued track; dragging it by more than 4 px starts a reorder drag.
class LibraryComponent::AutomixQueueView::RowItem : public juce::Component
{
public:
    RowItem (LibraryComponent& library, int index, const TrackItem& track, bool isOnAir, bool isNext);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    const int index;
    const TrackItem track;
    const bool isOnAir, isNext;
    bool isHovered = false;
    bool isDragging = false;
    DeleteButton deleteButton;

private:
    LibraryComponent& library;
};

// The viewport's content: the rows and the insertion mark over them.
class LibraryComponent::AutomixQueueView::ListContentComponent : public juce::Component
{
public:
    explicit ListContentComponent (LibraryComponent& library);

    void rebuildRows();
    void layoutRows();
    void paintOverChildren (juce::Graphics&) override;
    void setDropIndex (int index);

    std::vector<std::unique_ptr<RowItem>> rows;
    int dropIndex = -1;

private:
    LibraryComponent& library;
};
