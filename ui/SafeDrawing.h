#pragma once

#include <cmath>

// What a view draws from decoded or computed figures (curve points, levels,
// positions) goes through these first: a value that is not a finite number
// counts as 0, and coordinates are kept inside the view, so that nothing in
// a file can make a drawing reach outside its component (the framework's
// edge table writes out of its rows for such coordinates).
struct SafeDrawing
{
    // A curve point or level meant to lie in [0, 1]; not finite counts as 0.
    static float unit (float v) noexcept
    {
        if (! std::isfinite (v))
            return 0.0f;
        return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    }

    // A coordinate bounded to [low, high]; not finite counts as low.
    static float within (double v, float low, float high) noexcept
    {
        if (! std::isfinite (v) || v < (double) low)
            return low;
        return v < (double) high ? (float) v : high;
    }

    // A figure that may be used in arithmetic: not finite gives fallback.
    static double finiteOr (double v, double fallback) noexcept
    {
        return std::isfinite (v) ? v : fallback;
    }
};
