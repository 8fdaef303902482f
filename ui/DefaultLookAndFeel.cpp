#include "ui/DefaultLookAndFeel.h"
#include "ui/FocusedCaret.h"

#include "ui/DjPalette.h"
#include "ui/FallbackTypeface.h"

DefaultLookAndFeel::DefaultLookAndFeel()
{
    juce::LookAndFeel::setDefaultLookAndFeel (this);
    // Faces already handed out were made without the fallback.
    juce::Typeface::clearTypefaceCache();
}

DefaultLookAndFeel::~DefaultLookAndFeel()
{
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

namespace
{
    bool anyButtonDown()
    {
        return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
               || juce::ComponentPeer::getCurrentModifiersRealtime().isAnyMouseButtonDown();
    }

    // Keeps a new menu deaf to the pointer while the press that opened it is
    // held where it was made; lives as long as the menu (in its properties).
    class OpeningPressGuard : public juce::ReferenceCountedObject,
                              private juce::Timer
    {
    public:
        explicit OpeningPressGuard (juce::Component& menuWindow)
            : menu (&menuWindow),
              pressedAt (juce::Desktop::getInstance().getMainMouseSource().getScreenPosition())
        {
            menuWindow.setInterceptsMouseClicks (false, false);
            startTimer (15);
        }

        ~OpeningPressGuard() override { stopTimer(); }

    private:
        void timerCallback() override
        {
            const auto pointer = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
            // Released (and the release handed out), or dragged on from the
            // press: the menu is the pointer's again.
            if (anyButtonDown() && pointer.getDistanceFrom (pressedAt) < dragDistance)
                return;
            stopTimer();
            if (auto* m = menu.getComponent())
                m->setInterceptsMouseClicks (true, true);
        }

        static constexpr float dragDistance = 4.0f;
        juce::Component::SafePointer<juce::Component> menu;
        juce::Point<float> pressedAt;
    };
}

void DefaultLookAndFeel::preparePopupMenuWindow (juce::Component& menuWindow)
{
    juce::LookAndFeel_V4::preparePopupMenuWindow (menuWindow);
    if (anyButtonDown())
        menuWindow.getProperties().set ("openingPressGuard", juce::var (new OpeningPressGuard (menuWindow)));
}

void DefaultLookAndFeel::drawKeysRing (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    g.setColour (DjPalette::get (DjPalette::Role::buttonKeyboardFocus));
    g.drawRoundedRectangle (area.reduced (1.0f), cornerSize, 2.0f);
}

void DefaultLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                               bool highlighted, bool down)
{
    juce::LookAndFeel_V4::drawButtonBackground (g, button, background, highlighted, down);
    if (button.hasKeyboardFocus (false))
        drawKeysRing (g, button.getLocalBounds().toFloat(), 4.0f);
}

void DefaultLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& toggle, bool highlighted, bool down)
{
    juce::LookAndFeel_V4::drawToggleButton (g, toggle, highlighted, down);
    if (toggle.hasKeyboardFocus (false))
        drawKeysRing (g, toggle.getLocalBounds().toFloat(), 4.0f);
}

void DefaultLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool down, int buttonX, int buttonY,
                                       int buttonW, int buttonH, juce::ComboBox& box)
{
    juce::LookAndFeel_V4::drawComboBox (g, width, height, down, buttonX, buttonY, buttonW, buttonH, box);
    if (box.hasKeyboardFocus (true))
        drawKeysRing (g, juce::Rectangle<int> (width, height).toFloat(), 3.0f);
}

void DefaultLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (editor.isEnabled() && editor.hasKeyboardFocus (true)
        && dynamic_cast<juce::AlertWindow*> (editor.getParentComponent()) == nullptr)
    {
        g.setColour (DjPalette::get (DjPalette::Role::buttonKeyboardFocus));
        g.drawRect (0, 0, width, height, 2);
        return;
    }
    juce::LookAndFeel_V4::drawTextEditorOutline (g, width, height, editor);
}

juce::StringArray DefaultLookAndFeel::fallbackFamilies()
{
    return { "DejaVu Sans", "Symbola" };
}

juce::Typeface::Ptr DefaultLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    auto primary = juce::LookAndFeel_V4::getTypefaceForFont (font);
    if (primary == nullptr)
        return primary;

    juce::Array<juce::Typeface::Ptr> fallbacks;
    {
        const std::lock_guard<std::mutex> sl (lock);
        if (! familiesKnown)
        {
            // Found by family in the framework's list of the system's fonts
            // (the folders fontconfig names), wherever they are installed.
            const auto all = juce::Font::findAllTypefaceNames();
            for (const auto& family : fallbackFamilies())
                if (all.contains (family))
                    installedFamilies.add (family);
            familiesKnown = true;
        }

        for (const auto& family : installedFamilies)
            if (family != primary->getName())
                if (auto face = fallbackFace (family, primary->getStyle()))
                    fallbacks.add (face);
    }

    if (fallbacks.isEmpty())
        return primary;
    return new FallbackTypeface (primary, fallbacks);
}

