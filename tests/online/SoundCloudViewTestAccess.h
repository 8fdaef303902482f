/*
 * Lets tests reach private members of SoundCloudLibraryView through a nested TestAccess aggregate
 * built from a view.
 */
#pragma once

// What the tests reach inside the SoundCloud view (see
// tests/support/ViewTestAccess.h for the pattern).
#include "online/SoundCloudLibraryView.h"

struct SoundCloudLibraryView::TestAccess
{
    SoundCloudLibraryView& view;

    // These default initialisers read view, which must stay declared first.
    decltype (SoundCloudLibraryView::downloads)& downloads = view.downloads;
    decltype (SoundCloudLibraryView::searchButton)& searchButton = view.searchButton;
    decltype (SoundCloudLibraryView::searchEditor)& searchEditor = view.searchEditor;
    decltype (SoundCloudLibraryView::statusLabel)& statusLabel = view.statusLabel;
    decltype (SoundCloudLibraryView::table)& table = view.table;
    decltype (SoundCloudLibraryView::titleLabel)& titleLabel = view.titleLabel;
};

// The result holds references into view and must not outlive it.
inline SoundCloudLibraryView::TestAccess testAccess (SoundCloudLibraryView& view) { return { view }; }
