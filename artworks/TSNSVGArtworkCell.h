#pragma once

// One row of the artworks list: the artwork drawn white, centred, or a spinner while its file
// is downloading (or after its download failed). The white picture comes from the image cache
// or is drawn in the background; a reused row shows only the picture of the artwork it holds
// now, never a late one of the artwork it held before.

#include "tools/TSNBaseToolCell.h"

#include "content/artworks/TSNSVGArtwork.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/ImageView.h"

#include <memory>
#include <string>

class TSNSVGArtworkCell : public TSNBaseToolCell {
public:
    /// The picture's box, as a share of the row's width and height.
    static constexpr double kImageShare = 0.8;

    explicit TSNSVGArtworkCell(std::string reuseIdentifier = {});

    const std::shared_ptr<kit::ImageView>& artworkImageView() const { return m_artworkImageView; }
    const std::shared_ptr<kit::ActivityIndicatorView>& activityIndicator() const {
        return m_activityIndicator;
    }
    /// The artwork whose picture the row waits for or shows (null: none).
    const std::shared_ptr<TSNSVGArtwork>& artwork() const { return m_artwork; }

    void setupWithArtwork(const std::shared_ptr<TSNSVGArtwork>& artwork);
    /// Downloading (2) or failed (3): only the spinner is shown.
    static bool needsToShowActivity(const TSNSVGArtwork& artwork);
    void setLoaderHidden(bool hidden);
    void setImageFromArtwork(const std::shared_ptr<TSNSVGArtwork>& artwork);

    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    void showArtworkImage(const gfx::Image& image);

    std::shared_ptr<kit::ImageView> m_artworkImageView;
    std::shared_ptr<kit::ActivityIndicatorView> m_activityIndicator;
    std::shared_ptr<TSNSVGArtwork> m_artwork;
};
