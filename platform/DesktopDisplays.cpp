/*
 * Keeps the framework's display list usable and sets the desktop scale from Xft.dpi, through an X
 * connection of its own that is opened on first use and kept. refresh rereads the list and makes
 * sure one display is marked primary. When there is no window manager work area, it takes a single
 * display's size from the server. followDesktopScale feeds the primary display's scale, the
 * resource Xft.dpi and the usable area through wantedScale, then sets the framework's global scale
 * factor.
 */
#include "platform/DesktopDisplays.h"
#include "platform/WindowManagerFrame.h"

#include <cmath>

// Xlib last: it defines None, Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
    // A connection of our own, opened once and kept.
    ::Display* connection()
    {
        // Opened on the first call only. It is null when no X server can be reached, which every
        // caller checks.
        static ::Display* display = XOpenDisplay (nullptr);
        return display;
    }

    juce::Displays& displays()
    {
        // The framework's list is its own but open to change.
        return const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
    }

    constexpr double referenceDpi = 96.0;
    // Pixels added to each minimum dimension before checking that a window of that size fits.
    constexpr int margin = 16;
}

void DesktopDisplays::refresh()
{
    displays().refresh();
    ensurePrimary();

    // Without a window manager the framework takes the screen's size from
    // its connection's record of the screen, which a change of resolution
    // does not update (it reads no RANDR notices): the server's own size.
    auto& list = displays().displays;
    auto* x = connection();
    // Several displays, no connection, or a work area (a window manager is running) leave the
    // refreshed list as it is.
    if (list.size() != 1 || x == nullptr || WindowManagerFrame::workArea())
        return;
    ::Window root = 0;
    int rootX = 0, rootY = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry (x, DefaultRootWindow (x), &root, &rootX, &rootY, &width, &height, &border, &depth) == 0)
        return;
    auto& d = list.getReference (0);
    const auto scale = d.scale > 0.0 ? d.scale : 1.0;
    // Turns the server's pixels into logical units: a 3840x2160 root at scale 2 gives 1920x1080.
    const auto area = (juce::Rectangle<double> (0, 0, (double) width, (double) height) / scale).toNearestInt();
    if (d.totalArea == area)
        return;
    d.totalArea = area;
    d.userArea = area;
    d.topLeftPhysical = {};
    // Counting down visits each peer index once, and every open window hears of the new size.
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->handleScreenSizeChange();
}

void DesktopDisplays::ensurePrimary()
{
    auto& list = displays().displays;
    // A display already marked primary leaves the list untouched.
    for (const auto& d : list)
        if (d.isMain)
            return;
    if (! list.isEmpty())
    {
        list.getReference (0).isMain = true;
        return;
    }

    // No display at all: the X screen, at the global scale.
    int width = 1920, height = 1080;
    if (auto* x = connection())
    {
        width = DisplayWidth (x, DefaultScreen (x));
        height = DisplayHeight (x, DefaultScreen (x));
    }
    // The global scale, floored at 0.1, turns the physical screen into logical units: 1920 wide at
    // 1.5 gives 1280.
    const double scale = juce::jmax (0.1, (double) juce::Desktop::getInstance().getGlobalScaleFactor());
    juce::Displays::Display d;
    d.isMain = true;
    d.scale = scale;
    d.dpi = referenceDpi;
    d.topLeftPhysical = {};
    d.totalArea = (juce::Rectangle<double> (0, 0, width, height) / scale).toNearestInt();
    d.userArea = d.totalArea;
    list.add (d);
}

std::optional<double> DesktopDisplays::dpiFromResources (const juce::String& resources)
{
    // Returns the first line whose key is exactly Xft.dpi, followed by a colon and a number in
    // range. "Xft.dpi:\t144" gives 144, while "Xft.dpiX: 1" fails the colon check.
    for (auto line : juce::StringArray::fromLines (resources))
    {
        line = line.trim();
        if (! line.startsWith ("Xft.dpi"))
            continue;
        auto rest = line.substring (7).trimStart();
        if (! rest.startsWithChar (':'))
            continue;
        rest = rest.substring (1).trim();
        // Only digits and dots pass, so signs, exponents and trailing text are rejected: "96.5"
        // passes, "96 dpi" does not.
        if (rest.isEmpty() || ! rest.containsOnly ("0123456789."))
            continue;
        const double dpi = rest.getDoubleValue();
        // A value far out of what screens have is no setting.
        if (dpi >= 24.0 && dpi <= 960.0)
            return dpi;
    }
    return std::nullopt;
}

