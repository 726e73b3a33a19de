#pragma once

// The position of a row (tables) or an item (collections): a section and an index in it.
// Ordered by section, then row.

#include <compare>
#include <string>

namespace kit {

struct IndexPath {
    int section = 0;
    int row = 0;

    constexpr IndexPath() = default;
    constexpr IndexPath(int sectionIndex, int rowIndex) : section(sectionIndex), row(rowIndex) {}

    static constexpr IndexPath forRow(int row, int section) { return {section, row}; }
    static constexpr IndexPath forItem(int item, int section) { return {section, item}; }
    /// The index in the section under its collection name.
    constexpr int item() const { return row; }

    friend constexpr auto operator<=>(const IndexPath&, const IndexPath&) = default;

    std::string description() const {
        return "[" + std::to_string(section) + ", " + std::to_string(row) + "]";
    }
};

} // namespace kit
