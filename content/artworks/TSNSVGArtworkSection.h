#pragma once

// A titled section of artworks in the list.

#include "content/artworks/TSNSVGArtwork.h"

#include <memory>
#include <string>
#include <vector>

class TSNSVGArtworkSection {
public:
    std::uint64_t id = 0;
    /// Localization key of the title ("loc_title").
    std::string title;
    /// Unfolded at start unless the user folded it ("is_open_on_start", NO when absent).
    bool openOnStart = false;
    std::vector<std::shared_ptr<TSNSVGArtwork>> items;

    std::string localizedTitle() const;
    /// nullptr when out of range.
    std::shared_ptr<TSNSVGArtwork> artworkAtIndex(std::size_t index) const;
};
