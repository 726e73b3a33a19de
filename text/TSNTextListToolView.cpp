/*
 * Passes the element on to the base list tool and, when it is a text element, also stores it as
 * the text element to edit and lets the tool refresh.
 */
#include "text/TSNTextListToolView.h"

#include "text/TSNTextElementView.h"

void TSNTextListToolView::editDrawableElement(std::shared_ptr<TSNDrawableElementView> element) {
    TSNListToolView::editDrawableElement(element);
    if (element && element->type() == 1) {
        if (auto text = std::dynamic_pointer_cast<TSNTextElementView>(std::move(element))) {
            setTextElementToEdit(std::move(text));
        }
    }
}

// Every call runs textElementDidChange, even when the element is the one already stored.
void TSNTextListToolView::setTextElementToEdit(std::shared_ptr<TSNTextElementView> element) {
    m_textElementToEdit = std::move(element);
    textElementDidChange();
}
