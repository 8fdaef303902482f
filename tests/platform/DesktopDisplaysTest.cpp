#include "platform/DesktopDisplays.h"
#include "platform/WindowManagerFrame.h"

#include <gtest/gtest.h>

// Xft.dpi as desktops and xrdb write it into the resource database.
TEST (DesktopDisplays, ReadsXftDpiFromTheResources)
{
    struct Case { const char* resources; std::optional<double> dpi; };
    const Case cases[] = {
        { "Xft.dpi:\t192\n", 192.0 },
        { "Xft.antialias:\t1\nXft.dpi:\t120\nXft.hinting:\t1\n", 120.0 },
        { "Xft.dpi: 144.5", 144.5 },
        { "  Xft.dpi :\t96\n", 96.0 },
        { "Xcursor.size:\t24\n", std::nullopt },
        { "Xft.dpiScale:\t2\n", std::nullopt },
        { "Xft.dpi:\tlarge\n", std::nullopt },
        { "Xft.dpi:\t0\n", std::nullopt },
        { "Xft.dpi:\t100000\n", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DesktopDisplays::dpiFromResources (c.resources), c.dpi) << c.resources;
}

// The scale the windows take: Xft.dpi / 96 when it is larger than the
// display's own, in eighths, never so large that the window's minimum (with a
// margin) leaves the screen, never below the display's own.
TEST (DesktopDisplays, TheWantedScaleFollowsXftDpiWithinTheScreen)
{
    struct Case { double own; std::optional<double> dpi; juce::Rectangle<int> area; double expected; };
    const juce::Rectangle<int> uhd (0, 0, 3840, 2160), fullHd (0, 0, 1920, 1080);
    const Case cases[] = {
        { 1.0, std::nullopt, uhd, 1.0 },
        { 1.0, 96.0, uhd, 1.0 },
        { 1.0, 192.0, uhd, 2.0 },
        { 1.0, 120.0, uhd, 1.25 },
        { 1.0, 144.0, uhd, 1.5 },
        // The display's own scale already says 2 (the window system's setting).
        { 2.0, 192.0, uhd, 2.0 },
        { 2.0, 96.0, uhd, 2.0 },
        // A minimum of 1228x648 at 2 would not fit 1920x1080: as large as fits.
        { 1.0, 192.0, fullHd, 1.5 },
        // A screen smaller than the minimum: no larger than the display's own.
        { 1.0, 192.0, juce::Rectangle<int> (0, 0, 1024, 600), 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (DesktopDisplays::wantedScale (c.own, c.dpi, c.area, 1228, 648), c.expected)
            << c.own << " " << (c.dpi ? *c.dpi : 0.0) << " " << c.area.toString();
}

// A window kept inside an area with its frame counted once: moved as little
// as it takes, shrunk where it must, never below its minimum, its title bar
// in the area when even the minimum is larger.
TEST (WindowManagerFrame, FitsTheFramedWindowInsideTheArea)
{
    struct Case { const char* name; juce::Rectangle<int> bounds; juce::BorderSize<int> frame; juce::Rectangle<int> area; juce::Rectangle<int> expected; };
    const juce::BorderSize<int> openbox (20, 1, 5, 1);
    const Case cases[] = {
        { "inside already", { 280, 117, 1360, 860 }, openbox, { 0, 0, 1920, 1080 }, { 280, 117, 1360, 860 } },
        { "shrunk screen", { 280, 117, 1360, 860 }, openbox, { 0, 0, 1280, 720 }, { 1, 20, 1278, 695 } },
        { "past the right edge", { 900, 100, 1228, 648 }, openbox, { 0, 0, 1920, 1080 }, { 691, 100, 1228, 648 } },
        { "above a top panel", { 100, 10, 800, 600 }, openbox, { 0, 30, 1920, 1050 }, { 100, 50, 800, 600 } },
        { "Preferences on 1024x600", { 12, 20, 748, 574 }, openbox, { 0, 0, 1024, 600 }, { 12, 20, 748, 574 } },
        { "Preferences too tall", { 13, 40, 748, 574 }, openbox, { 0, 0, 1024, 600 }, { 13, 21, 748, 574 } },
        { "minimum larger than the area", { 300, 200, 1360, 860 }, openbox, { 0, 0, 1024, 600 }, { 1, 20, 1228, 648 } },
        { "no frame", { 280, 110, 1360, 860 }, {}, { 0, 0, 1280, 720 }, { 0, 0, 1280, 720 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (WindowManagerFrame::fitInside (c.bounds, c.frame, c.area, 1228 > c.bounds.getWidth() ? 720 : 1228,
                                                  1228 > c.bounds.getWidth() ? 490 : 648),
                   c.expected) << c.name;
}
