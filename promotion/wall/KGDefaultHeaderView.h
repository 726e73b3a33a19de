#pragma once

// The default header of a wall page: a background picture, the page's title (or a picture in
// its place), the pages button at the left and the back button ("Done") at the right.
//
// Every default header of the wall shows one font size: at each layout the largest size from
// 17 down to 9 points (steps of 0.5) at which the title, centred, leaves room for both buttons
// is found for every live header, and the smallest of them is used on all (8.5 when none fits).
// The delegate may replace the title label, the picture and both buttons; a replacement button
// keeps the actions of the one it replaces. Header buttons take touches up to 10 points outside
// their bounds. Main thread.

#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"

#include <memory>
#include <string>
#include <vector>

class KGDefaultHeaderButton : public kit::Button {
public:
    static constexpr double kTouchOutset = 10;
    /// Room left and right of the title inside the button, so that the buttons laid at the
    /// header's edges keep their titles off the screen's edges.
    static constexpr double kTitleMargin = 12;
    /// A button with the title margins.
    static std::shared_ptr<KGDefaultHeaderButton> make();
    bool pointInside(gfx::Point point, const kit::Event* event) const override;
};

class KGDefaultHeaderView : public kit::View {
public:
    static constexpr double kPhoneHeight = 44;
    static constexpr double kPadHeight = 56;
    static constexpr double kLargestFontSize = 17;
    static constexpr double kSmallestFontSize = 9;
    static constexpr double kNoFittingFontSize = 8.5;

    /// A header as wide as the screen, registered among the live headers.
    static std::shared_ptr<KGDefaultHeaderView> make();
    KGDefaultHeaderView();

    static std::vector<std::shared_ptr<KGDefaultHeaderView>> allDefaultHeaderViews();
    /// Fits one font size over every live header (see the header comment) and lays them out.
    static void adjustGlobalFontSizeUsingBounds(const gfx::Rect& bounds);
    double computeMaxSuitableFontSizeInRect(const gfx::Rect& rect);
    void layoutWithGeneralFontSize(double size);

    gfx::Image backgroundImage() const { return m_backgroundImageView->image(); }
    /// A picture also makes the header as high as the picture.
    void setBackgroundImage(const gfx::Image& image);
    const std::shared_ptr<kit::Label>& titleLabel() const { return m_titleLabel; }
    void setTitleLabel(const std::shared_ptr<kit::Label>& label);
    const std::shared_ptr<kit::View>& titlePictureView() const { return m_titlePictureView; }
    void setTitlePictureView(const std::shared_ptr<kit::View>& view);
    const std::shared_ptr<kit::Button>& backButton() const { return m_backButton; }
    void setBackButton(const std::shared_ptr<kit::Button>& button);
    const std::shared_ptr<kit::Button>& pagesButton() const { return m_pagesButton; }
    void setPagesButton(const std::shared_ptr<kit::Button>& button);

    void layoutSubviews() override;

private:
    void build();
    std::string fittingKey() const;
    void replaceButton(std::shared_ptr<kit::Button>& slot,
                       const std::shared_ptr<kit::Button>& button);
    void replaceSubview(const std::shared_ptr<kit::View>& old,
                        const std::shared_ptr<kit::View>& view);

    std::shared_ptr<kit::ImageView> m_backgroundImageView;
    std::shared_ptr<kit::Label> m_titleLabel;
    std::shared_ptr<kit::View> m_titlePictureView;
    std::shared_ptr<kit::Button> m_backButton;
    std::shared_ptr<kit::Button> m_pagesButton;
    /// Buttons replaced by the delegate's: their actions still run for the new ones.
    std::vector<std::shared_ptr<kit::Button>> m_replacedButtons;
    bool m_isUnderLayouting = false;
    std::string m_fittedFor;
};
