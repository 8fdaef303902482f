// Text editors' carets under the program's look: only the focused editor's
// caret blinks; the others keep no timer running.
#include "support/MessageLoop.h"
#include "support/WindowEvents.h"
#include "ui/DefaultLookAndFeel.h"
#include "ui/FocusedCaret.h"

#include <gtest/gtest.h>

using namespace windowevents;

namespace
{
    // Searches the component's descendants depth first and returns the first FocusedCaret found,
    // or null when there is none.
    FocusedCaret* caretOf (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* caret = dynamic_cast<FocusedCaret*> (child))
                return caret;
            if (auto* caret = caretOf (*child))
                return caret;
        }
        return nullptr;
    }

    struct Holder : public juce::Component
    {
        juce::TextEditor first, second;

        // A window with two editors that already hold text. The window itself also takes keyboard
        // focus, so focus can be moved off both editors.
        Holder()
        {
            setName ("Caret test");
            setWantsKeyboardFocus (true);
            for (auto* editor : { &first, &second })
            {
                addAndMakeVisible (editor);
                editor->setText ("text");
            }
            first.setBounds (20, 20, 160, 28);
            second.setBounds (20, 60, 160, 28);
            setSize (200, 110);
            addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            setVisible (true);
        }

        ~Holder() override { removeFromDesktop(); }

        void activate() { windowevents::activate (*this); }
    };
}

TEST (FocusedCaretWindow, OnlyTheFocusedEditorsCaretBlinks)
{
    // Holds the shared DefaultLookAndFeel for the whole test. The editors' carets are expected to
    // come from it, as the asserts below check.
    juce::SharedResourcePointer<DefaultLookAndFeel> lookAndFeel;
    Holder h;
    ASSERT_TRUE (waitUntilShowing (h));
    auto* first = caretOf (h.first);
    auto* second = caretOf (h.second);
    ASSERT_NE (first, nullptr) << "the look makes the editors' carets";
    ASSERT_NE (second, nullptr);
    // Posted messages are handled first, so that any start-up focus changes have settled before
    // the test checks that no caret blinks.
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_FALSE (first->isBlinking());
    EXPECT_FALSE (second->isBlinking());
    EXPECT_FALSE (first->isVisible());

    // A click into an editor focuses it: its caret shows and blinks (off and
    // on again), the other's stays hidden and still.
    for (auto [clicked, caret, other] : { std::tuple { &h.first, first, second }, std::tuple { &h.second, second, first } })
    {
        h.activate();
        ASSERT_TRUE (h.getPeer()->isFocused());
        clickThroughPeer (h, *clicked, juce::ModifierKeys::leftButtonModifier);
        // Focus reaches the editor through the message loop, so the test waits for it before
        // checking the caret.
        runMessageLoopUntil ([&] { return clicked->hasKeyboardFocus (false); }, 20000);
        ASSERT_TRUE (clicked->hasKeyboardFocus (false));
        EXPECT_TRUE (caret->isBlinking());
        // Seeing the caret go hidden and then visible again shows that its timer really runs, not
        // just that the blinking flag is set.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return ! caret->isVisible(); }, 20000)) << "the caret blinks off";
        EXPECT_TRUE (runMessageLoopUntil ([&] { return caret->isVisible(); }, 20000)) << "and on again";
        // The other editor's caret has no timer and stays hidden, even right after it lost focus
        // in the previous pass.
        EXPECT_FALSE (other->isBlinking());
        EXPECT_FALSE (other->isVisible());
    }

    // Focus leaving the editors stops every blink.
    h.grabKeyboardFocus();
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_FALSE (first->isBlinking());
    EXPECT_FALSE (second->isBlinking());
    EXPECT_FALSE (second->isVisible());
}
