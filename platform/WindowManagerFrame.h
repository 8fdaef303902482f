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

    // The frame around the peer's window: the one the framework has read,
    // else the one the window manager answers (ask, waiting at most
    // timeoutMs); no borders when neither gives one.
    static juce::BorderSize<int> frameOf (juce::ComponentPeer& peer, int timeoutMs);

    // The framework places its window by the frame once it has read it
    // after a move of its own: when the frame has borders and the framework
    // has not read one yet, moves the window on the desktop by a pixel, so
    // that the placement that follows counts the frame.
    static void moveOnceForFrame (juce::Component& window, juce::BorderSize<int> frame);

    // Whether the server shows the peer's window: mapped, and with a
    // reparenting window manager inside its frame, which the window manager
    // maps only once it has read the window's hints and placed it.
    static bool isShown (juce::ComponentPeer& peer);

    // The part of the screen the window manager leaves to windows on the
    // current desktop (_NET_WORKAREA), in the framework's logical pixels.
    // Empty when no window manager announces one.
    static std::optional<juce::Rectangle<int>> workArea();

    // The part of the screen a window may take near a point: the user area
    // of the display there, less what desktop panels keep (the work area).
    // Empty when the framework knows no display.
    static juce::Rectangle<int> usableAreaNear (juce::Point<int> point);

    // Bounds (inside the frame) for a window that had `bounds`, so that the
    // framed window lies in area: as large as before where it fits, shrunk
    // where it does not but never below the minimum, moved as little as it
    // takes. A framed minimum larger than the area keeps its top-left corner
    // (title bar) in the area.
    static juce::Rectangle<int> fitInside (juce::Rectangle<int> bounds, juce::BorderSize<int> frame,
                                           juce::Rectangle<int> area, int minimumWidth, int minimumHeight);

    // Moves and sizes a top-level window that is on the desktop so that its
    // framed bounds lie inside the usable area around it (fitInside). The
    // frame is asked for when the framework does not know it yet. Returns
    // whether the window was moved. Windows in the window manager's full
    // screen or maximised are left to it.
    static bool keepInside (juce::Component& window, int minimumWidth, int minimumHeight);

    // The smallest size of the window inside its frame, for the window
    // manager (WM_NORMAL_HINTS): the framework's own hints take the frame off
    // that size, once too often, and know nothing of the desktop scale. The
    // other hints the framework wrote (its position and size) are kept; no
    // maximum size is given.
    static void setMinimumSize (juce::ComponentPeer& peer, int minimumWidth, int minimumHeight);

    // The window manager's full screen (_NET_WM_STATE_FULLSCREEN): the
    // window covers its screen without the title bar. Whether the window is
    // in it, and asks for it or for its end. setFullScreen returns false when
    // no window manager offers it.
    static bool isFullScreen (juce::ComponentPeer& peer);
    static bool isMaximised (juce::ComponentPeer& peer);
    static bool setFullScreen (juce::ComponentPeer& peer, bool fullScreen);
};
