/*
 * Checks FallbackTypeface, which puts a primary typeface together with an ordered list of fallback
 * faces. Text the primary can draw must measure and lay out exactly as with the primary alone. A
 * character the primary lacks goes to the first fallback that has it, scaled so that capital
 * heights match, and gets a glyph number at or above glyphRange. Most tests need Symbola installed
 * for emoji outlines and skip without it.
 */
#include "ui/FallbackTypeface.h"

#include <gtest/gtest.h>

namespace
{
    // The byte strings in these tests are UTF-8, so they are decoded explicitly rather than read
    // as plain chars.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // The face the framework picks for a font, as text has used it so far.
    juce::Typeface::Ptr frameworkFace (const juce::Font& font) { return juce::Font::getDefaultTypefaceForFont (font); }

    // Returns null when the family is not installed, so that callers can skip. Otherwise it builds
    // a system face from the family's first listed style at 10 pt.
    juce::Typeface::Ptr installedFace (const juce::String& family)
    {
        if (! juce::Font::findAllTypefaceNames().contains (family))
            return nullptr;
        return juce::Typeface::createSystemTypefaceFor (juce::Font (family, juce::Font::findAllTypefaceStyles (family)[0], 10.0f));
    }

    // Returns the outline of one character's glyph. The path is empty when the face maps the
    // character to anything other than exactly one glyph.
    juce::Path outlineOf (juce::Typeface& face, juce::juce_wchar c)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
        juce::Path p;
        if (glyphs.size() == 1)
            face.getOutlineForGlyph (glyphs[0], p);
        return p;
    }

    // Both are above the Basic Multilingual Plane, so each is a single juce_wchar but more than
    // one UTF-16 unit.
    constexpr juce::juce_wchar fire = 0x1F525, headphones = 0x1F3A7;
    // A private-use code point that no installed font has.
    constexpr juce::juce_wchar nowhere = 0x10FFFD;

    // Made when a test runs, not at start-up: a font made then would create
    // the framework's typeface cache before the framework is set up.
    juce::Font plainFont() { return juce::Font (14.0f); }
    // Bold at 13.5 pt; the other tests use the plain 14 pt face or a monospaced one.
    juce::Font boldFont()  { return juce::Font (13.5f, juce::Font::bold); }
}

// Expands to an early GTEST_SKIP when the face is null. It is used right after
// installedFace("Symbola").
#define SKIP_WITHOUT_SYMBOLA(face) \
    if ((face) == nullptr) GTEST_SKIP() << "no fallback font with emoji outlines (Symbola) is installed"

TEST (FallbackTypeface, TextThePrimaryFaceHasLaysOutExactlyAsThatFaceAlone)
{
    auto symbola = installedFace ("Symbola");
    SKIP_WITHOUT_SYMBOLA (symbola);

    // Every text here is one the primary can draw: the empty string, letter pairs that kerning can
    // change, digits and punctuation, and accented Latin letters. None of it should reach a
    // fallback.
    const juce::String texts[] = { "", "A", "AV Wa To Ty", "Dravik Latin Tech Groove", "0123456789 +0.0% 128.0",
                                   utf8 ("Caf\xc3\xa9 \xc3\x91" "and\xc3\xba 372"), utf8 ("Grabaci\xc3\xb3n Guardada") };

    // Three primaries: plain, bold, and the default monospaced face at 11 pt.
    for (const auto& font : { plainFont(), boldFont(), juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.0f, 0) })
    {
        auto primary = frameworkFace (font);
        juce::Array<juce::Typeface::Ptr> fallbacks;
        // When DejaVu Sans is installed it comes before Symbola, so a second fallback is present
        // but must still go unused.
        if (auto sans = installedFace ("DejaVu Sans"))
            fallbacks.add (sans);
        fallbacks.add (symbola);
        FallbackTypeface typeface (primary, fallbacks);

        // Vertical metrics are the primary's alone, so line heights do not change when fallbacks
        // are added.
        EXPECT_EQ (typeface.getAscent(), primary->getAscent());
        EXPECT_EQ (typeface.getDescent(), primary->getDescent());
        EXPECT_EQ (typeface.getHeightToPointsFactor(), primary->getHeightToPointsFactor());

        for (const auto& text : texts)
        {
            // Equal width, glyph numbers and offsets together show that no character left the
            // primary and that kerning was kept.
            EXPECT_EQ (typeface.getStringWidth (text), primary->getStringWidth (text)) << text << " in " << primary->getName();

            juce::Array<int> glyphs, primaryGlyphs;
            juce::Array<float> offsets, primaryOffsets;
            typeface.getGlyphPositions (text, glyphs, offsets);
            primary->getGlyphPositions (text, primaryGlyphs, primaryOffsets);
            EXPECT_EQ (glyphs, primaryGlyphs) << text;
            EXPECT_EQ (offsets, primaryOffsets) << text;
        }
    }
}

