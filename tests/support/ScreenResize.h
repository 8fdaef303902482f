#pragma once

// Include after every other header: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>

#include <string>

// Changes the resolution of a display's first output while programs run on
// it, as `xrandr --newmode/--addmode/--output ... --mode` and `xrandr --fb`
// do: a mode of the new size is made and added to the output, the output's
// CRTC is set to it and the screen takes its size, all under a server grab.
// Xvfb has RANDR with one output ("screen") whose framebuffer can shrink up to
// its starting size; its RANDR changes hold for as long as a client is
// connected (the last client's leaving resets the server). libXrandr is
// loaded when first needed. Returns false (with why in `error`) on failure.
namespace screenresize
{
    bool resize (Display* display, int width, int height, std::string& error);
}
