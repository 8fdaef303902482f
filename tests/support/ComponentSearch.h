#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Components of the program's windows found the way a test needs them: by
// their type, among the top-level windows the desktop shows or below a
// parent.

// The first showing top-level component of that type on the desktop, or null.
template <typename Type>
Type* findOnDesktop()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = dynamic_cast<Type*> (desktop.getComponent (i)))
            if (c->isShowing())
                return c;
    return nullptr;
}

// The first component of that type below the parent (depth first) that the
// predicate, if any, accepts; or null.
template <typename Type>
Type* findChild (juce::Component& parent, const std::function<bool (Type&)>& wanted = {})
{
    for (auto* child : parent.getChildren())
    {
        if (auto* c = dynamic_cast<Type*> (child))
            if (! wanted || wanted (*c))
                return c;
        if (auto* deeper = findChild<Type> (*child, wanted))
            return deeper;
    }
    return nullptr;
}