TEST (FallbackTypeface, EachCharacterIsDrawnByTheFirstFaceThatHasIt)
{
    auto symbola = installedFace ("Symbola");
    SKIP_WITHOUT_SYMBOLA (symbola);

    auto primary = frameworkFace (boldFont());
    FallbackTypeface typeface (primary, { symbola });
    // Face indices: 0 is the primary and 1 is the first entry in the fallback list.
    const int symbolaFace = 1;

    struct Case { juce::juce_wchar c; int face; };
    const Case cases[] = {
        { 'A', 0 }, { ' ', 0 }, { 0xE9, 0 }, { 0xD1, 0 },      // the primary's own letters
        { fire, symbolaFace }, { headphones, symbolaFace },       // emoji the primary lacks
        { nowhere, 0 },                                         // nobody has it: the primary's box
    };
    // faceFor returns the first face that has the character. For a character no face has it
    // returns 0, so the primary draws its missing-glyph box.
    for (const auto& c : cases)
        EXPECT_EQ (typeface.faceFor (c.c), c.face) << "U+" << juce::String::toHexString ((int) c.c);

    // The emoji is the fallback's own outline, not a box, scaled so that the
    // fallback's capitals stand as tall as the primary's.
    const float scale = typeface.getFaceScale (symbolaFace);
    // The primary is never scaled. The fallback's scale is chosen so that its 'H' matches the
    // primary's 'H' height to within 1e-4.
    EXPECT_EQ (typeface.getFaceScale (0), 1.0f);
    EXPECT_NEAR (scale * outlineOf (*symbola, 'H').getBounds().getHeight(), outlineOf (*primary, 'H').getBounds().getHeight(), 1.0e-4f);
    const auto fireOutline = outlineOf (typeface, fire);
    EXPECT_FALSE (fireOutline.isEmpty());
    auto scaledFire = outlineOf (*symbola, fire);
    scaledFire.applyTransform (juce::AffineTransform::scale (scale));
    // The glyph the typeface draws for an emoji is exactly Symbola's outline multiplied by the
    // face scale.
    EXPECT_TRUE (fireOutline == scaledFire);
    EXPECT_FALSE (fireOutline == outlineOf (*primary, fire));

    // A character no face has draws the primary's missing-glyph box.
    const auto box = outlineOf (*primary, 0x10FFFF);
    EXPECT_FALSE (box.isEmpty());
    EXPECT_TRUE (outlineOf (typeface, nowhere) == box);
    // Confirms the test's premise: the primary has no emoji glyph and draws the box for it.
    EXPECT_TRUE (outlineOf (*primary, fire) == box) << "the primary face lacks the emoji";
}

