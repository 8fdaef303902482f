#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// What the window manager adds around our top-level windows and leaves of the
// screen for them. A reparenting window manager draws a frame (title bar and
// borders) around the window, which the framework learns only once the window
// is on the screen; a window placed before that takes the frame's top-left for
// its own and ends up shifted by the frame, or with its title bar above the
// screen once the frame is known. Desktop panels and docks keep a part of the
// screen (the work area), which the framework's displays do not subtract on X11.
// Message thread only.
class WindowManagerFrame
{
public:
    // The frame the window manager will draw around the framework's window of
    // the peer, asked before the window is mapped (_NET_REQUEST_FRAME_EXTENTS)
    // and waited for at most timeoutMs. In the framework's logical pixels.
    // Empty when no window manager runs, none answers in time, or the peer has
    // no title bar of the window manager's.
    static std::optional<juce::BorderSize<int>> ask (juce::ComponentPeer& peer, int timeoutMs);

    // Whether the server shows the peer's window: mapped, and with a
    // reparenting window manager inside its frame, which the window manager
    // maps only once it has read the window's hints and placed it.
    static bool isShown (juce::ComponentPeer& peer);

    // Sends the peer's window a ConfigureNotify of its own, as a window
    // manager does when it leaves a window where it stands: the framework
    // reads the window's bounds again and writes its size limits
    // (WM_NORMAL_HINTS) anew.
    static void sendConfigureNotify (juce::ComponentPeer& peer);

    // The part of the screen the window manager leaves to windows on the
    // current desktop (_NET_WORKAREA), in the framework's logical pixels.
    // Empty when no window manager announces one.
    static std::optional<juce::Rectangle<int>> workArea();
};
