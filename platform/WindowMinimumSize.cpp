/*
 * Listens to one top-level window and writes the window manager's minimum size again after each
 * move, resize, visibility or hierarchy change, until the window or this object goes.
 */
#include "platform/WindowMinimumSize.h"
#include "platform/WindowManagerFrame.h"

WindowMinimumSize::WindowMinimumSize (juce::Component& w, int minW, int minH)
    : window (&w), minimumWidth (minW), minimumHeight (minH)
{
    window->addComponentListener (this);
    apply();
}

WindowMinimumSize::~WindowMinimumSize()
{
    if (window != nullptr)
        window->removeComponentListener (this);
}

void WindowMinimumSize::componentBeingDeleted (juce::Component&)
{
    window->removeComponentListener (this);
    window = nullptr;
}

void WindowMinimumSize::apply()
{
    if (window == nullptr || ! window->isOnDesktop())
        return;
    if (auto* peer = window->getPeer())
    {
        // Without a constrainer the framework hands the native window no limits of its own.
        peer->setConstrainer (nullptr);
        WindowManagerFrame::setMinimumSize (*peer, minimumWidth, minimumHeight);
    }
}
