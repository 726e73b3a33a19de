#pragma once

// What a person sees of a screen's words and buttons on a small device: every button and every
// label with text that is on screen lies inside the window, shows its whole text, and covers no
// other one. Views in scrolling content (list rows, pages of a carousel) are looked at only where
// they are wholly in sight; a label inside a button counts as the button's. A label is judged by
// where its text is drawn, not by its frame.

#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/View.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

class ScreenFit {
public:
    /// What a screen's design allows: labels that carry a person's words (an album's name) may
    /// be cut short with an ellipsis; views placed on purpose past an edge or over a neighbour
    /// are left out of those two checks.
    struct Allowances {
        std::function<bool(const kit::Label&)> mayBeCut;
        std::function<bool(const kit::View&)> placedByDesign;
    };

    /// The faults of everything shown in `window`, one line each (empty: it fits).
    static std::vector<std::string> faults(kit::View& window, Allowances allowances = {}) {
        ScreenFit fit(window, std::move(allowances));
        fit.walk(window, window.bounds(), {});
        fit.checkOverlaps();
        return fit.m_faults;
    }

    /// The faults, one a line, for a test's message.
    static std::string describe(const std::vector<std::string>& faults) {
        std::string text;
        for (const auto& fault : faults) {
            text += fault + "\n";
        }
        return text;
    }

private:
    struct Item {
        std::shared_ptr<kit::View> view;
        gfx::Rect frame;
        std::string name;
    };

    ScreenFit(kit::View& window, Allowances allowances)
        : m_window(window), m_allowances(std::move(allowances)) {}

    bool placedByDesign(const kit::View& view) const {
        return m_allowances.placedByDesign && m_allowances.placedByDesign(view);
    }

    static std::string nameOf(const kit::View& view) {
        if (const auto* label = dynamic_cast<const kit::Label*>(&view)) {
            return "label \"" + label->text() + "\"";
        }
        if (const auto* button = dynamic_cast<const kit::Button*>(&view)) {
            const auto& title = button->titleLabel();
            return "button \"" + (title ? title->text() : std::string()) + "\"";
        }
        return "view";
    }

    static std::string rect(const gfx::Rect& r) {
        std::ostringstream out;
        out << r.origin.x << "," << r.origin.y << " " << r.size.width << "x" << r.size.height;
        return out.str();
    }

    /// Which ways the content around a view scrolls: there, what the scrolling hides is no fault.
    struct Scrolling {
        bool across = false;
        bool down = false;
    };

    /// `visible`: the part of the window the clipping ancestors leave.
    void walk(kit::View& view, const gfx::Rect& visible, Scrolling scrolling) {
        for (const auto& child : view.subviews()) {
            if (child->isHidden() || child->alpha() < 0.01) {
                continue;
            }
            const gfx::Rect frame = child->convertRectTo(child->bounds(), &m_window);
            const bool cutAcross =
                frame.minX() < visible.minX() - 0.01 || frame.maxX() > visible.maxX() + 0.01;
            const bool cutDown =
                frame.minY() < visible.minY() - 0.01 || frame.maxY() > visible.maxY() + 0.01;
            const auto* button = dynamic_cast<const kit::Button*>(child.get());
            const auto* label = dynamic_cast<const kit::Label*>(child.get());
            const bool control = button || (label && !label->text().empty());
            if (control && !frame.isEmpty()) {
                const bool scrolledOut =
                    (cutAcross && scrolling.across) || (cutDown && scrolling.down);
                if ((cutAcross || cutDown) && !scrolledOut && !placedByDesign(*child)) {
                    m_faults.push_back(nameOf(*child) + " at " + rect(frame) +
                                       " is not wholly in sight");
                }
                if (!cutAcross && !cutDown) {
                    if (label) {
                        checkText(*label, frame);
                    }
                    m_items.push_back(
                        {child, label ? textFrame(*label, frame) : frame, nameOf(*child)});
                }
            }
            if (button) {
                continue; // its title and picture are the button
            }
            Scrolling inner = scrolling;
            if (const auto scroll = std::dynamic_pointer_cast<kit::ScrollView>(child)) {
                inner.across = inner.across || scroll->contentSize().width > frame.width() + 0.5;
                inner.down = inner.down || scroll->contentSize().height > frame.height() + 0.5;
            }
            const gfx::Rect shown = child->clipsToBounds() ? visible.intersection(frame) : visible;
            if (!shown.isEmpty()) {
                walk(*child, shown, inner);
            }
        }
    }

    /// Where a label's text is drawn in its frame: a label as wide as a bar may hold a short
    /// title between the bar's buttons.
    static gfx::Rect textFrame(const kit::Label& label, const gfx::Rect& frame) {
        const gfx::Size natural = label.intrinsicContentSize();
        const double width = std::min(frame.width(), natural.width);
        const double height = std::min(frame.height(), natural.height);
        double x = frame.minX();
        switch (label.textAlignment()) {
        case typeset::TextAlignment::Center:
            x += (frame.width() - width) / 2;
            break;
        case typeset::TextAlignment::Right:
            x += frame.width() - width;
            break;
        default:
            break;
        }
        return {x, frame.minY() + (frame.height() - height) / 2, width, height};
    }

    void checkText(const kit::Label& label, const gfx::Rect& frame) {
        if (m_allowances.mayBeCut && m_allowances.mayBeCut(label) &&
            label.lineBreakMode() != kit::LineBreakMode::Clip) {
            return;
        }
        const gfx::Size natural = label.intrinsicContentSize();
        double neededWidth = natural.width;
        if (label.adjustsFontSizeToFitWidth()) {
            neededWidth *= label.minimumScaleFactor();
        }
        if (label.numberOfLines() == 1 && frame.width() + 0.5 < neededWidth) {
            m_faults.push_back(nameOf(label) + " is cut: " + std::to_string(frame.width()) +
                               " wide for " + std::to_string(neededWidth));
        }
        const double neededHeight = label.sizeThatFits({frame.width(), 0}).height;
        if (label.numberOfLines() != 1 && !label.adjustsFontSizeToFitWidth() &&
            frame.height() + 0.5 < neededHeight) {
            m_faults.push_back(nameOf(label) + " is cut: " + std::to_string(frame.height()) +
                               " high for " + std::to_string(neededHeight));
        }
    }

    void checkOverlaps() {
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            for (std::size_t j = i + 1; j < m_items.size(); ++j) {
                const Item& a = m_items[i];
                const Item& b = m_items[j];
                if (a.view->isDescendantOf(*b.view) || b.view->isDescendantOf(*a.view) ||
                    (placedByDesign(*a.view) && placedByDesign(*b.view))) {
                    continue;
                }
                const gfx::Rect common = a.frame.intersection(b.frame);
                if (!common.isEmpty() && common.width() > 0.5 && common.height() > 0.5) {
                    m_faults.push_back(a.name + " at " + rect(a.frame) + " covers " + b.name +
                                       " at " + rect(b.frame));
                }
            }
        }
    }

    kit::View& m_window;
    Allowances m_allowances;
    std::vector<Item> m_items;
    std::vector<std::string> m_faults;
};

} // namespace testsupport
