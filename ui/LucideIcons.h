#pragma once

#include <juce_graphics/juce_graphics.h>

// The program's 35 stroke icons, built as vector paths on a 24x24 grid and
// drawn at any size.
class LucideIcons
{
public:
    enum class IconType
    {
        Play, Pause, Disc, Headphones, Repeat, ChevronLeft, ChevronRight, ChevronDown,
        Folder, FolderPlus, FolderX, Sparkles, Music, Volume2, Settings, Maximize2,
        SlidersVertical, Zap, Monitor, Ellipsis, Plus, Minus, Search, CircleDot,
        Layers, Keyboard, Coffee, UsbDrive, SoundCloud, YouTube, Bookmark, Check,
        Download, Video, Tag, Trash2
    };

    static constexpr int numIcons = 36;

    // Fits the 24x24 grid to the shorter side of the bounds, centred. Play,
    // SoundCloud and YouTube are always filled; the others are stroked
    // (width scaled with the icon) unless filled is true.
    static void drawIcon (juce::Graphics& g, IconType icon, juce::Rectangle<float> bounds,
                          juce::Colour colour, float strokeWidth, bool filled);

    // The icon's path in grid units; empty for a value outside the set.
    static juce::Path createIconPath (IconType icon);

    static bool isAlwaysFilled (IconType icon);
};
