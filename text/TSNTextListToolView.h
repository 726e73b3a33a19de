#pragma once

// The base of the list tools that edit a text element (fonts, alignments): the tool keeps the
// text element it was given, if the element it edits is one, and hears when it changes.

#include "tools/TSNListToolView.h"

#include <memory>

class TSNTextElementView;

class TSNTextListToolView : public TSNListToolView {
public:
    const std::shared_ptr<TSNTextElementView>& textElementToEdit() const { return m_textElementToEdit; }

    /// Keeps the element; a text element also becomes the text element to edit.
    void editDrawableElement(std::shared_ptr<TSNDrawableElementView> element) override;
    void setTextElementToEdit(std::shared_ptr<TSNTextElementView> element);

protected:
    /// The text element to edit has been set; the tool shows its values (by default, the list
    /// reloaded with the row in use brought into view).
    virtual void textElementDidChange() { reloadListShowingRowInUse(); }

private:
    std::shared_ptr<TSNTextElementView> m_textElementToEdit;
};
