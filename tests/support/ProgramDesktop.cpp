/*
 * Brings up a test desktop. The constructor only builds the display object at the given size.
 * start() checks that the display and the JACK server run, then opens the test's own X connection
 * and interns the window manager's atoms on it. The destructor closes that connection only when
 * start() opened it.
 */
#include "support/ProgramDesktop.h"

// Last: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>

ProgramDesktop::ProgramDesktop (int width, int height, bool withWindowManager)
    : display (width, height, -1, withWindowManager)
{
}

ProgramDesktop::~ProgramDesktop()
{
    if (connection != nullptr)
        XCloseDisplay (connection);
}

::testing::AssertionResult ProgramDesktop::start()
{
    if (! display.isRunning())
        return ::testing::AssertionFailure() << "Xvfb (with openbox) did not start";
    if (! jack.isRunning())
        return ::testing::AssertionFailure() << "the JACK server did not start";
    connection = XOpenDisplay (display.name().c_str());
    if (connection == nullptr)
        return ::testing::AssertionFailure() << "no connection to " << display.name();
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE" })
        XInternAtom (connection, name, False);
    XSync (connection, False);
    return ::testing::AssertionSuccess();
}
