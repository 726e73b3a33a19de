#pragma once

// What the cells of table and collection views have in common: a reuse identifier, a content
// view that fills the cell, an optional background view, a selected-background view shown
// while the cell is selected or highlighted, and the reset before reuse. The subclasses decide
// how the selected background comes and goes (updateSelectionBackground) and may add views of
// their own above the content (installAccessorySubviews).
//
// The cell's own subviews are installed when it joins a view tree (or is first laid out), not
// in the constructor, because a view can only hold subviews once it is owned by a shared_ptr.

#include "platform/kit/View.h"

#include <cstddef>
#include <memory>
#include <string>

namespace kit {

template <typename Cell> class CellReusePool;

enum class SelectionAnimated { No, Yes };

class ReusableCell : public View {
public:
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }

    /// Fills the cell; the application's views go here.
    const std::shared_ptr<View>& contentView() const { return m_contentView; }
    const std::shared_ptr<View>& backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);

    bool isSelected() const { return m_selected; }
    bool isHighlighted() const { return m_highlighted; }

    /// Called before the owning view hands the cell out again; the base clears selection and
    /// highlight and makes the cell opaque and visible again. Overrides call the base.
    virtual void prepareForReuse();

    /// Installs the subviews, then lays the content, background and selected background out
    /// over the whole cell.
    void layoutSubviews() override;
    void didMoveToSuperview() override;

protected:
    ReusableCell(const gfx::Rect& frame, std::string reuseIdentifier);

    bool isInstalled() const { return m_installed; }
    /// Shows or hides the selected background for the current state (without animation before
    /// the subviews are installed).
    virtual void updateSelectionBackground(SelectionAnimated animated) = 0;
    /// Adds subviews that go above the content view; called once, when the cell installs its
    /// subviews.
    virtual void installAccessorySubviews() {}
    /// Where a selected background goes among the subviews: just above the background view
    /// when that is shown, else at the bottom.
    std::size_t selectionBackgroundIndex() const;

    bool m_selected = false;
    bool m_highlighted = false;

private:
    template <typename Cell> friend class CellReusePool;

    void installSubviews();

    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<View> m_backgroundView;
    std::shared_ptr<View> m_selectedBackgroundView;
    bool m_installed = false;
};

} // namespace kit
