#include "ui/FallbackTypeface.h"

#include <cmath>

namespace
{
    // A code point that no font maps (a noncharacter): what a face draws for
    // it is what it draws for any character it lacks.
    constexpr juce::juce_wchar unmappedCharacter = 0x10FFFF;

    // A face that fails to load a glyph asks the framework's fallback face,
    // which is the default face and so this typeface again. Such a nested
    // call on the same thread gives up instead of going round for ever.
    thread_local int nestedCalls = 0;

    struct NestingGuard
    {
        NestingGuard() noexcept  { ++nestedCalls; }
        ~NestingGuard() noexcept { --nestedCalls; }
        bool nested() const noexcept { return nestedCalls > 1; }
    };
}

FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr primary, const juce::Array<juce::Typeface::Ptr>& fallbacks)
    : juce::Typeface (primary->getName(), primary->getStyle())
{
    faces.push_back (makeFace (primary));
    const float primaryCapital = capitalHeight (faces.front());
    for (const auto& f : fallbacks)
    {
        if (f == nullptr)
            continue;
        auto face = makeFace (f);
        const float capital = capitalHeight (face);
        if (primaryCapital > 0.0f && capital > 0.0f)
            face.scale = juce::jlimit (0.5f, 2.0f, primaryCapital / capital);
        faces.push_back (face);
    }

    for (auto& a : asciiFaces)
        a.store (unknown, std::memory_order_relaxed);
}

FallbackTypeface::Face FallbackTypeface::makeFace (juce::Typeface::Ptr typeface)
{
    Face face;
    face.typeface = typeface;

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface->getGlyphPositions (juce::String::charToString (unmappedCharacter), glyphs, offsets);
    if (glyphs.size() == 1 && offsets.size() == 2)
    {
        face.missingGlyph = glyphs[0];
        face.missingWidth = offsets[1] - offsets[0];
        typeface->getOutlineForGlyph (face.missingGlyph, face.missingOutline);
    }
    return face;
}

float FallbackTypeface::capitalHeight (const Face& face)
{
    if (! hasGlyph (face, 'H'))
        return 0.0f;
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.typeface->getGlyphPositions ("H", glyphs, offsets);
    juce::Path outline;
    if (glyphs.size() != 1 || ! face.typeface->getOutlineForGlyph (glyphs[0], outline))
        return 0.0f;
    return outline.getBounds().getHeight();
}

juce::Typeface::Ptr FallbackTypeface::getFace (int index) const
{
    return juce::isPositiveAndBelow (index, (int) faces.size()) ? faces[(size_t) index].typeface : nullptr;
}

float FallbackTypeface::getFaceScale (int index) const
{
    return juce::isPositiveAndBelow (index, (int) faces.size()) ? faces[(size_t) index].scale : 1.0f;
}

//==============================================================================
bool FallbackTypeface::hasGlyph (const Face& face, juce::juce_wchar c)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face.typeface->getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
    if (glyphs.size() != 1 || offsets.size() != 2)
        return false;

    // Faces that number glyphs by their own index give the missing glyph's
    // number; the framework's Linux faces number them by character and are
    // told by what they draw.
    if (glyphs[0] == face.missingGlyph && c != unmappedCharacter)
        return false;

    juce::Path outline;
    face.typeface->getOutlineForGlyph (glyphs[0], outline);

    if (face.missingOutline.isEmpty())
    {
        // A face whose missing glyph draws nothing: only what draws ink, and
        // white space, can be told to be its own.
        return ! outline.isEmpty() || juce::CharacterFunctions::isWhitespace (c);
    }

    const float width = offsets[1] - offsets[0];
    return outline != face.missingOutline || std::abs (width - face.missingWidth) > 1.0e-6f;
}

bool FallbackTypeface::isInvisibleFormatCharacter (juce::juce_wchar c)
{
    return (c >= 0x200B && c <= 0x200F)      // zero-width space, joiners, direction marks
        || (c >= 0x2060 && c <= 0x2064)      // word joiner, invisible operators
        || (c >= 0xFE00 && c <= 0xFE0F)      // variation selectors (emoji or text style)
        || c == 0xFEFF                       // zero-width no-break space
        || (c >= 0xE0000 && c <= 0xE007F)    // tags (flag sequences)
        || (c >= 0xE0100 && c <= 0xE01EF);   // variation selectors supplement
}

int FallbackTypeface::decide (juce::juce_wchar c) const
{
    for (size_t i = 0; i < faces.size(); ++i)
        if (hasGlyph (faces[i], c))
            return (int) i;

    return isInvisibleFormatCharacter (c) ? invisible : 0;
}

