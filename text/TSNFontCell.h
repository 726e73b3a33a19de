#pragma once

// One row of the font tool: the font's sample text drawn in that very font, white, left-aligned
// 20 points in from the row's left edge and centred vertically. The sample pictures are drawn
// once per font, size and screen scale and kept for the life of the process, so scrolling the
// list lays out no text.

#include "tools/TSNBaseToolCell.h"

#include "content/TSNFontsCollection.h"
#include "platform/gfx/Image.h"
#include "platform/kit/ImageView.h"

#include <memory>
#include <string>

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
    /// How many sample pictures have been drawn so far (the cache's misses).
    static std::size_t sampleImagesDrawn();

    void layoutSubviews() override;

private:
    std::shared_ptr<kit::ImageView> m_fontLabel;
};
