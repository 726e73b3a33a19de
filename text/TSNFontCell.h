#pragma once

// One row of the font tool: the font's sample text drawn in that very font, white, left-aligned
// 20 points in from the row's left edge and centred vertically. The sample pictures are drawn
// once per font, size and screen scale and kept for the life of the process. They are drawn on a
// worker, one at a time: the samples of rows on screen first, then those asked for ahead (when
// the text panel is made). The main thread never draws a sample: a row whose sample is not drawn
// yet stays empty until it arrives, so opening, scrolling and tapping the list stay quick.

#include "tools/TSNBaseToolCell.h"

#include "content/TSNFont.h"
#include "platform/gfx/Image.h"
#include "platform/kit/ImageView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class TSNFontCell : public TSNBaseToolCell {
public:
    static constexpr double kLeftInset = 20;

    explicit TSNFontCell(std::string reuseIdentifier = {});

    /// Shows the font's sample (nothing for a font that is not installed); when it is not drawn
    /// yet, asks for it before every sample asked for ahead and shows it when it arrives.
    void setupWithFont(const TSNFont& font);
    /// The font of the row (none before the first setupWithFont).
    const std::optional<TSNFont>& shownFont() const { return m_font; }
    /// The picture shown (the sample drawn in its font).
    const std::shared_ptr<kit::ImageView>& fontLabel() const { return m_fontLabel; }

    /// The sample picture of a font when it has been drawn; null when it has not been drawn yet,
    /// or the font is not installed, or its text is empty.
    static gfx::Image sampleImageForFont(const TSNFont& font);
    /// How many sample pictures have been drawn so far (on the worker).
    static std::size_t sampleImagesDrawn();
    /// Asks for the samples of `fonts` that are not drawn yet, after those of rows on screen, so
    /// that the first opening of the font tool finds them ready.
    static void prewarmSamples(const std::vector<TSNFont>& fonts);

    /// Tests: while held, samples asked for wait and none is drawn; `false` lets the worker go.
    static void holdSampleDrawingForTesting(bool hold);
    /// Tests: the fonts of the samples drawn so far, in the order they were drawn.
    static std::vector<TSNFont> samplesDrawnInOrderForTesting();

    void layoutSubviews() override;

private:
    std::shared_ptr<kit::ImageView> m_fontLabel;
    /// The font whose sample the row waits for or shows.
    std::optional<TSNFont> m_font;
};
