#include "ui/KeysStayTraverser.h"

#include <algorithm>

namespace
{
    const juce::Identifier noStopProperty ("keysStayNoStop");

    // The viewport that scrolls this component (it is the viewport's viewed
    // component), or nullptr.
    juce::Viewport* viewportScrolling (juce::Component& c)
    {
        if (auto* holder = c.getParentComponent())
            if (auto* viewport = dynamic_cast<juce::Viewport*> (holder->getParentComponent()))
                if (viewport->getViewedComponent() == &c)
                    return viewport;
        return nullptr;
    }

    // Some of the component can be seen, or scrolled into view: it has a
    // size, and every parent up to the window leaves part of it inside its
    // own bounds; a page or list that scrolls counts with all it holds.
    bool hasRoomOnScreen (juce::Component& c)
    {
        if (! c.isShowing())
            return false;
        auto area = c.getLocalBounds();
        for (auto* comp = &c; comp != nullptr && ! area.isEmpty(); comp = comp->getParentComponent())
        {
            area = area.getIntersection (comp->getLocalBounds());
            if (area.isEmpty())
                return false;
            if (auto* viewport = viewportScrolling (*comp))
                return hasRoomOnScreen (*viewport);
            if (auto* parent = comp->getParentComponent())
                area = parent->getLocalArea (comp, area);
        }
        return ! area.isEmpty();
    }

    // The list the component is a part of a row of, with that row's component.
    struct ListRow
    {
        juce::ListBox* list = nullptr;
        juce::Component* row = nullptr;
        int number = -1;
    };

    ListRow listRowOf (juce::Component& c)
    {
        ListRow found;
        found.list = c.findParentComponentOfClass<juce::ListBox>();
        if (found.list == nullptr || found.list->getViewport() == nullptr)
            return {};
        auto* rows = found.list->getViewport()->getViewedComponent();
        for (auto* comp = &c; comp != nullptr && comp != found.list; comp = comp->getParentComponent())
        {
            if (comp->getParentComponent() == rows)
            {
                found.row = comp;
                found.number = found.list->getRowNumberOfComponent (comp);
                return found.number >= 0 ? found : ListRow {};
            }
        }
        return {};
    }
}

void KeysStayTraverser::markAsNoStop (juce::Component& c)
{
    c.getProperties().set (noStopProperty, true);
}

bool KeysStayTraverser::isNoStop (const juce::Component& c)
{
    return c.getProperties().contains (noStopProperty);
}

void KeysStayTraverser::scrollIntoView (juce::Component& c)
{
    for (auto* comp = c.getParentComponent(); comp != nullptr; comp = comp->getParentComponent())
    {
        auto* viewport = dynamic_cast<juce::Viewport*> (comp);
        auto* viewed = viewport != nullptr ? viewport->getViewedComponent() : nullptr;
        if (viewed == nullptr || ! viewed->isParentOf (&c))
            continue;

        const auto target = viewed->getLocalArea (&c, c.getLocalBounds());
        const auto view = viewport->getViewArea();
        auto position = view.getPosition();
        if (target.getRight() > view.getRight())
            position.x = target.getRight() - view.getWidth();
        if (target.getX() < position.x)
            position.x = target.getX();
        if (target.getBottom() > view.getBottom())
            position.y = target.getBottom() - view.getHeight();
        if (target.getY() < position.y)
            position.y = target.getY();
        if (position != view.getPosition())
            viewport->setViewPosition (position);
    }
}

juce::Component* KeysStayTraverser::getDefaultComponent (juce::Component*)
{
    return nullptr;
}

std::vector<juce::Component*> KeysStayTraverser::getAllComponents (juce::Component* parent)
{
    auto all = juce::KeyboardFocusTraverser::getAllComponents (parent);
    all.erase (std::remove_if (all.begin(), all.end(),
                               [] (juce::Component* c) { return isNoStop (*c) || ! hasRoomOnScreen (*c); }),
               all.end());
    return all;
}

juce::Component* KeysStayTraverser::step (juce::Component* current, int direction)
{
    auto* container = current != nullptr ? current->findKeyboardFocusContainer() : nullptr;
    if (container == nullptr)
        return nullptr;
    const auto all = getAllComponents (container);
    if (all.empty())
        return nullptr;

    // From the last stop on to the first (and back), and from a component
    // that is no stop (the window itself) to the first or the last.
    const auto found = std::find (all.begin(), all.end(), current);
    juce::Component* next = nullptr;
    if (found == all.end())
        next = direction > 0 ? all.front() : all.back();
    else
    {
        const auto count = (int) all.size();
        const auto index = ((int) std::distance (all.begin(), found) + direction + count) % count;
        next = all[(size_t) index];
        if (auto* inList = stepThroughList (*current, container, next, direction))
            next = inList;
    }

    scrollIntoView (*next);
    return next;
}

juce::Component* KeysStayTraverser::stepThroughList (juce::Component& current, juce::Component* container,
                                                     juce::Component* plainNext, int direction)
{
    // Within a row, or on to the neighbouring row the list holds: as it is.
    const auto from = listRowOf (current);
    if (from.list == nullptr || from.list->getModel() == nullptr)
        return nullptr;
    const auto to = listRowOf (*plainNext);
    if (to.list == from.list && (to.number == from.number || to.number == from.number + direction))
        return nullptr;

    // Leaving the list while it has rows further on: the next row is
    // scrolled in and Tab stops at its first control (its last, backwards).
    const int target = from.number + direction;
    if (! juce::isPositiveAndBelow (target, from.list->getModel()->getNumRows()))
        return nullptr;
    from.list->scrollToEnsureRowIsOnscreen (target);
    auto* row = from.list->getComponentForRowNumber (target);
    if (row == nullptr)
        return nullptr;
    const auto all = getAllComponents (container);
    juce::Component* chosen = nullptr;
    for (auto* c : all)
    {
        if (row->isParentOf (c))
        {
            chosen = c;
            if (direction > 0)
                break;
        }
    }
    return chosen;
}

juce::Component* KeysStayTraverser::getNextComponent (juce::Component* current)
{
    return step (current, 1);
}

juce::Component* KeysStayTraverser::getPreviousComponent (juce::Component* current)
{
    return step (current, -1);
}
