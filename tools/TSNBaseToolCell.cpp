/*
 * Gives each tool row a transparent background and a selected background of the tint colour at 0.6
 * alpha.
 */
#include "tools/TSNBaseToolCell.h"

#include "ui/UIColor+TSNColors.h"

TSNBaseToolCell::TSNBaseToolCell(std::string reuseIdentifier)
    : kit::TableViewCell(std::move(reuseIdentifier)) {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    auto selected = kit::View::make();
    selected->setBackgroundColor(tsn_defaultTintColorWithAlpha(0.6));
    setSelectedBackgroundView(selected);
}
