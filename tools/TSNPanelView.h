#pragma once

// The base of the panels of the editor's column: a narrow column of buttons in up to three
// stacks (top, centre, bottom), a selection bar on the column's left edge that marks the button
// whose tool is open, and a tool container that slides a tool out to the right of the column.
// Subclasses choose their buttons (setupContents) and what their taps do.
//
// All rows share one height, taken again at every layout from the screen's current height, so
// that a turn to landscape shrinks them until every button fits on the screen and a turn back
// lets them grow to their cap again. The selection bar follows its button's row.
//
// Touches on an open tool, which lies right of the column, count as inside the panel.
//
// Made by create<T>(...). Main thread.

#include "tools/TSNPanelElementView.h"
#include "tools/TSNToolView.h"

#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/View.h"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

class TSNPanelView;

class TSNPanelViewDelegate {
public:
    virtual ~TSNPanelViewDelegate() = default;
    /// The width the panel is about to take: its column plus its open tool.
    virtual void panelViewWillTakeWidth(TSNPanelView& panel, double width) = 0;
};

class TSNPanelView : public kit::View {
public:
    static constexpr double kAnimationDuration = 0.25;

    template <class T = TSNPanelView, class... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        auto panel = std::make_shared<T>(std::forward<Args>(args)...);
        panel->setupContents();
        return panel;
    }

    TSNPanelView();

    /// The column's width: 50 points on an "iPhone" model, else 66.
    static double columnWidth();
    /// The height of every row: 90 / 109 points at most, and at most the current screen
    /// height (it follows rotations) divided by `count`.
    static double rowHeightForCount(std::size_t count);
    /// How many rows the screen's height must hold for stacks of `top`, `center` and `bottom`
    /// views not to overlap: the centre stack is centred on the column, so it needs as much
    /// room above it as the taller of the top and bottom stacks (the top stack is at the top,
    /// the bottom one at the bottom).
    static std::size_t rowsToFit(std::size_t top, std::size_t center, std::size_t bottom);

    std::shared_ptr<TSNPanelViewDelegate> panelDelegate() const { return m_panelDelegate.lock(); }
    void setPanelDelegate(const std::shared_ptr<TSNPanelViewDelegate>& delegate) {
        m_panelDelegate = delegate;
    }

    const std::shared_ptr<TSNToolView>& presentedToolView() const { return m_presentedToolView; }
    const std::vector<std::shared_ptr<TSNPanelElementView>>& allPanelElements() const {
        return m_allPanelElements;
    }
    const std::shared_ptr<kit::View>& toolContainer() const { return m_toolContainer; }
    const std::shared_ptr<kit::View>& elementsContainer() const { return m_elementsContainer; }
    const std::shared_ptr<kit::View>& selectionView() const { return m_selectionView; }

    /// Builds the panel from nothing (containers, then the subclass's buttons).
    virtual void setupContents();
    /// Forgets the containers and the buttons.
    void reset();

    void setupWithElements(const std::vector<std::shared_ptr<kit::View>>& elements);
    void setupWithTopElements(const std::vector<std::shared_ptr<kit::View>>& top,
                              const std::vector<std::shared_ptr<kit::View>>& center,
                              const std::vector<std::shared_ptr<kit::View>>& bottom);

    /// Slides `tool` out beside the column, or swaps it for the open one.
    void presentToolView(const std::shared_ptr<TSNToolView>& tool, TSNPanelElementView* element);
    /// Slides the open tool away (nothing when none is open).
    void hidePresentedTool();
    void deselectElementsExcept(const TSNPanelElementView* element);
    void moveSelectionToElement(TSNPanelElementView& element);
    void hideSelectionView();
    /// Presses every button whose title (as given at creation) is `title`.
    void callActionWithTitle(std::string_view title);
    void setBackgroundHidden(bool hidden);

    bool pointInside(gfx::Point point, const kit::Event* event) const override;
    /// Gives the rows the height that the screen has now (a rotation changes it), then lays
    /// the panel out.
    void layoutSubviews() override;

protected:
    /// The standard tap of a tool button: opens its related tool on `element` when the button
    /// is now selected, else hides the open tool.
    void toggleRelatedTool(TSNPanelElementView& button,
                           const std::shared_ptr<TSNDrawableElementView>& element);

private:
    /// Puts the selection bar back on the panel's top, collapsed in height.
    void releaseSelectionFromElement();
    void bindSelection(std::shared_ptr<kit::LayoutConstraint> top,
                       std::shared_ptr<kit::LayoutConstraint> height);

    std::weak_ptr<TSNPanelViewDelegate> m_panelDelegate;
    std::shared_ptr<TSNToolView> m_presentedToolView;
    std::vector<std::shared_ptr<TSNPanelElementView>> m_allPanelElements;
    std::vector<std::shared_ptr<kit::View>> m_stacks;
    /// The first button's height in each stack (the others are equal to it).
    std::vector<std::shared_ptr<kit::LayoutConstraint>> m_rowHeights;
    std::size_t m_rowsToFit = 0;
    double m_rowHeight = 0;
    std::shared_ptr<kit::View> m_toolContainer;
    std::shared_ptr<kit::View> m_elementsContainer;
    std::shared_ptr<kit::View> m_selectionView;
    std::shared_ptr<kit::LayoutConstraint> m_widthConstraint;
    std::shared_ptr<kit::LayoutConstraint> m_toolLeft;
    std::shared_ptr<kit::LayoutConstraint> m_toolWidth;
    std::shared_ptr<kit::LayoutConstraint> m_selectionTop;
    std::shared_ptr<kit::LayoutConstraint> m_selectionHeight;
    std::shared_ptr<kit::LayoutConstraint> m_selectionWidth;
};
