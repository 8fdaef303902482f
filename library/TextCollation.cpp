#include "library/TextCollation.h"

namespace
{
    // Accent codes, in the order accented forms of one letter sort:
    // 0 none, 1 acute, 2 grave, 3 breve, 4 circumflex, 5 caron, 6 ring,
    // 7 diaeresis, 8 double acute, 9 tilde, a dot, b stroke, c cedilla,
    // d ogonek, e macron.
    //
    // U+00C0 to U+00DF (the lower-case letters U+00E0 to U+00FE are these
    // plus 0x20). Base letters; '1' is Ñ, '2' AE, '3' TH, '4' SS, '.' not a letter.
    constexpr const char* latin1Bases   = "AAAAAA2CEEEEIIII" "D1OOOOO.OUUUUY34";
    constexpr const char* latin1Accents = "2149760c21472147" "b0214970b2147100";

    // U+0100 to U+017F, both cases; '1' is IJ, '2' OE.
    constexpr const char* extendedBases = "AAAAAACCCCCCCCDD" "DDEEEEEEEEEEGGGG" "GGGGHHHHIIIIIIII" "II11JJKKKLLLLLLL"
                                          "LLLNNNNNNNNNOOOO" "OO22RRRRRRSSSSSS" "SSTTTTTTUUUUUUUU" "UUUUWWYYYZZZZZZS";
    constexpr const char* extendedAccents = "ee33dd1144aa5555" "bbee33aadd554433" "aacc44bb99ee33dd" "ab0044cc011cc55a"
                                            "abb11cc550bbee33" "880011cc551144cc" "55cc55bb99ee3366" "88dd4444711aa550";

    char32_t accentUnit (char code) noexcept
    {
        const int weight = code >= 'a' ? code - 'a' + 10 : code - '0';
        return (char32_t) (weight + 1);
    }

    char32_t combiningAccent (juce::juce_wchar mark) noexcept
    {
        switch (mark)
        {
            case 0x300: return accentUnit ('2');
            case 0x301: return accentUnit ('1');
            case 0x302: return accentUnit ('4');
            case 0x303: return accentUnit ('9');
            case 0x304: return accentUnit ('e');
            case 0x306: return accentUnit ('3');
            case 0x307: return accentUnit ('a');
            case 0x308: return accentUnit ('7');
            case 0x30a: return accentUnit ('6');
            case 0x30b: return accentUnit ('8');
            case 0x30c: return accentUnit ('5');
            case 0x327: return accentUnit ('c');
            case 0x328: return accentUnit ('d');
            default:    return accentUnit ('f');
        }
    }

    bool isSpace (juce::juce_wchar c) noexcept
    {
        return c == 0xa0 || (c >= 0x2000 && c <= 0x200a) || c == 0x202f || c == 0x205f || c == 0x3000;
    }

    // Greek and Cyrillic lower case to upper case.
    juce::juce_wchar upperOfOtherScripts (juce::juce_wchar c) noexcept
    {
        if (c == 0x3c2)
            return 0x3a3;   // final sigma
        if (c >= 0x3b1 && c <= 0x3c9)
            return c - 0x20;
        if (c >= 0x430 && c <= 0x44f)
            return c - 0x20;
        if (c >= 0x450 && c <= 0x45f)
            return c - 0x50;
        return c;
    }
}

bool TextCollation::isLetter (juce::juce_wchar c) noexcept
{
    if (c < 0xc0)
        return false;   // controls, Latin-1 symbols and marks
    if (c == 0xd7 || c == 0xf7)
        return false;   // multiplication and division signs
    if (c >= 0x2000 && c <= 0x2bff)
        return false;   // punctuation, currency, arrows, mathematical and technical signs, shapes
    if (c >= 0x3000 && c <= 0x303f)
        return false;   // CJK punctuation
    if ((c >= 0xfe30 && c <= 0xfe4f) || (c >= 0xff00 && c <= 0xff0f))
        return false;   // compatibility punctuation
    if (c >= 0x1f000 && c <= 0x1faff)
        return false;   // emoji and pictographs
    return true;
}

