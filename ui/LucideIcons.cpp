/*
 * Builds each icon as a path on a 24x24 grid and draws it scaled into a rectangle. drawIcon asks
 * createIconPath for the grid path, scales it evenly to the shorter side, centres it, then fills
 * or strokes it. The helpers add circles, open or closed polylines, rounded rectangles and the
 * shared folder outline to a path being built. Nothing is cached, so each draw builds the path
 * anew.
 */
#include "ui/LucideIcons.h"

#include <cmath>

namespace
{
    using P = juce::Point<float>;

    // Adds a whole ellipse as its own closed sub-path centred on (cx, cy); r 3 at (6, 18) spans x
    // 3 to 9 and y 15 to 21.
    void circle (juce::Path& p, float cx, float cy, float r)
    {
        p.addEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    }

    // Starts a new sub-path at the first point and joins the rest with straight lines, so each
    // call stands apart from what came before; closed joins the last point back to the first.
    void polyline (juce::Path& p, std::initializer_list<P> points, bool closed = false)
    {
        bool first = true;
        for (auto pt : points)
        {
            if (first) p.startNewSubPath (pt);
            else       p.lineTo (pt);
            first = false;
        }
        if (closed)
            p.closeSubPath();
    }

    // The corner radius c is passed straight through, and the rectangle forms a closed sub-path of
    // its own.
    void roundedRect (juce::Path& p, float x, float y, float w, float h, float c)
    {
        p.addRoundedRectangle (x, y, w, h, c);
    }

    // The folder body runs from (2,4) to (22,20), and its tab steps down from (10,4) to (12,7);
    // the cubic segments round each corner over about one grid unit. Folder, FolderPlus and
    // FolderX all share it, so their marks sit inside the same outline.
    void folderOutline (juce::Path& p)
    {
        p.startNewSubPath (4, 20);
        p.lineTo (20, 20);
        p.cubicTo (21.1f, 20, 22, 19.1f, 22, 18);
        p.lineTo (22, 9);
        p.cubicTo (22, 7.9f, 21.1f, 7, 20, 7);
        p.lineTo (12, 7);
        p.lineTo (10, 4);
        p.lineTo (4, 4);
        p.cubicTo (2.9f, 4, 2, 4.9f, 2, 6);
        p.lineTo (2, 18);
        p.cubicTo (2, 19.1f, 2.9f, 20, 4, 20);
        p.closeSubPath();
    }
}

// drawIcon fills these three whatever its filled argument says.
bool LucideIcons::isAlwaysFilled (IconType icon)
{
    return icon == IconType::Play || icon == IconType::SoundCloud || icon == IconType::YouTube;
}

void LucideIcons::drawIcon (juce::Graphics& g, IconType icon, juce::Rectangle<float> bounds,
                            juce::Colour colour, float strokeWidth, bool filled)
{
    // An empty or inverted rectangle draws nothing, which also keeps the scale below from being
    // zero or negative.
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return;

    auto path = createIconPath (icon);
    // A value that no case handles gives an empty path, drawn as nothing.
    if (path.isEmpty())
        return;

    // One scale for both axes keeps the icon square; bounds of 40x20 give s = 20/24, which makes a
    // 20x20 icon placed 10 in from the left and 0 from the top.
    const float s = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 24.0f;
    path.applyTransform (juce::AffineTransform::scale (s).translated (bounds.getX() + (bounds.getWidth() - 24.0f * s) / 2.0f,
                                                                      bounds.getY() + (bounds.getHeight() - 24.0f * s) / 2.0f));
    g.setColour (colour);

    // filled true fills any icon, while the always-filled ones are filled even when it is false.
    if (filled || isAlwaysFilled (icon))
        g.fillPath (path);
    else
        g.strokePath (path, juce::PathStrokeType (strokeWidth * s, juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));
}

