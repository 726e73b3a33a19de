#pragma once

// One row of a table view (the stand-in for a UITableViewCell): a content view that fills the
// row and holds what the application shows, an optional background view, a selected-background
// view shown while the row is selected or highlighted, and the separator line the table
// manages. Tables reuse cells: prepareForReuse runs before a cell is handed out again.
//
// Cells are made with std::make_shared<Cell>(reuseIdentifier); subclasses add their views to
// contentView() (the cell's own subviews are installed when it joins a view tree).

#include "platform/kit/View.h"

#include <memory>
#include <string>

namespace kit {

class TableView;

enum class TableViewCellSelectionStyle { None, Default };

enum class SelectionAnimated { No, Yes };

class TableViewCell : public View {
public:
    static constexpr double kSelectionFadeDuration = 0.25;

    explicit TableViewCell(std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }

    /// Fills the cell; the application's views go here.
    const std::shared_ptr<View>& contentView() const { return m_contentView; }
    const std::shared_ptr<View>& backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<View> view);
    /// Shown behind the content while selected or highlighted (a light grey view when none is
    /// set and the selection style is Default).
    const std::shared_ptr<View>& selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);
    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle style);

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, SelectionAnimated animated = SelectionAnimated::No);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted,
                                SelectionAnimated animated = SelectionAnimated::No);

    /// Called before the table hands the cell out again; the base clears selection and
    /// highlight and makes the cell opaque and visible again. Overrides call the base.
    virtual void prepareForReuse();

    /// The separator line at the bottom (the table shows, colours and places it).
    const std::shared_ptr<View>& separatorView() const { return m_separator; }

    void layoutSubviews() override;
    void didMoveToSuperview() override;

private:
    friend class TableView;

    void installSubviews();
    void updateSelectionBackground(SelectionAnimated animated);
    void setSeparator(bool visible, const gfx::Color& color, double left, double right,
                      double thickness);

    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<View> m_backgroundView;
    std::shared_ptr<View> m_selectedBackgroundView;
    std::shared_ptr<View> m_defaultSelectedBackground;
    std::shared_ptr<View> m_separator;
    TableViewCellSelectionStyle m_selectionStyle = TableViewCellSelectionStyle::Default;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_installed = false;
    bool m_separatorVisible = false;
    double m_separatorLeft = 0;
    double m_separatorRight = 0;
    double m_separatorThickness = 0.5;
};

} // namespace kit
