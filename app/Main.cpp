/*
 * Starts the program by handing the application class to the framework.
 */
#include "app/DravikApplication.h"

// The framework's macro defines main, creates the application object and runs its message loop.
START_JUCE_APPLICATION (DravikApplication)
