#include "text/TSNFontCell.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/MainThread.h"
#include "platform/gfx/ImageContext.h"
#include "platform/gfx/ScreenScale.h"
#include "platform/typeset/AttributedString.h"
#include "platform/typeset/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace {

using SampleKey = std::tuple<std::string, double, std::string, double>;

std::map<SampleKey, gfx::Image>& sampleCache() {
    static std::map<SampleKey, gfx::Image> cache;
    return cache;
}

std::size_t& drawnCount() {
    static std::size_t count = 0;
    return count;
}

SampleKey keyFor(const TSNFont& font, double scale) {
    return {font.fontName, font.fontSize, font.previewText, scale};
}

/// The sample drawn in its font (any thread); null when the font is missing or the text empty.
gfx::Image drawSample(const TSNFont& font, double scale) {
    const auto face = font.font();
    if (!face || font.previewText.empty()) {
        return {};
    }
    typeset::TextAttributes attributes;
    attributes.font = *face;
    attributes.foregroundColor = gfx::Color::white();
    const typeset::AttributedString string(font.previewText, attributes);
    const gfx::Size size =
        typeset::TextLayout::boundingRect(
            string, {typeset::TextLayout::kUnlimited, typeset::TextLayout::kUnlimited})
            .size;
    const gfx::Size side(std::ceil(std::max(1.0, size.width)), std::ceil(std::max(1.0, size.height)));
    gfx::ImageContext context(side, gfx::Opacity::Translucent, scale);
    typeset::TextLayout::drawInRect(context.canvas(), string, gfx::Rect({0, 0}, size));
    return context.takeImage();
}

} // namespace

TSNFontCell::TSNFontCell(std::string reuseIdentifier) : TSNBaseToolCell(std::move(reuseIdentifier)) {
    m_fontLabel = kit::ImageView::make();
    m_fontLabel->setContentMode(kit::ContentMode::Left);
    contentView()->addSubview(m_fontLabel);
}

void TSNFontCell::layoutSubviews() {
    TSNBaseToolCell::layoutSubviews();
    const gfx::Size size = contentView()->bounds().size;
    m_fontLabel->setFrame(gfx::Rect(kLeftInset, 0, size.width, size.height));
}

void TSNFontCell::setupWithFont(const TSNFont& font) { m_fontLabel->setImage(sampleImageForFont(font)); }

gfx::Image TSNFontCell::sampleImageForFont(const TSNFont& font) {
    TSN_ASSERT_MAIN_THREAD();
    SampleKey key = keyFor(font, gfx::mainScreenScale());
    auto& cache = sampleCache();
    if (const auto found = cache.find(key); found != cache.end()) {
        return found->second;
    }
    gfx::Image image = drawSample(font, std::get<3>(key));
    if (!image.isNull()) {
        ++drawnCount();
    }
    cache.emplace(std::move(key), image);
    return image;
}

void TSNFontCell::prewarmSamples(const std::vector<TSNFont>& fonts) {
    TSN_ASSERT_MAIN_THREAD();
    const double scale = gfx::mainScreenScale();
    std::vector<TSNFont> missing;
    for (const auto& font : fonts) {
        if (!sampleCache().contains(keyFor(font, scale))) {
            missing.push_back(font);
        }
    }
    if (missing.empty()) {
        return;
    }
    base::DispatchQueue::global().async([missing = std::move(missing), scale] {
        std::vector<std::pair<SampleKey, gfx::Image>> drawn;
        for (const auto& font : missing) {
            drawn.emplace_back(keyFor(font, scale), drawSample(font, scale));
        }
        base::DispatchQueue::main().async([drawn = std::move(drawn)] {
            for (const auto& [key, image] : drawn) {
                sampleCache().emplace(key, image); // a sample drawn meanwhile stays
            }
        });
    });
}

std::size_t TSNFontCell::sampleImagesDrawn() { return drawnCount(); }