juce::Path LucideIcons::createIconPath (IconType icon)
{
    juce::Path p;

    // Coordinates are grid units with the origin at the top left and y growing downward.
    switch (icon)
    {
        case IconType::Play:
            polyline (p, { { 6, 4 }, { 20, 12 }, { 6, 20 } }, true);
            break;

        case IconType::Pause:
            // Two bars, each 3.5 wide and 16 tall, spanning 6 to 9.5 and 14.5 to 18, so they sit
            // evenly about x 12.
            roundedRect (p, 6, 4, 3.5f, 16, 1);
            roundedRect (p, 14.5f, 4, 3.5f, 16, 1);
            break;

        case IconType::Disc:
            circle (p, 12, 12, 10);
            circle (p, 12, 12, 3);
            circle (p, 12, 12, 1);
            break;

        case IconType::Headphones:
            // The headband is an open curve over the top from (3,14) to (21,14), and the ear cups
            // are separate rounded rectangles at each end of it.
            p.startNewSubPath (3, 14);
            p.cubicTo (3, 6, 21, 6, 21, 14);
            roundedRect (p, 2, 13, 4, 8, 1.5f);
            roundedRect (p, 18, 13, 4, 8, 1.5f);
            break;

        case IconType::Repeat:
            // Top arrowhead, then a line rising from (3,11) that bends into the top run at y 6;
            // the mirrored pair at the bottom runs left into the arrowhead at (3,18).
            polyline (p, { { 17, 2 }, { 21, 6 }, { 17, 10 } });
            p.startNewSubPath (3, 11);
            p.lineTo (3, 8);
            p.cubicTo (3, 6, 5, 6, 7, 6);
            p.lineTo (21, 6);
            polyline (p, { { 7, 22 }, { 3, 18 }, { 7, 14 } });
            p.startNewSubPath (21, 13);
            p.lineTo (21, 16);
            p.cubicTo (21, 18, 19, 18, 17, 18);
            p.lineTo (3, 18);
            break;

        // Each chevron is an open three-point line whose middle point is the tip.
        case IconType::ChevronLeft:  polyline (p, { { 15, 18 }, { 9, 12 }, { 15, 6 } }); break;
        case IconType::ChevronRight: polyline (p, { { 9, 18 }, { 15, 12 }, { 9, 6 } }); break;
        case IconType::ChevronDown:  polyline (p, { { 6, 9 }, { 12, 15 }, { 18, 9 } }); break;

        case IconType::Folder:
            folderOutline (p);
            break;

        case IconType::FolderPlus:
            folderOutline (p);
            // The plus is centred at (12,13.5), inside the folder body between y 7 and 20.
            polyline (p, { { 12, 10.5f }, { 12, 16.5f } });
            polyline (p, { { 9, 13.5f }, { 15, 13.5f } });
            break;

        case IconType::FolderX:
            folderOutline (p);
            // Two diagonals cross at the same centre as FolderPlus's mark.
            polyline (p, { { 10, 11.5f }, { 14, 15.5f } });
            polyline (p, { { 14, 11.5f }, { 10, 15.5f } });
            break;

        case IconType::Sparkles:
            // A four-pointed star made of four curves meeting at (12,3), (3,12), (12,21) and
            // (21,12), each bowing in toward the centre; the small plus at (19,5) is two open
            // strokes.
            p.startNewSubPath (12, 3);
            p.cubicTo (12, 8, 8, 12, 3, 12);
            p.cubicTo (8, 12, 12, 16, 12, 21);
            p.cubicTo (12, 16, 16, 12, 21, 12);
            p.cubicTo (16, 12, 12, 8, 12, 3);
            p.closeSubPath();
            polyline (p, { { 19, 3 }, { 19, 7 } });
            polyline (p, { { 17, 5 }, { 21, 5 } });
            break;

        case IconType::Music:
            // The note heads are circles at either end of the open stem-and-beam line.
            circle (p, 6, 18, 3);
            polyline (p, { { 9, 18 }, { 9, 5 }, { 21, 3 }, { 21, 16 } });
            circle (p, 18, 16, 3);
            break;

        case IconType::Volume2:
            // A closed speaker body, then two arcs of growing size as open curves.
            polyline (p, { { 4, 9.5f }, { 8, 9.5f }, { 13, 6 }, { 13, 18 }, { 8, 14.5f }, { 4, 14.5f } }, true);
            p.startNewSubPath (16, 9);
            p.cubicTo (18, 10.5f, 18, 13.5f, 16, 15);
            p.startNewSubPath (19, 6.5f);
            p.cubicTo (22.5f, 9.5f, 22.5f, 14.5f, 19, 17.5f);
            break;

        case IconType::Settings:
        {
            circle (p, 12, 12, 3);
            // The six teeth are one closed outline. Six steps of 1.0471976 radians make a full
            // turn, and each tooth visits radii 7, 10, 10, 7 at offsets of -0.26, -0.16, +0.16 and
            // +0.26 about its angle, so its tip is narrower than its base.
            bool first = true;
            for (int i = 0; i < 6; ++i)
            {
                const float a = (float) i * 1.0471976f;
                const std::pair<float, float> teeth[] = { { 7.0f, a - 0.26f }, { 10.0f, a - 0.16f },
                                                          { 10.0f, a + 0.16f }, { 7.0f, a + 0.26f } };
                for (auto [r, angle] : teeth)
                {
                    const P pt (12.0f + r * std::cos (angle), 12.0f + r * std::sin (angle));
                    // Only tooth 0's first point starts the sub-path; every later point, across
                    // teeth too, is joined by a line, so the gaps between teeth run as chords at
                    // radius 7.
                    if (first) p.startNewSubPath (pt);
                    else       p.lineTo (pt);
                    first = false;
                }
            }
            // Closing joins the last tooth back to the first.
            p.closeSubPath();
            break;
        }

        case IconType::Maximize2:
            // Two corner brackets, each with a diagonal reaching in toward the centre from (21,3)
            // and from (3,21).
            polyline (p, { { 15, 3 }, { 21, 3 }, { 21, 9 } });
            polyline (p, { { 21, 3 }, { 14, 10 } });
            polyline (p, { { 9, 21 }, { 3, 21 }, { 3, 15 } });
            polyline (p, { { 3, 21 }, { 10, 14 } });
            break;

        case IconType::SlidersVertical:
            // Three vertical tracks, each with a short knob at a different height.
            polyline (p, { { 4, 3 }, { 4, 21 } });
            polyline (p, { { 2, 8 }, { 6, 8 } });
            polyline (p, { { 12, 3 }, { 12, 21 } });
            polyline (p, { { 10, 15 }, { 14, 15 } });
            polyline (p, { { 20, 3 }, { 20, 21 } });
            polyline (p, { { 18, 9 }, { 22, 9 } });
            break;

        case IconType::Zap:
            polyline (p, { { 13, 2 }, { 3, 14 }, { 12, 14 }, { 11, 22 }, { 21, 10 }, { 12, 10 } }, true);
            break;

        case IconType::Monitor:
            roundedRect (p, 2, 5, 20, 14, 2);
            polyline (p, { { 12, 19 }, { 12, 22 } });
            polyline (p, { { 8, 22 }, { 16, 22 } });
            break;

        case IconType::Ellipsis:
            circle (p, 5.5f, 12, 1.5f);
            circle (p, 12, 12, 1.5f);
            circle (p, 18.5f, 12, 1.5f);
            break;

        case IconType::Plus:
            polyline (p, { { 12, 5 }, { 12, 19 } });
            polyline (p, { { 5, 12 }, { 19, 12 } });
            break;

        case IconType::Minus:
            polyline (p, { { 5, 12 }, { 19, 12 } });
            break;

        case IconType::Search:
            // The lens is centred at (10.5,10.5); the handle starts inside its rim and runs out to
            // (20,20).
            circle (p, 10.5f, 10.5f, 6.5f);
            polyline (p, { { 14.5f, 14.5f }, { 20, 20 } });
            break;

        case IconType::CircleDot:
            circle (p, 12, 12, 9);
            circle (p, 12, 12, 3);
            break;

        case IconType::Layers:
            // The top sheet is a closed diamond; the two lower ones are open V shapes, each 5
            // units below the last.
            polyline (p, { { 12, 2 }, { 22, 7 }, { 12, 12 }, { 2, 7 } }, true);
            polyline (p, { { 2, 12 }, { 12, 17 }, { 22, 12 } });
            polyline (p, { { 2, 17 }, { 12, 22 }, { 22, 17 } });
            break;

        case IconType::Keyboard:
            roundedRect (p, 2, 4, 20, 16, 2);
            polyline (p, { { 6, 16 }, { 18, 16 } });
            // The keys are one-unit dashes, four to a row at y 8 and y 12, above the space bar at
            // y 16.
            for (float rowY : { 8.0f, 12.0f })
                for (float x : { 6.0f, 10.0f, 14.0f, 17.5f })
                    polyline (p, { { x, rowY }, { x + 1.0f, rowY } });
            break;

        case IconType::Coffee:
            // The cup is closed; the handle is an open curve off the cup's right side, and the
            // three steam lines stand above the rim.
            p.startNewSubPath (3, 8);
            p.lineTo (17, 8);
            p.lineTo (17, 16);
            p.cubicTo (17, 18.5f, 15, 20, 12, 20);
            p.lineTo (8, 20);
            p.cubicTo (5, 20, 3, 18.5f, 3, 16);
            p.closeSubPath();
            p.startNewSubPath (17, 9.5f);
            p.cubicTo (20.5f, 9.5f, 21.5f, 11.5f, 20, 13.8f);
            p.cubicTo (19, 15.5f, 17.6f, 15.8f, 17, 15.5f);
            polyline (p, { { 7, 2.5f }, { 7, 5 } });
            polyline (p, { { 11, 2.5f }, { 11, 5 } });
            polyline (p, { { 15, 2.5f }, { 15, 5 } });
            break;

        case IconType::UsbDrive:
            // The connector runs from y 2 to 7.5 with two contact marks in it; the larger body
            // starts at y 7, overlapping the connector's lower edge.
            roundedRect (p, 8, 2, 8, 5.5f, 1.2f);
            polyline (p, { { 10, 3.8f }, { 10, 5 } });
            polyline (p, { { 14, 3.8f }, { 14, 5 } });
            roundedRect (p, 5.5f, 7, 13, 14.5f, 2.8f);
            polyline (p, { { 9.5f, 12 }, { 14.5f, 12 } });
            break;

        case IconType::SoundCloud:
            // Three bars of rising height, then the cloud as one closed outline starting at
            // (9,18); drawIcon always fills it.
            roundedRect (p, 1.5f, 13, 1.6f, 5, 0.8f);
            roundedRect (p, 4, 10.5f, 1.6f, 7.5f, 0.8f);
            roundedRect (p, 6.5f, 9, 1.6f, 9, 0.8f);
            p.startNewSubPath (9, 18);
            p.lineTo (20, 18);
            p.cubicTo (22.2f, 18, 23.5f, 16.5f, 23.5f, 14.5f);
            p.cubicTo (23.5f, 12.8f, 22, 11.2f, 20, 11.2f);
            p.cubicTo (19.8f, 7.5f, 16.5f, 5.5f, 13.5f, 6.5f);
            p.cubicTo (11.5f, 7.2f, 10, 9.2f, 9.8f, 11.5f);
            p.lineTo (9, 18);
            p.closeSubPath();
            break;

        case IconType::YouTube:
            roundedRect (p, 1.5f, 4.5f, 21, 15, 4.2f);
            polyline (p, { { 9.8f, 8.5f }, { 16.2f, 12 }, { 9.8f, 15.5f } }, true);
            // Even-odd filling makes the triangle inside the filled rounded rectangle a hole, so
            // the play mark shows through.
            p.setUsingNonZeroWinding (false);
            break;

        case IconType::Bookmark:
            // A closed outline with quadratic corners at the top and a notch up to (12,16) at the
            // bottom.
            p.startNewSubPath (19, 21);
            p.lineTo (12, 16);
            p.lineTo (5, 21);
            p.lineTo (5, 5);
            p.quadraticTo (5, 3, 7, 3);
            p.lineTo (17, 3);
            p.quadraticTo (19, 3, 19, 5);
            p.closeSubPath();
            break;

        case IconType::Check:
            polyline (p, { { 4, 12 }, { 9.5f, 17.5f }, { 20, 6.5f } });
            break;

        case IconType::Download:
            // The shaft ends at (12,15), the tip of the arrowhead, above a base line at y 19.
            polyline (p, { { 12, 3 }, { 12, 15 } });
            polyline (p, { { 7, 10 }, { 12, 15 }, { 17, 10 } });
            polyline (p, { { 4, 19 }, { 20, 19 } });
            break;

        case IconType::Video:
            // The camera body, then a closed trapezoid lens from x 15 to 22 on its right.
            roundedRect (p, 2, 5, 13, 14, 2);
            polyline (p, { { 15, 10 }, { 22, 6 }, { 22, 18 }, { 15, 14 } }, true);
            break;

        case IconType::Tag:
            // A closed outline with corners rounded by curves; the hole is a separate circle of
            // radius 1 at (7,7).
            p.startNewSubPath (11.5f, 2);
            p.lineTo (4, 2);
            p.cubicTo (2.9f, 2, 2, 2.9f, 2, 4);
            p.lineTo (2, 11.5f);
            p.cubicTo (2, 12, 2.2f, 12.5f, 2.6f, 12.9f);
            p.lineTo (11.8f, 22.1f);
            p.cubicTo (12.6f, 22.9f, 13.9f, 22.9f, 14.7f, 22.1f);
            p.lineTo (21.3f, 15.5f);
            p.cubicTo (22.1f, 14.7f, 22.1f, 13.4f, 21.3f, 12.6f);
            p.lineTo (12.9f, 2.6f);
            p.cubicTo (12.5f, 2.2f, 12, 2, 11.5f, 2);
            p.closeSubPath();
            circle (p, 7, 7, 1);
            break;

        case IconType::Trash2:
            polyline (p, { { 3, 6 }, { 21, 6 } });
            // The polyline leaves its sub-path open at (19,20), so the curves and lines that
            // follow extend it round the bottom and up to (5,6); the handle likewise continues
            // from the polyline ending at (8,4).
            polyline (p, { { 19, 6 }, { 19, 20 } });
            p.quadraticTo (19, 22, 17, 22);
            p.lineTo (7, 22);
            p.quadraticTo (5, 22, 5, 20);
            p.lineTo (5, 6);
            polyline (p, { { 8, 6 }, { 8, 4 } });
            p.quadraticTo (8, 2, 10, 2);
            p.lineTo (14, 2);
            p.quadraticTo (16, 2, 16, 4);
            p.lineTo (16, 6);
            polyline (p, { { 10, 11 }, { 10, 17 } });
            polyline (p, { { 14, 11 }, { 14, 17 } });
            break;

        // p stays empty, and drawIcon then draws nothing.
        default:
            break;
    }

    return p;
}
