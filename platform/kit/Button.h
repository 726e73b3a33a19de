#pragma once

// A push button of the custom type (the stand-in for UIButton): image, background image,
// title (plain or attributed), title colour and title font, each set per control state.
//
// Looking up a value for a state: the value set for exactly that state; else, for a state
// that includes Selected, the value set for Selected; else the value set for Normal. (So
// Selected|Highlighted falls back to Selected, then Normal; Disabled to Normal.)
//
// Layout: the background image fills the bounds (backgroundRectForBounds). The image and the
// title sit side by side (image first) in the content rectangle (the bounds inset by
// contentEdgeInsets), placed as a group by the content alignments; each is then shifted by its
// own edge insets (titleEdgeInsets / imageEdgeInsets: for centred content by half the
// difference of the opposite insets). An image larger than the content rectangle is scaled
// down to fit it, keeping its aspect ratio; the title gets the width that remains.
//
// adjustsImageWhenHighlighted (default on) darkens the image and background image while
// highlighted when no image was set for a highlighted state; adjustsImageWhenDisabled (on)
// draws them at half strength while disabled when none was set for a disabled state.
//
// imageView() and titleLabel() are the button's own children; set the label's font directly
// when no per-state font is wanted (a title too wide for the button is cut in the middle unless
// the label is told otherwise). The title colour for Normal is white unless set.

#include "platform/kit/Control.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kit {

class Button : public Control {
public:
    static constexpr double kDefaultTitleFontSize = 15;

    static std::shared_ptr<Button> make(const gfx::Rect& frame = {});

    explicit Button(const gfx::Rect& frame = {});

    // --- Per-state values (nullopt / a null image removes the entry) -----------------------
    void setImage(const gfx::Image& image, ControlState state = ControlState::Normal);
    gfx::Image image(ControlState state) const;
    void setBackgroundImage(const gfx::Image& image, ControlState state = ControlState::Normal);
    gfx::Image backgroundImage(ControlState state) const;
    void setTitle(std::optional<std::string> title, ControlState state = ControlState::Normal);
    std::optional<std::string> title(ControlState state) const;
    void setAttributedTitle(std::optional<typeset::AttributedString> title,
                            ControlState state = ControlState::Normal);
    std::optional<typeset::AttributedString> attributedTitle(ControlState state) const;
    void setTitleColor(std::optional<gfx::Color> color, ControlState state = ControlState::Normal);
    gfx::Color titleColor(ControlState state) const;
    void setTitleFont(std::optional<typeset::Font> font, ControlState state = ControlState::Normal);
    std::optional<typeset::Font> titleFont(ControlState state) const;

    // The values for the current state.
    gfx::Image currentImage() const { return image(state()); }
    gfx::Image currentBackgroundImage() const { return backgroundImage(state()); }
    std::optional<std::string> currentTitle() const { return title(state()); }
    gfx::Color currentTitleColor() const { return titleColor(state()); }

    // --- Parts and insets ------------------------------------------------------------------
    const std::shared_ptr<ImageView>& imageView() const { return m_imageView; }
    const std::shared_ptr<Label>& titleLabel() const { return m_titleLabel; }

    gfx::EdgeInsets contentEdgeInsets() const { return m_contentInsets; }
    void setContentEdgeInsets(const gfx::EdgeInsets& insets);
    gfx::EdgeInsets imageEdgeInsets() const { return m_imageInsets; }
    void setImageEdgeInsets(const gfx::EdgeInsets& insets);
    gfx::EdgeInsets titleEdgeInsets() const { return m_titleInsets; }
    void setTitleEdgeInsets(const gfx::EdgeInsets& insets);
    bool adjustsImageWhenHighlighted() const { return m_adjustWhenHighlighted; }
    void setAdjustsImageWhenHighlighted(bool adjusts);
    bool adjustsImageWhenDisabled() const { return m_adjustWhenDisabled; }
    void setAdjustsImageWhenDisabled(bool adjusts);

    // --- Geometry (overridable) --------------------------------------------------------------
    virtual gfx::Rect backgroundRectForBounds(const gfx::Rect& bounds) const;
    virtual gfx::Rect contentRectForBounds(const gfx::Rect& bounds) const;
    virtual gfx::Rect imageRectForContentRect(const gfx::Rect& contentRect) const;
    virtual gfx::Rect titleRectForContentRect(const gfx::Rect& contentRect) const;

    gfx::Size sizeThatFits(gfx::Size size) const override;
    gfx::Size intrinsicContentSize() const override;
    void layoutSubviews() override;

protected:
    bool claimsSingleTap() const override { return true; }
    void stateDidChange() override;

private:
    template <typename T>
    static std::optional<T> lookup(const std::map<ControlState, T>& values, ControlState state);
    void updateAppearance();
    /// The image and title sizes as laid out in `contentRect`.
    void contentSizes(const gfx::Rect& contentRect, gfx::Size& imageSize,
                      gfx::Size& titleSize) const;
    /// Where the image+title group starts in `contentRect` for a total size.
    gfx::Rect groupRect(const gfx::Rect& contentRect, gfx::Size groupSize) const;
    gfx::Image adjustedImage(const std::map<ControlState, gfx::Image>& images) const;
    bool hasTitle() const;

    std::map<ControlState, gfx::Image> m_images;
    std::map<ControlState, gfx::Image> m_backgroundImages;
    std::map<ControlState, std::string> m_titles;
    std::map<ControlState, typeset::AttributedString> m_attributedTitles;
    std::map<ControlState, gfx::Color> m_titleColors;
    std::map<ControlState, typeset::Font> m_titleFonts;

    std::shared_ptr<ImageView> m_backgroundView;
    std::shared_ptr<ImageView> m_imageView;
    std::shared_ptr<Label> m_titleLabel;
    /// The label's own font while a per-state font is shown.
    std::optional<typeset::Font> m_plainTitleFont;
    /// The intrinsic size last reported as changed.
    std::optional<gfx::Size> m_reportedSize;

    gfx::EdgeInsets m_contentInsets;
    gfx::EdgeInsets m_imageInsets;
    gfx::EdgeInsets m_titleInsets;
    bool m_adjustWhenHighlighted = true;
    bool m_adjustWhenDisabled = true;
};

/// The image darkened (as a highlighted button shows it) or at half strength (disabled).
gfx::Image darkenedImage(const gfx::Image& image);
gfx::Image fadedImage(const gfx::Image& image);

} // namespace kit
