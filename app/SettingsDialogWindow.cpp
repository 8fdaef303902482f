#include "app/SettingsDialogWindow.h"
#include "platform/WindowManagerFrame.h"

namespace
{
    // How long the window waits for the window manager to tell the frame.
    constexpr int frameAnswerWaitMs = 500;
}

SettingsDialogWindow::SettingsDialogWindow (const juce::String& title, juce::Colour background, juce::Component* content,
                                            juce::Component* centreAround, int minimumWidth, int minimumHeight)
    : juce::DialogWindow (title, background, true, false)
{
    // The size the framework's own dialogs take: the content with the
    // framework's drawn title bar and border, which the native title bar
    // then leaves to the content (as it was before the window was ours).
    setContentOwned (content, true);
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    setResizeLimits (minimumWidth, minimumHeight, 0x3fffffff, 0x3fffffff);
    minimumSize = std::make_unique<WindowMinimumSize> (*this, minimumWidth, minimumHeight);

    const auto around = centreAround != nullptr && centreAround->isShowing() ? centreAround->getScreenBounds()
                                                                             : juce::Rectangle<int>();
    const auto area = WindowManagerFrame::usableAreaNear (around.isEmpty() ? juce::Point<int>() : around.getCentre());
    const int w = getWidth(), h = getHeight();
    // A first place without the frame; on the desktop, hidden, the window
    // manager is asked for the frame it will draw.
    setBounds (placeAround (around, w, h, {}, area, minimumWidth, minimumHeight));
    addToDesktop();

    juce::BorderSize<int> frame;
    auto* peer = getPeer();
    if (peer != nullptr)
    {
        frame = WindowManagerFrame::frameOf (*peer, frameAnswerWaitMs);
        WindowManagerFrame::moveOnceForFrame (*this, frame);
    }
    setBounds (placeAround (around, w, h, frame, area, minimumWidth, minimumHeight));

    // The framework moves its window to the bounds it has when it first
    // paints it: now, while they are the placed ones, not after the map.
    if (peer != nullptr)
    {
        peer->repaint ({ 0, 0, 1, 1 });
        peer->performAnyPendingRepaintsNow();
    }
}

void SettingsDialogWindow::show()
{
    enterModalState (true, nullptr, true);
}

juce::Rectangle<int> SettingsDialogWindow::placeAround (juce::Rectangle<int> around, int width, int height,
                                                        juce::BorderSize<int> frame, juce::Rectangle<int> area,
                                                        int minimumWidth, int minimumHeight)
{
    const auto centre = ! around.isEmpty() ? around.getCentre() : area.getCentre();
    // The framed window centred there, then into the area.
    const juce::Rectangle<int> outer (centre.x - (width + frame.getLeftAndRight()) / 2,
                                      centre.y - (height + frame.getTopAndBottom()) / 2,
                                      width + frame.getLeftAndRight(), height + frame.getTopAndBottom());
    const juce::Rectangle<int> inside (outer.getX() + frame.getLeft(), outer.getY() + frame.getTop(), width, height);
    return WindowManagerFrame::fitInside (inside, frame, area, minimumWidth, minimumHeight);
}
