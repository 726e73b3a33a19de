#pragma once

// The base of the list tools (fonts, alignments, colours, filters, artworks): a plain table
// with a clear background, no separators and no vertical scroll indicator, which can bring a
// chosen row to the middle of the screen. The mouse wheel and a touchpad glide it smoothly.

#include "platform/kit/TableView.h"

#include <memory>

class TSNBaseToolTableView : public kit::TableView {
public:
    static std::shared_ptr<TSNBaseToolTableView> make();

    TSNBaseToolTableView();

    /// The delegate's height of row 0 of section 0; 0 when that section has no rows.
    double cellHeight();
    /// Scrolls `indexPath` towards the middle of the screen, kept within the content; a row
    /// beyond its section's last row does nothing.
    void moveToSelectedItem(const kit::IndexPath& indexPath);

    /// The wheel and the touchpad glide the list: each move adds to where the list is heading
    /// and the list eases there, so a run of wheel notches scrolls smoothly and coasts to rest.
    bool scrollWheel(gfx::Point delta) override;

private:
    gfx::Point m_wheelTarget;
    double m_lastWheelTime = -1;
};
