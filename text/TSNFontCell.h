#pragma once

// One row of the font tool: the font's sample text drawn in that very font, white, left-aligned
// 20 points in from the row's left edge and centred vertically. The sample pictures are drawn
// once per font, size and screen scale (ahead of time, off the main thread, when the text panel
// is made) and kept for the life of the process, so opening and scrolling the list lays out no
// text.

#include "tools/TSNBaseToolCell.h"

#include "content/TSNFont.h"
#include "platform/gfx/Image.h"
#include "platform/kit/ImageView.h"

#include <memory>
#include <string>
#include <vector>

class TSNFontCell : public TSNBaseToolCell {
public:
    static constexpr double kLeftInset = 20;

    explicit TSNFontCell(std::string reuseIdentifier = {});

    /// Shows the font's sample (nothing for a font that is not installed).
    void setupWithFont(const TSNFont& font);
    /// The picture shown (the sample drawn in its font).
    const std::shared_ptr<kit::ImageView>& fontLabel() const { return m_fontLabel; }

    /// The sample picture of a font, from the cache or drawn now (null when not installed or
    /// empty).
    static gfx::Image sampleImageForFont(const TSNFont& font);
    /// How many sample pictures have been drawn on the main thread so far (the cache's misses).
    static std::size_t sampleImagesDrawn();
    /// Draws the samples of `fonts` that are not cached yet on a background queue and caches
    /// them on the main queue, so that the first opening of the font tool finds them ready.
    static void prewarmSamples(const std::vector<TSNFont>& fonts);

    void layoutSubviews() override;

private:
    std::shared_ptr<kit::ImageView> m_fontLabel;
};