TEST (FallbackTypeface, AMixedTitleKeepsOneGlyphPerCharacterInTheFacesOwnWidths)
{
    auto symbola = installedFace ("Symbola");
    SKIP_WITHOUT_SYMBOLA (symbola);

    auto primary = frameworkFace (plainFont());
    FallbackTypeface typeface (primary, { symbola });

    const auto emoji = juce::String::charToString (fire);
    const auto rest = utf8 (" Caf\xc3\xa9 \xc3\x91" "and\xc3\xba 372");
    const auto title = emoji + rest + juce::String::charToString (headphones);

    const float scale = typeface.getFaceScale (1);
    // Each run is measured in its own face, with only the fallback runs scaled. For this title
    // that is two scaled emoji widths plus the primary's width of the Latin part.
    const float expected = scale * symbola->getStringWidth (emoji) + primary->getStringWidth (rest)
                           + scale * symbola->getStringWidth (juce::String::charToString (headphones));
    EXPECT_FLOAT_EQ (typeface.getStringWidth (title), expected);
    // The combined width must differ from the primary alone, which would give two box widths for
    // the emoji.
    EXPECT_NE (typeface.getStringWidth (title), primary->getStringWidth (title));

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions (title, glyphs, offsets);
    // One glyph per character, even for characters beyond 0xFFFF, plus one extra offset that holds
    // the end position.
    ASSERT_EQ (glyphs.size(), title.length());
    ASSERT_EQ (offsets.size(), title.length() + 1);
    EXPECT_EQ (offsets.getFirst(), 0.0f);
    EXPECT_FLOAT_EQ (offsets.getLast(), expected);
    // Offsets never go backwards, even where the run switches face and scale.
    for (int i = 1; i < offsets.size(); ++i)
        EXPECT_GE (offsets[i], offsets[i - 1]) << i;

    // The fallback's glyphs are numbered apart from the primary's, and the
    // edge tables the renderer caches are the fallback's.
    EXPECT_GE (glyphs.getFirst(), FallbackTypeface::glyphRange);
    EXPECT_GE (glyphs.getLast(), FallbackTypeface::glyphRange);
    for (int i = 1; i < glyphs.size() - 1; ++i)
        EXPECT_LT (glyphs[i], FallbackTypeface::glyphRange) << i;
    // The first primary glyph starts exactly where the scaled emoji ends.
    EXPECT_FLOAT_EQ (offsets[1], scale * symbola->getStringWidth (emoji));

    // The unique_ptr owns the returned table. The table must come from the fallback's outline
    // (more than 5 px wide at scale 20), not from a missing primary glyph.
    std::unique_ptr<juce::EdgeTable> table (typeface.getEdgeTableForGlyph (glyphs.getFirst(), juce::AffineTransform::scale (20.0f), 20.0f));
    ASSERT_NE (table, nullptr);
    EXPECT_GT (table->getMaximumBounds().getWidth(), 5);
}

TEST (FallbackTypeface, InvisibleFormatCharactersNoFaceHasTakeNoRoom)
{
    auto symbola = installedFace ("Symbola");
    SKIP_WITHOUT_SYMBOLA (symbola);

    // A language tag (inside emoji flag sequences): drawn by nobody.
    constexpr juce::juce_wchar tag = 0xE0001;
    auto primary = frameworkFace (plainFont());
    FallbackTypeface typeface (primary, { symbola });
    ASSERT_EQ (typeface.faceFor (tag), FallbackTypeface::invisible);

    const auto text = juce::String::charToString (fire) + juce::String::charToString (tag) + "A";
    // The tag adds nothing: the width is just the scaled emoji plus the primary's "A".
    EXPECT_FLOAT_EQ (typeface.getStringWidth (text), typeface.getFaceScale (1) * symbola->getStringWidth (juce::String::charToString (fire))
                                                        + primary->getStringWidth ("A"));
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions (text, glyphs, offsets);
    ASSERT_EQ (glyphs.size(), 3);
    // The tag still gets a glyph slot, but with zero advance, so its start and end offsets are
    // equal.
    EXPECT_EQ (offsets[1], offsets[2]);
    juce::Path p;
    // The invisible glyph has no outline and no edge table, so nothing is painted.
    EXPECT_FALSE (typeface.getOutlineForGlyph (glyphs[1], p));
    EXPECT_EQ (typeface.getEdgeTableForGlyph (glyphs[1], {}, 14.0f), nullptr);
}

TEST (FallbackTypeface, WithoutAFallbackEveryCharacterStaysWithThePrimary)
{
    auto primary = frameworkFace (plainFont());
    // With an empty fallback list the typeface must behave exactly like the primary, box glyphs
    // included.
    FallbackTypeface typeface (primary, {});
    const auto title = juce::String::charToString (fire) + utf8 (" Caf\xc3\xa9");

    // With no fallback to try, the emoji stays with face 0 and is drawn as the primary's box.
    EXPECT_EQ (typeface.faceFor (fire), 0);
    EXPECT_EQ (typeface.getStringWidth (title), primary->getStringWidth (title));
    juce::Array<int> glyphs, primaryGlyphs;
    juce::Array<float> offsets, primaryOffsets;
    typeface.getGlyphPositions (title, glyphs, offsets);
    primary->getGlyphPositions (title, primaryGlyphs, primaryOffsets);
    EXPECT_EQ (glyphs, primaryGlyphs);
    EXPECT_EQ (offsets, primaryOffsets);
}
