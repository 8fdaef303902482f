#include "ui/DefaultLookAndFeel.h"
#include "ui/FocusedCaret.h"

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
