#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The framework's list of displays, kept usable, and the desktop's scale.
//
// The framework reads its displays once and never again on X11 (a change of
// resolution goes unnoticed), can find none that it calls the primary one
// while the screens are still being set up (its own centring then reads a
// null display), and takes no scale from the X resources' Xft.dpi, the
// setting through which desktops (and xrdb) give the scale of their text and
// windows. Message thread only.
class DesktopDisplays
{
public:
    // Reads the displays again, as after a change of the screen, and makes
    // sure there is a primary one.
    static void refresh();

    // Makes sure the list has a primary display: the first one when none is
    // marked, or, with none at all, the X screen's whole area.
    static void ensurePrimary();

    // Xft.dpi of the X resource database (RESOURCE_MANAGER of the screen's
    // root window), when set to a usable value.
    static std::optional<double> resourceDpi();
    // The same, from the text of a resource database.
    static std::optional<double> dpiFromResources (const juce::String& resources);

    // The whole scale the windows should have: the larger of the display's
    // own (the framework's, from the window system's scale settings) and
    // Xft.dpi / 96, but not so large that a window of the minimum size
    // (plus a margin) no longer fits the area, given in the server's pixels;
    // never below the display's own.
    static double wantedScale (double displayScale, std::optional<double> dpi,
                               juce::Rectangle<int> physicalArea, int minimumWidth, int minimumHeight);

    // Sets the framework's global scale so that the windows have the
    // desktop's scale (wantedScale for the primary display and its work
    // area). Returns whether it changed.
    static bool followDesktopScale (int minimumWidth, int minimumHeight);
};
