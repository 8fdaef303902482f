#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <mutex>

// The look every component and window starts from: the framework's own
// look, with text whose characters its face lacks (emoji in titles, symbols)
// drawn from a fallback face through FallbackTypeface. The framework asks the
// default look for the typeface of every font, so one instance installs
// itself as the default while it lives (the main component holds it through
// a shared pointer) and takes itself off again.
//
// The face each font asks for stays the framework's choice; a face of the
// fallback families is added after it unless it is of that family itself.
// With none of them installed, fonts get exactly the framework's faces.
// Apart from fonts it differs from the framework's look in two layouts only
// (the file chooser's caption, and the alert window's icon, which stands in
// its own column beside the title and message) and in text editors' carets,
// which blink only in the focused editor (FocusedCaret), and in the ring a
// control that has the keys shows.
class DefaultLookAndFeel : public juce::LookAndFeel_V4
{
public:
    DefaultLookAndFeel();
    ~DefaultLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    // The framework's controls as it draws them, with a ring in the palette's
    // focus colour while one has the keys (after Tab): text buttons, toggles,
    // combo boxes and text editors, read-only ones too.
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                               bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool down, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    // A menu that opens while the press that opened it is still held (a
    // combo box opens on the press) takes no pointer input until that press
    // is released or the pointer moves on from it (a drag into the menu):
    // the framework would otherwise take the release of a plain click for a
    // choice of the item the menu put under the pointer, whenever the
    // message thread comes to the release a quarter of a second after the
    // menu was made, as on a busy machine.
    void preparePopupMenuWindow (juce::Component& menuWindow) override;

    // The ring a control with the keys shows around its area.
    static void drawKeysRing (juce::Graphics&, juce::Rectangle<float> area, float cornerSize);

    // The framework's file and folder chooser, with its file-name caption as
    // wide as its text: the framework leaves it 50 pixels, in which the
    // Spanish and Portuguese words ("archivo:", "arquivo:") are cut short.
    void layoutFileBrowserComponent (juce::FileBrowserComponent&, juce::DirectoryContentsDisplayComponent*,
                                     juce::FilePreviewComponent*, juce::ComboBox* currentPathBox,
                                     juce::TextEditor* filenameBox, juce::Button* goUpButton) override;

    // The framework's alert box, with its icon drawn inside the column the
    // framework's layout keeps free for it at the left of the title and
    // message (the framework draws it half again as wide, over the text).
    // An alert whose texts should stand clear of the icon gives them as its
    // message, not as extra text blocks (those are laid out across the
    // whole width).
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    // Where the icon is drawn, and where the title and message start (x).
    static juce::Rectangle<int> alertIconArea (juce::Rectangle<int> alertBounds);
    static int alertTextLeft (juce::Rectangle<int> alertBounds);

    // The families tried, in order, for characters a face lacks: the
    // interface's own sans-serif family for the symbols it has, then a
    // family with emoji outlines.
    static juce::StringArray fallbackFamilies();

private:
    juce::Typeface::Ptr fallbackFace (const juce::String& family, const juce::String& style);

    std::mutex lock;
    bool familiesKnown = false;
    juce::StringArray installedFamilies;
    std::map<juce::String, juce::Typeface::Ptr> facesByFamilyAndStyle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DefaultLookAndFeel)
};
