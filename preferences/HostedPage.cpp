/*
 * Hosts a tab component as a page, sizing it to the page's width and forwarding refresh to the
 * shown callback.
 */
#include "preferences/HostedPage.h"

HostedPage::HostedPage (std::unique_ptr<juce::Component> t, std::function<int()> height, std::function<void()> onShown)
    : tab (std::move (t)), contentHeight (std::move (height)), shown (std::move (onShown))
{
    addAndMakeVisible (*tab);
}

void HostedPage::layoutFor (int width)
{
    tab->setBounds (0, 0, width, juce::jmax (neededHeight(), getHeight()));
}

void HostedPage::refresh()
{
    if (shown)
        shown();
}

int HostedPage::neededHeight() const
{
    // With no height function, or one that reports under 20, the page still claims 20 pixels.
    return juce::jmax (20, contentHeight ? contentHeight() : 20);
}
