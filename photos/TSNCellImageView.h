#pragma once

// One thumbnail of the photo grid: an aspect-filled, clipped picture with a plain button over it
// that reports a tap. A tap reaches the selection block only while the view shows a picture; a
// view showing the placeholder of a photo that could not be read reports to its own block.

#include "platform/kit/ImageView.h"

#include <functional>
#include <memory>

namespace kit {
class Button;
}

class TSNCellImageView : public kit::ImageView {
public:
    using Block = std::function<void()>;

    static std::shared_ptr<TSNCellImageView> make();

    void setImageSelectedBlock(Block block) { m_imageSelectedBlock = std::move(block); }
    void setPlaceholderTappedBlock(Block block) { m_placeholderTappedBlock = std::move(block); }

    /// Shows the neutral tile of a photo that could not be read.
    void showPlaceholder();
    bool isShowingPlaceholder() const { return m_placeholder; }
    /// A picture (null clears the view).
    void showImage(const gfx::Image& image);

    /// The button's action.
    void onClick();

    const std::shared_ptr<kit::Button>& targetBtn() const { return m_targetBtn; }

    /// The neutral tile.
    static gfx::Image placeholderImage();

private:
    void build();

    std::shared_ptr<kit::Button> m_targetBtn;
    Block m_imageSelectedBlock;
    Block m_placeholderTappedBlock;
    bool m_placeholder = false;
};
