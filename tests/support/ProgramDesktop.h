#pragma once

#include "support/JackServer.h"
#include "support/WindowManagerDisplay.h"

#include <gtest/gtest.h>

// Xlib's own declaration of its connection type, without its macros.
typedef struct _XDisplay Display;

// A desktop of its own for a test that runs the built program there: a
// display of the given size (WindowManagerDisplay: with openbox, or bare), a
// JACK server for the program's sound, and a connection of the test's own
// to the display, closed when the object goes.
class ProgramDesktop
{
public:
    ProgramDesktop (int width, int height, bool withWindowManager = true);
    ~ProgramDesktop();

    // Success once the display and the JACK server run and the connection
    // is open. A bare server has not interned the window manager's atoms,
    // which the framework looks up only if they exist: without them its
    // windows say nothing of WM_DELETE_WINDOW (see WindowManagerAtoms.h).
    // The connection interns them and keeps them.
    ::testing::AssertionResult start();

    WindowManagerDisplay display;
    JackServer jack;
    Display* connection = nullptr;

private:
    ProgramDesktop (const ProgramDesktop&) = delete;
    ProgramDesktop& operator= (const ProgramDesktop&) = delete;
};