int FallbackTypeface::faceFor (juce::juce_wchar c)
{
    if (faces.size() == 1)
        return 0;

    if ((juce::uint32) c < asciiFaces.size())
    {
        auto& slot = asciiFaces[(size_t) c];
        auto known = slot.load (std::memory_order_relaxed);
        if (known == unknown)
        {
            known = decide (c);
            slot.store (known, std::memory_order_relaxed);
        }
        return known;
    }

    {
        const juce::ScopedLock sl (otherFacesLock);
        const auto it = otherFaces.find (c);
        if (it != otherFaces.end())
            return it->second;
    }

    // Decided outside the lock: the faces have locks of their own.
    const int decided = decide (c);
    const juce::ScopedLock sl (otherFacesLock);
    otherFaces[c] = decided;
    return decided;
}

bool FallbackTypeface::coveredByPrimary (const juce::String& text)
{
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
        if (faceFor (t.getAndAdvance()) != 0)
            return false;
    return true;
}

//==============================================================================
float FallbackTypeface::getAscent() const              { return faces.front().typeface->getAscent(); }
float FallbackTypeface::getDescent() const             { return faces.front().typeface->getDescent(); }
float FallbackTypeface::getHeightToPointsFactor() const { return faces.front().typeface->getHeightToPointsFactor(); }
bool FallbackTypeface::isHinted() const                { return faces.front().typeface->isHinted(); }

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    const NestingGuard guard;
    if (guard.nested())
        return 0.0f;

    if (coveredByPrimary (text))
        return faces.front().typeface->getStringWidth (text);

    float width = 0.0f;
    auto t = text.getCharPointer();
    while (! t.isEmpty())
    {
        const auto runStart = t;
        const int face = faceFor (*t);
        while (! t.isEmpty() && faceFor (*t) == face)
            ++t;

        if (face != invisible)
        {
            const auto& f = faces[(size_t) face];
            width += f.scale * f.typeface->getStringWidth (juce::String (runStart, t));
        }
    }
    return width;
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    const NestingGuard guard;
    if (guard.nested())
        return;

    if (coveredByPrimary (text))
    {
        faces.front().typeface->getGlyphPositions (text, glyphs, xOffsets);
        return;
    }

    // One glyph per character, as the framework's layout expects: each run of
    // characters of one face is placed by that face and moved along by the
    // width of the runs before it.
    xOffsets.add (0.0f);
    float x = 0.0f;
    auto t = text.getCharPointer();
    while (! t.isEmpty())
    {
        const auto runStart = t;
        const int face = faceFor (*t);
        int runLength = 0;
        while (! t.isEmpty() && faceFor (*t) == face)
        {
            ++t;
            ++runLength;
        }

        if (face == invisible)
        {
            for (int i = 0; i < runLength; ++i)
            {
                glyphs.add (invisible);
                xOffsets.add (x);
            }
            continue;
        }

        const auto& f = faces[(size_t) face];
        juce::Array<int> runGlyphs;
        juce::Array<float> runOffsets;
        f.typeface->getGlyphPositions (juce::String (runStart, t), runGlyphs, runOffsets);

        const int base = face * glyphRange;
        for (int i = 0; i < runLength; ++i)
        {
            glyphs.add (i < runGlyphs.size() ? runGlyphs[i] + base : invisible);
            xOffsets.add (x + f.scale * runOffsets[juce::jmin (i + 1, runOffsets.size() - 1)]);
        }
        x += runOffsets.isEmpty() ? 0.0f : f.scale * runOffsets.getLast();
    }
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    const NestingGuard guard;
    const auto* f = faceOfGlyph (glyphNumber);
    if (guard.nested() || f == nullptr)
        return false;
    if (! f->typeface->getOutlineForGlyph (glyphNumber % glyphRange, path))
        return false;
    if (f->scale != 1.0f)
        path.applyTransform (juce::AffineTransform::scale (f->scale));
    return true;
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                                         float fontHeight)
{
    const NestingGuard guard;
    const auto* f = faceOfGlyph (glyphNumber);
    if (guard.nested() || f == nullptr)
        return nullptr;
    return f->typeface->getEdgeTableForGlyph (glyphNumber % glyphRange,
                                              juce::AffineTransform::scale (f->scale).followedBy (transform), fontHeight);
}

const FallbackTypeface::Face* FallbackTypeface::faceOfGlyph (int glyphNumber) const
{
    if (glyphNumber < 0)
        return nullptr;
    const auto index = (size_t) (glyphNumber / glyphRange);
    return index < faces.size() ? &faces[index] : nullptr;
}
