#pragma once

#include "preferences/SettingsPage.h"

// A tab built as a component of its own (it lays itself out for its width
// and relabels itself on language changes), shown as a page: it fills the
// page's width, is as tall as it says it needs, and hears when it is shown.
class HostedPage : public SettingsPage
{
public:
    HostedPage (std::unique_ptr<juce::Component> tab, std::function<int()> contentHeight,
                std::function<void()> shown = {});

    void layoutFor (int width) override;
    void refresh() override;
    int neededHeight() const override;

    juce::Component& getTab() const noexcept { return *tab; }

private:
    std::unique_ptr<juce::Component> tab;
    std::function<int()> contentHeight;
    std::function<void()> shown;
};
