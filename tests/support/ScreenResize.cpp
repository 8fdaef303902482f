/*
 * Resizes a display's screen through RANDR, looking up libXrandr's functions at run time instead
 * of linking them. xrandr() opens the library and finds the eight functions once, then keeps them.
 * resize builds a mode of the asked size and adds it to the first output. Under a server grab it
 * points the first CRTC at that mode and sets the screen size, then reads the root window's size
 * back to check.
 */
#include "support/ScreenResize.h"

#include <X11/extensions/Xrandr.h>

#include <dlfcn.h>

#include <type_traits>

namespace
{
    // Each pointer is typed from the library's own declaration, so the header fixes its signature.
    // loaded is true only when every lookup succeeded.
    struct Xrandr
    {
        decltype (&XRRGetScreenResources) getScreenResources = nullptr;
        decltype (&XRRFreeScreenResources) freeScreenResources = nullptr;
        decltype (&XRRAllocModeInfo) allocModeInfo = nullptr;
        decltype (&XRRFreeModeInfo) freeModeInfo = nullptr;
        decltype (&XRRCreateMode) createMode = nullptr;
        decltype (&XRRAddOutputMode) addOutputMode = nullptr;
        decltype (&XRRSetCrtcConfig) setCrtcConfig = nullptr;
        decltype (&XRRSetScreenSize) setScreenSize = nullptr;
        bool loaded = false;
    };

    const Xrandr& xrandr()
    {
        // A function-local static, so the library is opened and searched once, on the first call.
        static const Xrandr x = []
        {
            Xrandr r;
            void* library = dlopen ("libXrandr.so.2", RTLD_NOW | RTLD_GLOBAL);
            if (library == nullptr)
                return r;
            // Casts dlsym's void* to the pointer's own type. The && chain stops at the first
            // missing symbol and leaves loaded false.
            const auto load = [library] (auto& f, const char* name) { f = reinterpret_cast<std::remove_reference_t<decltype (f)>> (dlsym (library, name)); return f != nullptr; };
            r.loaded = load (r.getScreenResources, "XRRGetScreenResources") && load (r.freeScreenResources, "XRRFreeScreenResources")
                    && load (r.allocModeInfo, "XRRAllocModeInfo") && load (r.freeModeInfo, "XRRFreeModeInfo")
                    && load (r.createMode, "XRRCreateMode") && load (r.addOutputMode, "XRRAddOutputMode")
                    && load (r.setCrtcConfig, "XRRSetCrtcConfig") && load (r.setScreenSize, "XRRSetScreenSize");
            return r;
        }();
        return x;
    }
}

bool screenresize::resize (Display* display, int width, int height, std::string& error)
{
    const auto& x = xrandr();
    if (! x.loaded)
    {
        error = "libXrandr.so.2 could not be loaded";
        return false;
    }
    const auto root = DefaultRootWindow (display);
    auto* resources = x.getScreenResources (display, root);
    // Needs at least one output and one CRTC, because only index 0 of each is used.
    if (resources == nullptr || resources->noutput < 1 || resources->ncrtc < 1)
    {
        error = "the display has no RANDR output";
        if (resources != nullptr)
            x.freeScreenResources (resources);
        return false;
    }

    // For example, 800 by 600 gives the mode name "800x600_test".
    const std::string name = std::to_string (width) + "x" + std::to_string (height) + "_test";
    auto* mode = x.allocModeInfo (name.c_str(), (int) name.size());
    mode->width = (unsigned) width;
    mode->height = (unsigned) height;
    // Totals equal to the visible size mean no blanking, so a dot clock of width × height × 60
    // gives a 60 Hz refresh. For example, 800 × 600 × 60 = 28,800,000.
    mode->hTotal = (unsigned) width;
    mode->vTotal = (unsigned) height;
    mode->dotClock = (unsigned long) width * (unsigned long) height * 60ul;
    const auto id = x.createMode (display, root, mode);
    x.freeModeInfo (mode);
    x.addOutputMode (display, resources->outputs[0], id);
    // Syncs so that the new mode exists on the server before the CRTC refers to it.
    XSync (display, False);

    // The grab keeps other clients from seeing the CRTC changed while the screen size is not yet.
    XGrabServer (display);
    const auto status = x.setCrtcConfig (display, resources, resources->crtcs[0], CurrentTime, 0, 0, id, RR_Rotate_0,
                                         resources->outputs, 1);
    // Millimetres at 96 dpi.
    x.setScreenSize (display, root, width, height, (int) (width * 25.4 / 96.0), (int) (height * 25.4 / 96.0));
    XUngrabServer (display);
    XSync (display, False);
    x.freeScreenResources (resources);

    XWindowAttributes attributes {};
    XGetWindowAttributes (display, root, &attributes);
    // Success needs both the CRTC status and the root window's new size. A setScreenSize that did
    // not take effect shows up only as a wrong size here.
    if (status != RRSetConfigSuccess || attributes.width != width || attributes.height != height)
    {
        error = "the screen is " + std::to_string (attributes.width) + "x" + std::to_string (attributes.height)
                + " after the change (CRTC status " + std::to_string (status) + ")";
        return false;
    }
    return true;
}
