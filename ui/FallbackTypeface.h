#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <unordered_map>
#include <vector>

// A typeface that draws each character with the first of its faces that has
// a glyph for it: the face the font asked for (the primary), then the
// fallback faces in order. The framework's Linux faces draw a character they
// lack as their missing-glyph box and never look further, so an emoji in a
// title would otherwise show as an empty box.
//
// Text the primary face covers lays out exactly as the primary alone lays it
// out: runs of such characters are measured and placed by it, kerning
// included, and the ascent and descent are always the primary's. A character
// no face has draws the primary's missing-glyph box, except the invisible
// format characters (variation selectors, joiners), which then take no room.
//
// Glyph numbers: the primary's own numbers, and each fallback's numbers moved
// up by its place times glyphRange, so that the framework's glyph caches
// never mix two faces' glyphs.
class FallbackTypeface : public juce::Typeface
{
public:
    FallbackTypeface (juce::Typeface::Ptr primary, const juce::Array<juce::Typeface::Ptr>& fallbacks);

    // The face that draws c: 0 the primary, 1 the first fallback and so on,
    // or invisible for a format character that no face has.
    int faceFor (juce::juce_wchar c);
    static constexpr int invisible = -1;

    int getNumFaces() const noexcept { return (int) faces.size(); }
    juce::Typeface::Ptr getFace (int index) const;
    // The factor a face's glyphs and widths are drawn at (1 for the primary).
    float getFaceScale (int index) const;

    static constexpr int glyphRange = 0x400000;

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                          float fontHeight) override;
    bool isHinted() const override;

private:
    struct Face
    {
        juce::Typeface::Ptr typeface;
        // What the face draws for a character it does not have.
        int missingGlyph = 0;
        juce::Path missingOutline;
        float missingWidth = 0.0f;
        // A fallback's glyphs are scaled so that its capital letters stand
        // as tall as the primary's: faces normalise their heights
        // differently, and a symbol face's tall line would shrink its emoji.
        float scale = 1.0f;
    };

    static Face makeFace (juce::Typeface::Ptr typeface);
    static bool hasGlyph (const Face& face, juce::juce_wchar c);
    static float capitalHeight (const Face& face);
    static bool isInvisibleFormatCharacter (juce::juce_wchar c);
    int decide (juce::juce_wchar c) const;
    // The face a glyph number of ours belongs to; null for one we never gave.
    const Face* faceOfGlyph (int glyphNumber) const;
    bool coveredByPrimary (const juce::String& text);

    std::vector<Face> faces;

    // Decisions already made: a table for ASCII, a map for the rest.
    static constexpr int unknown = -2;
    std::array<std::atomic<int>, 128> asciiFaces;
    std::unordered_map<juce::juce_wchar, int> otherFaces;
    juce::CriticalSection otherFacesLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FallbackTypeface)
};
