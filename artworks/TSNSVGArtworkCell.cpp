/*
 * Builds one artwork row and fills it. setupWithArtwork either shows only the spinner, or keeps
 * the artwork and asks it for its cached list picture, which arrives in showArtworkImage. The kept
 * artwork (m_artwork) is what the callback checks, so clearing it drops a pending picture;
 * setupWithArtwork with null or a busy artwork does that, and so does prepareForReuse.
 */
#include "artworks/TSNSVGArtworkCell.h"

TSNSVGArtworkCell::TSNSVGArtworkCell(std::string reuseIdentifier)
    : TSNBaseToolCell(std::move(reuseIdentifier)) {
    m_artworkImageView = kit::ImageView::make();
    m_artworkImageView->setContentMode(kit::ContentMode::Center);
    contentView()->addSubview(m_artworkImageView);
    m_activityIndicator = kit::ActivityIndicatorView::make(kit::ActivityIndicatorStyle::WhiteLarge);
    contentView()->addSubview(m_activityIndicator);
    setLoaderHidden(true);
}

void TSNSVGArtworkCell::layoutSubviews() {
    TSNBaseToolCell::layoutSubviews();
    const gfx::Size size = contentView()->bounds().size;
    // The picture's box is kImageShare of each side, centred: a 200 x 50 row gives a 160 x 40 box
    // at (20, 5).
    const gfx::Size box(size.width * kImageShare, size.height * kImageShare);
    m_artworkImageView->setFrame(gfx::Rect((size.width - box.width) / 2,
                                           (size.height - box.height) / 2, box.width, box.height));
    const gfx::Size spinner = m_activityIndicator->bounds().size;
    m_activityIndicator->setFrame(gfx::Rect((size.width - spinner.width) / 2,
                                            (size.height - spinner.height) / 2, spinner.width,
                                            spinner.height));
}

void TSNSVGArtworkCell::prepareForReuse() {
    TSNBaseToolCell::prepareForReuse();
    setLoaderHidden(true);
    // showArtworkImage may have switched the view to aspect fit, so a reused row starts centred
    // again.
    m_artworkImageView->setImage({});
    m_artworkImageView->setContentMode(kit::ContentMode::Center);
    // A row handed out again waits for nothing it asked for before.
    m_artwork.reset();
}

bool TSNSVGArtworkCell::needsToShowActivity(const TSNSVGArtwork& artwork) {
    const unsigned state = artwork.itemState();
    return state == TSNItemStateDownloading || state == TSNItemStateFailed;
}

void TSNSVGArtworkCell::setLoaderHidden(bool hidden) {
    if (hidden) {
        m_activityIndicator->stopAnimating();
    } else {
        m_activityIndicator->startAnimating();
    }
}

void TSNSVGArtworkCell::setupWithArtwork(const std::shared_ptr<TSNSVGArtwork>& artwork) {
    // Null clears the kept artwork so a pending picture is dropped, but leaves the image and the
    // spinner as they are.
    if (!artwork) {
        m_artwork.reset();
        return;
    }
    if (needsToShowActivity(*artwork)) {
        // Only the spinner: the row's earlier artwork must not come back with a late picture.
        m_artwork.reset();
        m_artworkImageView->setImage({});
        setLoaderHidden(false);
        return;
    }
    m_artwork = artwork;
    setImageFromArtwork(artwork);
}

void TSNSVGArtworkCell::setImageFromArtwork(const std::shared_ptr<TSNSVGArtwork>& artwork) {
    // Without a file nothing is asked for and the image and spinner stay as they are, while the
    // artwork set by setupWithArtwork stays kept.
    if (!artwork || !artwork->hasFile()) {
        return;
    }
    setLoaderHidden(false);
    std::weak_ptr<TSNSVGArtworkCell> weak =
        std::static_pointer_cast<TSNSVGArtworkCell>(sharedView());
    // The id is taken now and the cell is held weakly: a row that is freed or given another
    // artwork in the meantime ignores the picture.
    const std::uint64_t wanted = artwork->id();
    artwork->tsn_cachedImageForListWithCallback([weak, wanted](const gfx::Image& image) {
        const auto self = weak.lock();
        if (!self || !self->m_artwork || self->m_artwork->id() != wanted) {
            return;
        }
        self->showArtworkImage(image);
    });
}

void TSNSVGArtworkCell::showArtworkImage(const gfx::Image& image) {
    setLoaderHidden(true);
    // Only the width is checked: a 180-point-wide picture in a 200-wide row (160 box) is shrunk to
    // fit, while narrower ones stay centred at their own size.
    if (image.size().width > contentView()->bounds().size.width * kImageShare) {
        m_artworkImageView->setContentMode(kit::ContentMode::ScaleAspectFit);
    }
    m_artworkImageView->setImage(image);
}
