#pragma once

// One item of a collection view (the stand-in for a UICollectionViewCell): a content view that
// fills the item and holds what the application shows, an optional background view and a
// selected-background view shown while the item is selected or highlighted. Collection views
// reuse cells: prepareForReuse runs before a cell is handed out again.
//
// Cells are made with std::make_shared<Cell>(reuseIdentifier); subclasses add their views to
// contentView() (the cell's own subviews are installed when it joins a view tree).

#include "platform/kit/View.h"

#include <memory>
#include <string>

namespace kit {

class CollectionViewCell : public View {
public:
    explicit CollectionViewCell(std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }

    const std::shared_ptr<View>& contentView() const { return m_contentView; }
    const std::shared_ptr<View>& backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<View> view);
    /// Shown behind the content while selected or highlighted; none by default.
    const std::shared_ptr<View>& selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted);

    /// Called before the collection view hands the cell out again; the base clears selection
    /// and highlight and makes the cell opaque and visible again. Overrides call the base.
    virtual void prepareForReuse();

    void layoutSubviews() override;
    void didMoveToSuperview() override;

private:
    friend class CollectionView;

    void installSubviews();
    void updateSelectionBackground();

    std::string m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<View> m_backgroundView;
    std::shared_ptr<View> m_selectedBackgroundView;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_installed = false;
};

} // namespace kit
