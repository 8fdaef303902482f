#pragma once

#include <functional>

// Watches the desktop for what the framework does not follow on X11, through
// a connection of its own whose events the message loop reads as they come
// (nothing runs while nothing changes):
// - the screen: a new size of the screen (a resolution changed with xrandr,
//   a monitor plugged in or out), a new work area (a panel that came, went or
//   moved) or new X resources (Xft.dpi); each change calls onScreenChanged;
// - the titles of our windows: every top-level window of this process gets
//   its title as _NET_WM_NAME (UTF-8) beside the WM_NAME the framework
//   writes, and again whenever that changes, so that task bars, pagers and
//   wmctrl read it as desktops expect.
// Message thread only; start once the framework has opened its display.
class DesktopWatch
{
public:
    static void start (std::function<void()> onScreenChanged);
    static void stop();
};
