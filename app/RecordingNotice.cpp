/*
 * Draws and places the in-window notice that reports how a take ended, and handles the keys that
 * dismiss it. show stores the title, text and warning flag, lays the notice out again in the area
 * last given to placeIn, and brings it to the front. dismissOnKey is the single key path, used
 * both by the window and by the notice's own keyPressed. Until placeIn has received a non-empty
 * area, show leaves the bounds as they were.
 */
#include "app/RecordingNotice.h"
#include "ui/ButtonKeyboard.h"
#include "ui/DjPalette.h"

using Role = DjPalette::Role;

namespace
{
    constexpr int noticeWidth = 520, titleHeight = 22, buttonHeight = 24, margin = 12;
    constexpr float textFontHeight = 12.0f;
}

RecordingNotice::RecordingNotice()
{
    // Neither the notice nor a click on it takes the keyboard focus, so the window's shortcuts
    // keep working while it shows.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    // Its OK is reached by Tab alone, and shows it; a click leaves the keys.
    ButtonKeyboard::leaveToWindow (okButton);
    okButton.onClick = [this] { dismiss(); };
    addAndMakeVisible (okButton);
    setVisible (false);
}

void RecordingNotice::show (const juce::String& newTitle, const juce::String& newText, bool warning)
{
    title = newTitle;
    text = newText;
    isWarning = warning;
    // Laid out again because the new text may wrap to a different number of lines.
    placeIn (lastArea);
    setVisible (true);
    toFront (false);
    repaint();

    // Keys on a control of the window (a button reached with Tab before)
    // would press what lies under the notice: they go to the window itself.
    if (auto* parent = getParentComponent())
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        // Focus moves to the parent only when it sits on another descendant of the parent, outside
        // the notice, and only if the parent accepts focus. Focus already on the window or on the
        // OK button stays where it is.
        if (focused != nullptr && focused != parent && parent->isParentOf (focused) && ! isParentOf (focused)
            && parent->getWantsKeyboardFocus())
            parent->grabKeyboardFocus();
    }
}

void RecordingNotice::dismiss()
{
    setVisible (false);
}

bool RecordingNotice::dismissOnKey (const juce::KeyPress& key)
{
    if (! isVisible())
        return false;
    if (key.isKeyCode (juce::KeyPress::tabKey))
    {
        // Tab is consumed even when OK is not showing, so it never reaches the controls under the
        // notice.
        if (okButton.isShowing())
            okButton.grabKeyboardFocus();
        return true;
    }
    // Any other key returns false so the window can still handle it.
    if (! (key.isKeyCode (juce::KeyPress::returnKey) || key.isKeyCode (juce::KeyPress::escapeKey)
           || key.isKeyCode (juce::KeyPress::spaceKey)))
        return false;
    dismiss();
    return true;
}

bool RecordingNotice::keyPressed (const juce::KeyPress& key)
{
    // Keys its OK has no use for: Tab stays on it, Escape closes.
    return dismissOnKey (key);
}

void RecordingNotice::placeIn (juce::Rectangle<int> area)
{
    lastArea = area;
    if (area.isEmpty())
        return;

    // As many lines as the text takes at the notice's width.
    juce::AttributedString layoutText;
    layoutText.append (text, juce::Font (textFontHeight));
    juce::TextLayout layout;
    layout.createLayout (layoutText, (float) (noticeWidth - 2 * margin));
    // With a text height of 45 the notice is 12+22+6+45+8+24+12 = 129 pixels tall, capped by the
    // area's height; the width is 520 unless the area is narrower.
    const int textHeight = (int) std::ceil (layout.getHeight());

    const int w = juce::jmin (noticeWidth, area.getWidth());
    const int h = juce::jmin (area.getHeight(), margin + titleHeight + 6 + textHeight + 8 + buttonHeight + margin);
    // Centred horizontally, 8 pixels below the top of the area.
    setBounds (area.getCentreX() - w / 2, area.getY() + 8, w, h);
}

void RecordingNotice::resized()
{
    // OK is 72 pixels wide, in the bottom-right corner inside the margin.
    okButton.setBounds (getWidth() - margin - 72, getHeight() - margin - buttonHeight, 72, buttonHeight);
}

void RecordingNotice::paint (juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (DjPalette::get (Role::noticeFace).withAlpha (0.97f));
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (isWarning ? DjPalette::get (Role::attention) : DjPalette::get (Role::deckAAccent));
    g.drawRoundedRectangle (box, 8.0f, 1.5f);

    auto area = getLocalBounds().reduced (margin);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (title, area.removeFromTop (titleHeight), juce::Justification::centredLeft, true);
    area.removeFromTop (6);
    area.removeFromBottom (buttonHeight + 8);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (textFontHeight));
    // Allows one line per 14 pixels of text area, and at least one; drawFittedText cuts whatever
    // does not fit.
    g.drawFittedText (text, area, juce::Justification::topLeft, juce::jmax (1, area.getHeight() / 14), 1.0f);
}
