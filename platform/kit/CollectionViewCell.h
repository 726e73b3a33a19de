#pragma once

// One item of a collection view (the stand-in for a UICollectionViewCell): a content view that
// fills the item and holds what the application shows, an optional background view and a
// selected-background view shown while the item is selected or highlighted. Collection views
// reuse cells: prepareForReuse runs before a cell is handed out again.
//
// Cells are made with std::make_shared<Cell>(reuseIdentifier); subclasses add their views to
// contentView() (the cell's own subviews are installed when it joins a view tree).

#include "platform/kit/ReusableCell.h"

#include <memory>
#include <string>

namespace kit {

class CollectionViewCell : public ReusableCell {
public:
    explicit CollectionViewCell(std::string reuseIdentifier = {});

    // The selected background (selectedBackgroundView()) is shown behind the content while
    // selected or highlighted; none by default.

    virtual void setSelected(bool selected);
    virtual void setHighlighted(bool highlighted);

protected:
    void updateSelectionBackground(SelectionAnimated animated) override;
};

} // namespace kit
