// A dialog of ours that closes takes the display's keys for the main window
// only when they were ours: where the keys follow the pointer, or were set to
// go nowhere, another program's window under the pointer keeps them. The
// other program is a plain window of another connection to the display.
#include "app/EnglishMainWindow.h"
#include "app/MainComponent.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

// Xlib last: it defines None, Bool and Status as macros.
#include <X11/Xlib.h>

namespace
{
    // Another client's window, 300x200 at a point of the screen, that counts
    // the keys it is sent.
    struct OtherProgram
    {
        Display* display = XOpenDisplay (nullptr);
        ::Window window = 0;

        OtherProgram (int x, int y)
        {
            if (display == nullptr)
                return;
            XSetWindowAttributes attributes {};
            attributes.override_redirect = False;
            attributes.event_mask = KeyPressMask | StructureNotifyMask;
            window = XCreateWindow (display, DefaultRootWindow (display), x, y, 300, 200, 0, CopyFromParent, InputOutput,
                                    CopyFromParent, CWEventMask, &attributes);
            XStoreName (display, window, "another program");
            XMapRaised (display, window);
            XSync (display, False);
        }

        ~OtherProgram()
        {
            if (display == nullptr)
                return;
            // The display's focus as a fresh server has it, for the tests after this one.
            XSetInputFocus (display, PointerRoot, RevertToPointerRoot, CurrentTime);
            XCloseDisplay (display);
        }

        int keysReceived()
        {
            int keys = 0;
            XSync (display, False);
            while (XPending (display) > 0)
            {
                XEvent event {};
                XNextEvent (display, &event);
                keys += event.type == KeyPress ? 1 : 0;
            }
            return keys;
        }

        ::Window focus()
        {
            ::Window focused = 0;
            int revertTo = 0;
            XGetInputFocus (display, &focused, &revertTo);
            return focused;
        }
    };

    bool isOurs (::Window w, juce::Component& main)
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* peer = juce::Desktop::getInstance().getComponent (i)->getPeer())
                if ((::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()) == w)
                    return true;
        return main.getPeer() != nullptr && (::Window) reinterpret_cast<juce::pointer_sized_uint> (main.getPeer()->getNativeHandle()) == w;
    }

    struct FocusMode
    {
        const char* name;
        ::Window focus;      // PointerRoot or None
    };

    class DialogFocus : public ::testing::TestWithParam<FocusMode> {};
}

TEST_P (DialogFocus, AClosingDialogLeavesTheKeysWithAnotherProgram)
{
    std::unique_ptr<MainComponent> main;
    openEnglishMainWindow (main);
    ASSERT_NE (main, nullptr);

    // The other program's window lies beside the main window, the pointer on
    // it, and the display's focus as the mode says.
    OtherProgram other (1500, 700);
    ASSERT_NE (other.window, 0u);
    XWarpPointer (other.display, None, other.window, 0, 0, 0, 0, 150, 100);
    XSetInputFocus (other.display, GetParam().focus, RevertToPointerRoot, CurrentTime);
    XSync (other.display, False);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! main->getPeer()->isFocused(); }, 20000));

    main->openSettings (0);
    auto& dialog = testAccess (*main).settingsWindow;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return dialog != nullptr && dialog->isShowing(); }, 20000));
    runMessageLoopFor (300);
    dialog->closeButtonPressed();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return dialog == nullptr; }, 20000));
    // The main window looks for free keys for a while after a dialog of
    // ours closed (longer on a busy machine): judged once it has done
    // looking, however long that took.
    runMessageLoopFor (600);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! testAccess (*main).keysBackCall.isTimerRunning(); }, 20000));

    const auto focus = other.focus();
    EXPECT_FALSE (isOurs (focus, *main)) << "a window of ours took the display's focus";
    EXPECT_FALSE (main->getPeer()->isFocused());
    // Keys typed now go where the pointer is.
    other.keysReceived();
    windowevents::xdotool ({ "key", "F13" });
    if (GetParam().focus == PointerRoot)
    {
        int keys = 0;
        EXPECT_TRUE (runMessageLoopUntil ([&] { keys += other.keysReceived(); return keys > 0; }, 20000));
        EXPECT_EQ (keys, 1) << "the key reached the other program";
    }
}

// The keys were ours: the dialog was opened from the main window while it had
// them. Closing it gives them back to the main window.
TEST (DialogFocusOurs, AClosingDialogGivesTheKeysBackToTheMainWindowThatHadThem)
{
    std::unique_ptr<MainComponent> main;
    openEnglishMainWindow (main);
    ASSERT_NE (main, nullptr);
    ASSERT_TRUE (windowevents::activate (*main));
    runMessageLoopFor (100);

    main->openSettings (0);
    auto& dialog = testAccess (*main).settingsWindow;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return dialog != nullptr && dialog->isShowing(); }, 20000));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return dialog->getPeer() != nullptr && dialog->getPeer()->isFocused(); }, 20000))
        << "the dialog took the keys";
    dialog->closeButtonPressed();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return dialog == nullptr; }, 20000));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return main->getPeer()->isFocused(); }, 20000)) << "the main window has the keys again";
}

INSTANTIATE_TEST_SUITE_P (Modes, DialogFocus,
                          ::testing::Values (FocusMode { "FollowingThePointer", PointerRoot },
                                             FocusMode { "None", None }),
                          [] (const ::testing::TestParamInfo<FocusMode>& info) { return std::string (info.param.name); });
