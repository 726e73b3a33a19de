#pragma once

// One button of a panel's column: an icon above a short localised title. A tap toggles the
// selection (selectable buttons only) and then runs the selection block, which therefore sees
// the new state. The panel's selection bar, not the button, shows the selection.
//
// Made by elementWithIconName() or elementWithImage(). Main thread.

#include "tools/TSNToolView.h"

#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/View.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TSNPanelElementView : public kit::View {
public:
    using SelectionBlock = std::function<void(TSNPanelElementView&)>;

    static constexpr double kIconShare = 0.54;
    static constexpr double kTitleGap = 15;
    /// In a row too short for icon, gap and title (a landscape phone), the gap shrinks down to
    /// this, then the icon, so that the contents keep kRowMargin clear above and below and never
    /// run into the neighbouring rows.
    static constexpr double kMinTitleGap = 2;
    static constexpr double kRowMargin = 2;

    static std::shared_ptr<TSNPanelElementView> elementWithIconName(std::string_view iconName,
                                                                    std::string title);
    static std::shared_ptr<TSNPanelElementView> elementWithImage(const gfx::Image& image,
                                                                 std::string title);

    TSNPanelElementView(std::string title);

    const std::shared_ptr<kit::ImageView>& iconView() const { return m_iconView; }
    const std::shared_ptr<kit::Label>& titleLabel() const { return m_titleLabel; }
    /// The title given at creation (not localised).
    const std::string& title() const { return m_title; }

    void setSelectionBlock(SelectionBlock block) { m_selectionBlock = std::move(block); }
    bool isSelect() const { return m_isSelect; }
    void setIsSelect(bool select) { this->select(select, false); }
    /// Stores the flag when the element is selectable; `animation` changes nothing.
    void select(bool select, bool animation);
    bool selectable() const { return m_selectable; }
    void setSelectable(bool selectable) { m_selectable = selectable; }

    /// The tool the owning panel makes when this element becomes selected (empty: none).
    const TSNToolFactory& relatedToolClass() const { return m_relatedToolClass; }
    void setRelatedToolClass(TSNToolFactory factory) { m_relatedToolClass = std::move(factory); }

    /// The tap: toggles the selection, then runs the selection block.
    void callAction();
    /// When the tap that runs the selection block was made: the touch's input time for a tap
    /// on the button, the clock's time for callAction().
    double actionTime() const { return m_actionTime; }

    void layoutSubviews() override;

private:
    void setupContentsWithTitle(const std::string& title, const gfx::Image& image);
    void runAction(double time);

    std::string m_title;
    SelectionBlock m_selectionBlock;
    bool m_isSelect = false;
    bool m_selectable = true;
    double m_actionTime = 0;
    TSNToolFactory m_relatedToolClass;
    std::shared_ptr<kit::View> m_contentView;
    std::shared_ptr<kit::ImageView> m_iconView;
    std::shared_ptr<kit::Label> m_titleLabel;
    std::shared_ptr<kit::Button> m_button;
};
