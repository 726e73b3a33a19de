/*
 * Builds default library configurations and supplies the fallback album order, which
 * setAlbumsSortComparator puts back when it is given an empty comparator.
 */
#include "photos/VXRPhotoLibraryConfigurations.h"

#include "photos/VXRPhotoAlbum.h"

std::shared_ptr<VXRPhotoLibraryConfigurations>
VXRPhotoLibraryConfigurations::defaultConfigurations() {
    return std::make_shared<VXRPhotoLibraryConfigurations>();
}

VXRComparisonResult VXRPhotoLibraryConfigurations::defaultAlbumsOrder(const VXRPhotoAlbum& a,
                                                                      const VXRPhotoAlbum& b) {
    const long countA = a.assetsNumber();
    const long countB = b.assetsNumber();
    // More photos sorts first. Counts 12 and 5 give Ascending, so the 12-photo album goes ahead;
    // the reverse pair gives Descending.
    if (countA > countB) {
        return VXRComparisonResult::OrderedAscending;
    }
    if (countA < countB) {
        return VXRComparisonResult::OrderedDescending;
    }
    return VXRComparisonResult::OrderedSame;
}

void VXRPhotoLibraryConfigurations::setAlbumsSortComparator(AlbumsSortComparator comparator) {
    m_albumsSortComparator =
        comparator ? std::move(comparator) : AlbumsSortComparator(&defaultAlbumsOrder);
}