bool TextCollation::makeSortForm (const juce::String& text, std::u32string& primary, std::u32string& accents)
{
    const auto accentsStart = accents.size();
    size_t plainRun = 0;   // plain letters since the last accent, written only before a later accent
    bool anyAccent = false;

    const auto addPlain = [&] (char32_t unit) {
        primary.push_back (unit);
        // Blanks get no accent unit: texts that compare equal may differ in them.
        if (unit != ' ' && (unit < 9 || unit > 13))
            ++plainRun;
    };
    const auto addAccented = [&] (const char* base, char32_t accent) {
        if (accent == 1)
        {
            // A letter written as others (ß as SS) without an accent of its own.
            for (; *base != 0; ++base)
                addPlain ((char32_t) *base);
            return;
        }
        accents.append (plainRun, (char32_t) 1);
        plainRun = 0;
        for (; *base != 0; ++base)
        {
            primary.push_back ((char32_t) *base);
            accents.push_back (accent);
        }
        anyAccent = true;
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        if (c < 128)
        {
            addPlain ((char32_t) (c >= 'a' && c <= 'z' ? c - 32 : c));
            continue;
        }
        if (isSpace (c))
        {
            addPlain (' ');
            continue;
        }

        // A combining mark (decomposed text) accents the letter before it;
        // N with a combining tilde is Ñ.
        if (c >= 0x300 && c <= 0x36f)
        {
            if (plainRun > 0 && c == 0x303 && ! primary.empty() && primary.back() == 'N')
            {
                addPlain (afterLetters);
            }
            else if (plainRun > 0 && primary.back() > ' ')
            {
                accents.append (plainRun - 1, (char32_t) 1);
                plainRun = 0;
                accents.push_back (combiningAccent (c));
                anyAccent = true;
            }
            continue;
        }

        // Latin-1 letters; lower case is upper case plus 0x20 (but ÷ and ÿ).
        if (c == 0xff)
        {
            addAccented ("Y", accentUnit ('7'));
            continue;
        }
        if (c >= 0xe0 && c <= 0xfe && c != 0xf7)
            c -= 0x20;
        if (c >= 0xc0 && c <= 0xdf && c != 0xd7)
        {
            const auto i = (size_t) (c - 0xc0);
            const char base = latin1Bases[i];
            const auto accent = accentUnit (latin1Accents[i]);
            switch (base)
            {
                case '1': addPlain ('N'); addPlain (afterLetters); break;
                case '2': addAccented ("AE", accent); break;
                case '3': addAccented ("TH", accent); break;
                case '4': addAccented ("SS", accent); break;
                default:
                {
                    const char one[2] { base, 0 };
                    addAccented (one, accent);
                    break;
                }
            }
            continue;
        }

        if (c >= 0x100 && c <= 0x17f)
        {
            const auto i = (size_t) (c - 0x100);
            const char base = extendedBases[i];
            const auto accent = accentUnit (extendedAccents[i]);
            if (base == '1')
                addAccented ("IJ", accent);
            else if (base == '2')
                addAccented ("OE", accent);
            else
            {
                const char one[2] { base, 0 };
                addAccented (one, accent);
            }
            continue;
        }

        addPlain ((char32_t) upperOfOtherScripts (c));
    }

    if (! anyAccent)
    {
        accents.resize (accentsStart);
        return false;
    }
    return true;
}

int TextCollation::compareAccents (const char32_t* a, const char32_t* b) noexcept
{
    if (a == nullptr || b == nullptr)
        return a == b ? 0 : (a == nullptr ? -1 : 1);

    for (;; ++a, ++b)
    {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (*a == 0)
            return 0;
    }
}

juce::juce_wchar TextCollation::toLowerCase (juce::juce_wchar c) noexcept
{
    if (c < 128)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;

    // Latin-1 (but the multiplication sign).
    if (c >= 0xc0 && c <= 0xde)
        return c == 0xd7 ? c : c + 0x20;

    // Latin Extended-A: pairs of upper then lower case, on even codes from
    // U+0100, on odd codes from U+0139, on even codes again from U+014A.
    if (c >= 0x100 && c <= 0x17f)
    {
        if (c == 0x130)
            return 'i';   // capital I with dot
        if (c == 0x178)
            return 0xff;  // capital Y with diaeresis
        if ((c <= 0x137 || (c >= 0x14a && c <= 0x177)) && (c & 1) == 0)
            return c + 1;
        if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17e)) && (c & 1) != 0)
            return c + 1;
        return c;
    }

    // Greek: capitals with a tonos, the alphabet, final sigma.
    if (c >= 0x386 && c <= 0x3ab)
    {
        if (c == 0x386) return 0x3ac;
        if (c >= 0x388 && c <= 0x38a) return c + 0x25;
        if (c == 0x38c) return 0x3cc;
        if (c == 0x38e || c == 0x38f) return c + 0x3f;
        if (c >= 0x391 && c != 0x3a2) return c + 0x20;
        return c;
    }
    if (c == 0x3c2)
        return 0x3c3;

    // Cyrillic: the alphabet, the letters before it (Ѐ to Џ), and the pairs
    // of the historic and national letters after it.
    if (c >= 0x400 && c <= 0x40f)
        return c + 0x50;
    if (c >= 0x410 && c <= 0x42f)
        return c + 0x20;
    if (((c >= 0x460 && c <= 0x481) || (c >= 0x48a && c <= 0x4bf) || (c >= 0x4d0 && c <= 0x52f)) && (c & 1) == 0)
        return c + 1;
    if (c == 0x4c0)
        return 0x4cf;
    if (c >= 0x4c1 && c <= 0x4ce && (c & 1) != 0)
        return c + 1;

    return c;
}

void TextCollation::appendLowerCaseUtf8 (const juce::String& text, std::string& out)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = (juce::uint32) toLowerCase (p.getAndAdvance());
        if (c < 0x80)
        {
            out.push_back ((char) c);
        }
        else if (c < 0x800)
        {
            out.push_back ((char) (0xc0 | (c >> 6)));
            out.push_back ((char) (0x80 | (c & 0x3f)));
        }
        else if (c < 0x10000)
        {
            out.push_back ((char) (0xe0 | (c >> 12)));
            out.push_back ((char) (0x80 | ((c >> 6) & 0x3f)));
            out.push_back ((char) (0x80 | (c & 0x3f)));
        }
        else
        {
            out.push_back ((char) (0xf0 | (c >> 18)));
            out.push_back ((char) (0x80 | ((c >> 12) & 0x3f)));
            out.push_back ((char) (0x80 | ((c >> 6) & 0x3f)));
            out.push_back ((char) (0x80 | (c & 0x3f)));
        }
    }
}