juce::Typeface::Ptr DefaultLookAndFeel::fallbackFace (const juce::String& family, const juce::String& style)
{
    // The fallback in the primary's style when its family has that style
    // (bold symbols in a bold title), else in its first one.
    const auto styles = juce::Font::findAllTypefaceStyles (family);
    if (styles.isEmpty())
        return nullptr;
    const auto chosen = styles.contains (style) ? style : styles[0];

    const auto key = family + "\n" + chosen;
    auto& face = facesByFamilyAndStyle[key];
    if (face == nullptr)
        // Made directly, not through the framework's cache, which would come
        // back here and wrap it.
        face = juce::Typeface::createSystemTypefaceFor (juce::Font (family, chosen, 10.0f));
    return face;
}

void DefaultLookAndFeel::layoutFileBrowserComponent (juce::FileBrowserComponent& browser,
                                                     juce::DirectoryContentsDisplayComponent* list,
                                                     juce::FilePreviewComponent* preview,
                                                     juce::ComboBox* currentPathBox,
                                                     juce::TextEditor* filenameBox,
                                                     juce::Button* goUpButton)
{
    juce::LookAndFeel_V4::layoutFileBrowserComponent (browser, list, preview, currentPathBox, filenameBox, goUpButton);
    if (filenameBox == nullptr)
        return;

    // The caption is a label attached to the box's left: it takes the room
    // between the browser's edge and the box, so the box moves right by what
    // the caption's text needs beyond the framework's room.
    for (auto* child : browser.getChildren())
    {
        auto* caption = dynamic_cast<juce::Label*> (child);
        if (caption == nullptr || caption->getAttachedComponent() != filenameBox)
            continue;

        const auto font = getLabelFont (*caption);
        const auto border = getLabelBorderSize (*caption);
        const int needed = juce::roundToInt (font.getStringWidthFloat (caption->getText()) + 0.5f)
                         + border.getLeftAndRight() + 2;
        const auto box = filenameBox->getBounds();
        const int room = box.getX();
        if (needed > room)
            filenameBox->setBounds (box.withLeft (box.getX() + needed - room));
        break;
    }
}

juce::CaretComponent* DefaultLookAndFeel::createCaretComponent (juce::Component* keyFocusOwner)
{
    return new FocusedCaret (keyFocusOwner);
}

namespace
{
    // The framework's alert window keeps this many pixels at the left of its
    // title and message when it has an icon (AlertWindow::updateLayout), and
    // starts the text 30 px from the top.
    constexpr int alertIconColumn = 80, alertTextTop = 30, alertIconSize = 48;
}

juce::Rectangle<int> DefaultLookAndFeel::alertIconArea (juce::Rectangle<int> alertBounds)
{
    // Centred in the column, its top level with the title's.
    return { alertBounds.getX() + (alertIconColumn - alertIconSize) / 2, alertTextTop - 4, alertIconSize, alertIconSize };
}

int DefaultLookAndFeel::alertTextLeft (juce::Rectangle<int> alertBounds)
{
    return alertBounds.getX() + alertIconColumn;
}

void DefaultLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                       juce::TextLayout& textLayout)
{
    // The framework's frame and background.
    constexpr float cornerSize = 4.0f;
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    int textLeft = bounds.getX();
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        const auto iconArea = alertIconArea (bounds).toFloat();
        const bool warning = alert.getAlertType() == juce::MessageBoxIconType::WarningIcon;

        juce::Path icon;
        if (warning)
        {
            icon.addTriangle (iconArea.getCentreX(), iconArea.getY(), iconArea.getRight(), iconArea.getBottom(),
                              iconArea.getX(), iconArea.getBottom());
            icon = icon.createPathWithRoundedCorners (3.0f);
        }
        else
        {
            icon.addEllipse (iconArea);
        }

        // The sign is cut out of the shape, as the framework does; the "!"
        // sits in the triangle's wider lower part.
        const auto character = warning ? '!' : alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
        const auto signArea = warning ? iconArea.withTrimmedTop (iconArea.getHeight() * 0.3f).reduced (0.0f, 2.0f) : iconArea;
        juce::GlyphArrangement sign;
        sign.addFittedText (juce::Font (signArea.getHeight() * (warning ? 0.8f : 0.75f), juce::Font::bold),
                            juce::String::charToString ((juce::juce_wchar) character),
                            signArea.getX(), signArea.getY(), signArea.getWidth(), signArea.getHeight(),
                            juce::Justification::centred, 1);
        sign.createPath (icon);
        icon.setUsingNonZeroWinding (false);

        g.setColour (DjPalette::get (warning ? DjPalette::Role::attention : DjPalette::Role::deckAAccent));
        g.fillPath (icon);
        textLeft = alertTextLeft (bounds);
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, juce::Rectangle<int> (textLeft, alertTextTop, bounds.getRight() - textLeft,
                                              bounds.getHeight() - getAlertWindowButtonHeight() - 20).toFloat());
}
