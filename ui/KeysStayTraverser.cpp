#include "ui/KeysStayTraverser.h"

#include <algorithm>

namespace
{
    // Some of the component can be seen: it has a size, and every parent up
    // to the window leaves part of it inside its own bounds.
    bool hasRoomOnScreen (juce::Component& c)
    {
        if (! c.isShowing())
            return false;
        auto area = c.getLocalBounds();
        for (auto* comp = &c; comp != nullptr && ! area.isEmpty(); comp = comp->getParentComponent())
        {
            area = area.getIntersection (comp->getLocalBounds());
            if (auto* parent = comp->getParentComponent())
                area = parent->getLocalArea (comp, area);
        }
        return ! area.isEmpty();
    }
}

juce::Component* KeysStayTraverser::getDefaultComponent (juce::Component*)
{
    return nullptr;
}

std::vector<juce::Component*> KeysStayTraverser::getAllComponents (juce::Component* parent)
{
    auto all = juce::KeyboardFocusTraverser::getAllComponents (parent);
    all.erase (std::remove_if (all.begin(), all.end(), [] (juce::Component* c) { return ! hasRoomOnScreen (*c); }),
               all.end());
    return all;
}

juce::Component* KeysStayTraverser::step (juce::Component* current, int direction)
{
    auto* container = current != nullptr ? current->findKeyboardFocusContainer() : nullptr;
    if (container == nullptr)
        return nullptr;
    const auto all = getAllComponents (container);
    const auto found = std::find (all.begin(), all.end(), current);
    if (found == all.end())
        return nullptr;
    const auto index = (int) std::distance (all.begin(), found) + direction;
    return juce::isPositiveAndBelow (index, (int) all.size()) ? all[(size_t) index] : nullptr;
}

juce::Component* KeysStayTraverser::getNextComponent (juce::Component* current)
{
    return step (current, 1);
}

juce::Component* KeysStayTraverser::getPreviousComponent (juce::Component* current)
{
    return step (current, -1);
}
