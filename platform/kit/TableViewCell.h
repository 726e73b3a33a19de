#pragma once

// One row of a table view (the stand-in for a UITableViewCell): a content view that fills the
// row and holds what the application shows, an optional background view, a selected-background
// view shown while the row is selected or highlighted, and the separator line the table
// manages. Tables reuse cells: prepareForReuse runs before a cell is handed out again.
//
// Cells are made with std::make_shared<Cell>(reuseIdentifier); subclasses add their views to
// contentView() (the cell's own subviews are installed when it joins a view tree).

#include "platform/kit/ReusableCell.h"

#include <memory>
#include <string>

namespace kit {

class TableView;

enum class TableViewCellSelectionStyle { None, Default };

class TableViewCell : public ReusableCell {
public:
    static constexpr double kSelectionFadeDuration = 0.25;

    explicit TableViewCell(std::string reuseIdentifier = {});

    // The selected background (selectedBackgroundView()) is shown behind the content while
    // selected or highlighted (a light grey view when none is set and the selection style is
    // Default).
    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle style);

    virtual void setSelected(bool selected, SelectionAnimated animated = SelectionAnimated::No);
    virtual void setHighlighted(bool highlighted,
                                SelectionAnimated animated = SelectionAnimated::No);

    /// The separator line at the bottom (the table shows, colours and places it).
    const std::shared_ptr<View>& separatorView() const { return m_separator; }

    void layoutSubviews() override;

protected:
    void updateSelectionBackground(SelectionAnimated animated) override;
    void installAccessorySubviews() override;

private:
    friend class TableView;

    void setSeparator(bool visible, const gfx::Color& color, double left, double right,
                      double thickness);

    std::shared_ptr<View> m_defaultSelectedBackground;
    std::shared_ptr<View> m_separator;
    TableViewCellSelectionStyle m_selectionStyle = TableViewCellSelectionStyle::Default;
    bool m_separatorVisible = false;
    double m_separatorLeft = 0;
    double m_separatorRight = 0;
    double m_separatorThickness = 0.5;
};

} // namespace kit
