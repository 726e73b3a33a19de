/*
 * Gives a section's title through localization and hands out its artworks by index, with null past
 * the end.
 */
#include "content/artworks/TSNSVGArtworkSection.h"

#include "platform/base/Localization.h"

std::string TSNSVGArtworkSection::localizedTitle() const {
    return base::localized(title);
}

std::shared_ptr<TSNSVGArtwork> TSNSVGArtworkSection::artworkAtIndex(std::size_t index) const {
    return index < items.size() ? items[index] : nullptr;
}