std::optional<double> DesktopDisplays::resourceDpi()
{
    auto* x = connection();
    if (x == nullptr)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<double> dpi;
    // Reads up to 1 << 16 32-bit units of screen 0's root property without deleting it, and
    // accepts only 8-bit STRING data.
    if (XGetWindowProperty (x, RootWindow (x, 0), XA_RESOURCE_MANAGER, 0, 1 << 16, False, XA_STRING,
                            &type, &format, &items, &after, &data) == Success
        && data != nullptr && type == XA_STRING && format == 8)
        dpi = dpiFromResources (juce::String::fromUTF8 ((const char*) data, (int) items));
    // Freed on every path, including when the type or format did not match.
    if (data != nullptr)
        XFree (data);
    return dpi;
}

// Example: display scale 1, dpi 192, a 1920x1080 area and a 1200x800 minimum. The dpi gives 2.0,
// and the fit gives min(1920/1216, 1080/816) = 1.3235, so the scale is 1.3235. Floored to eighths
// that is 1.25; the 0.001 keeps an exact eighth from dropping a step through rounding.
double DesktopDisplays::wantedScale (double displayScale, std::optional<double> dpi,
                                     juce::Rectangle<int> physicalArea, int minimumWidth, int minimumHeight)
{
    // A zero or negative display scale counts as 1.
    displayScale = displayScale > 0.0 ? displayScale : 1.0;
    if (! dpi)
        return displayScale;
    double scale = juce::jmax (displayScale, *dpi / referenceDpi);
    if (! physicalArea.isEmpty() && minimumWidth > 0 && minimumHeight > 0)
    {
        const double fits = juce::jmin ((double) physicalArea.getWidth() / (minimumWidth + margin),
                                        (double) physicalArea.getHeight() / (minimumHeight + margin));
        // The fit never pulls the scale below the display's own, even when the minimum size does
        // not fit at that scale.
        scale = juce::jmin (scale, juce::jmax (displayScale, fits));
    }
    // In steps of an eighth, as desktops offer them.
    return juce::jmax (displayScale, std::floor (scale * 8.0 + 0.001) / 8.0);
}

bool DesktopDisplays::followDesktopScale (int minimumWidth, int minimumHeight)
{
    auto& desktop = juce::Desktop::getInstance();
    const auto* primary = desktop.getDisplays().getPrimaryDisplay();
    if (primary == nullptr)
        return false;
    // Floored at 0.01 so that the division below is never by zero.
    const double global = juce::jmax (0.01, (double) desktop.getGlobalScaleFactor());
    // The display's own scale, without ours.
    const double own = primary->scale / global;
    // The user area, narrowed to the window manager's work area where the two overlap.
    auto area = primary->userArea;
    if (auto work = WindowManagerFrame::workArea())
        if (auto inside = area.getIntersection (*work); ! inside.isEmpty())
            area = inside;
    // Converts from logical units to the server's pixels, which wantedScale expects.
    const auto physical = (area.toDouble() * primary->scale).toNearestInt();
    const double wanted = wantedScale (own, resourceDpi(), physical, minimumWidth, minimumHeight);
    // The global factor that, times the display's own scale, gives the wanted scale: own 1.0 and
    // wanted 1.25 give 1.25.
    const auto newGlobal = (float) (wanted / own);
    // A difference under 0.001 counts as no change, so repeated calls leave an equal scale alone.
    if (std::abs (newGlobal - (float) global) < 0.001f)
        return false;
    desktop.setGlobalScaleFactor (newGlobal);
    // The primary mark is checked again after the scale change, as refresh does after reading the
    // list.
    ensurePrimary();
    return true;
}
