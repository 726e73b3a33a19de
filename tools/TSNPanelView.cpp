/*
 * Builds and drives an editor panel column. setupContents creates three layers in drawing order: a
 * tool container, a stacked elements container over it, and a selection bar over both.
 * setupWithTopElements then fills the elements container with up to three button stacks, keeping
 * one height constraint per stack so layoutSubviews can resize every row. presentToolView slides
 * the tool container out to the right by changing its left constant, and hidePresentedTool slides
 * it back; both first tell the delegate the width the panel is about to take. The selection bar
 * moves by swapping its top and height constraints between the panel's top and a button.
 */
#include "tools/TSNPanelView.h"

#include "tools/TSNDeviceValue.h"

#include "editor/TSNDrawableElementView.h"
#include "ui/UIColor+TSNColors.h"
#include "ui/UIView+TSNAligning.h"

#include "platform/base/MainThread.h"
#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/Screen.h"
#include "platform/kit/ViewAnimation.h"

#include <algorithm>

namespace {

// Animates whatever constraint changes are pending on `view` by running its layoutIfNeeded inside
// the panel's standard-length animation, so callers set constants first and then call this.
void animateLayout(const std::shared_ptr<kit::View>& view, kit::AnimationCurve curve,
                   kit::ViewAnimation::Completion completion = nullptr) {
    kit::AnimationOptions options;
    options.curve = curve;
    kit::ViewAnimation::animate(TSNPanelView::kAnimationDuration, 0, options,
                                [view] { view->layoutIfNeeded(); }, std::move(completion));
}

/// The height constraint that tsn_viewWithVerticalAlignedViews gave the first view of `stack`.
std::shared_ptr<kit::LayoutConstraint> firstRowHeight(kit::View& stack, kit::View& first) {
    // Looks at the first view's own constraints before the stack's and takes the first one on that
    // view's height with no second item, which is a constant height rather than one tied to
    // another view.
    for (auto* host : {&first, &stack}) {
        for (const auto& constraint : host->constraints()) {
            if (constraint->firstItem().get() == &first &&
                constraint->firstAttribute() == kit::LayoutAttribute::Height &&
                !constraint->secondItem()) {
                return constraint;
            }
        }
    }
    // With no such constraint the stack's rows keep the height given at setup, and layoutSubviews
    // cannot resize them.
    return nullptr;
}

} // namespace

TSNPanelView::TSNPanelView() {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
}

double TSNPanelView::columnWidth() { return tsn_phoneOr(50, 66); }

// Example: 8 rows on a screen 568 points tall gives 568 / 8 = 71, which is under either cap, so
// each row is 71; with 3 rows, 189 exceeds the cap and the cap wins.
double TSNPanelView::rowHeightForCount(std::size_t count) {
    const double cap = tsn_phoneOr(90, 109);
    // No rows: the cap is returned instead of dividing by zero.
    if (count == 0) {
        return cap;
    }
    return std::min(cap, kit::Screen::main().bounds().size.height / static_cast<double>(count));
}

std::size_t TSNPanelView::rowsToFit(std::size_t top, std::size_t center, std::size_t bottom) {
    if (center == 0) {
        // Without a centre stack, the top and bottom stacks only have to fit one after the other.
        return top + bottom;
    }
    // Example: top 2, centre 3, bottom 1 gives 3 + 2 * 2 = 7 rows.
    return center + 2 * std::max(top, bottom);
}

void TSNPanelView::layoutSubviews() {
    // Rows are resized only when setupWithTopElements kept height constraints, and only when the
    // height actually changed, so a layout at the same screen height touches no constraint.
    if (!m_rowHeights.empty()) {
        const double h = rowHeightForCount(m_rowsToFit);
        if (h != m_rowHeight) {
            m_rowHeight = h;
            for (const auto& constraint : m_rowHeights) {
                constraint->setConstant(h);
            }
        }
    }
    // The base layout runs after the constants change, so the new row heights take effect in this
    // same pass.
    kit::View::layoutSubviews();
}

void TSNPanelView::reset() {
    // Subviews leave the panel before their pointers are dropped.
    for (const auto& view : {m_toolContainer, m_elementsContainer, m_selectionView}) {
        if (view) {
            view->removeFromSuperview();
        }
    }
    m_toolContainer.reset();
    m_elementsContainer.reset();
    m_selectionView.reset();
    // The selection constraints can tie the bar to a button, so they are deactivated before they
    // are forgotten.
    kit::LayoutConstraint::deactivate({m_selectionTop, m_selectionHeight});
    m_selectionTop.reset();
    m_selectionHeight.reset();
    for (const auto& element : m_allPanelElements) {
        element->removeFromSuperview();
    }
    m_allPanelElements.clear();
    m_stacks.clear();
    m_rowHeights.clear();
    // With m_rowHeights empty and these back at zero, layoutSubviews stops resizing rows.
    m_rowsToFit = 0;
    m_rowHeight = 0;
    if (m_widthConstraint) {
        m_widthConstraint->setActive(false);
        m_widthConstraint.reset();
    }
    m_presentedToolView.reset();
}

void TSNPanelView::setupContents() {
    TSN_ASSERT_MAIN_THREAD();
    // reset runs first so a second call rebuilds the panel instead of adding a second set of
    // containers.
    reset();
    const double width = columnWidth();
    setTranslatesAutoresizingMaskIntoConstraints(false);
    // The panel's own width is only the column, so an open tool lies outside its bounds; this is
    // why pointInside also tests the tool container.
    m_widthConstraint = widthAnchor().constraintEqualToConstant(width);
    m_widthConstraint->setActive(true);

    m_toolContainer = kit::View::make();
    m_toolContainer->setBackgroundColor(tsn_defaultBlackColorWithAlpha(0.5));
    m_toolContainer->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(m_toolContainer);
    // Parks the container one column width to the left of the panel, with zero width, so it shows
    // nothing until presentToolView sets both constants.
    m_toolLeft = m_toolContainer->leftAnchor().constraintEqualTo(leftAnchor(), -width);
    m_toolWidth = m_toolContainer->widthAnchor().constraintEqualToConstant(0);
    kit::LayoutConstraint::activate({
        m_toolContainer->heightAnchor().constraintEqualTo(heightAnchor()),
        m_toolContainer->centerYAnchor().constraintEqualTo(centerYAnchor()),
        m_toolLeft,
        m_toolWidth,
    });

    // Added after the tool container, so it draws over it and covers the tool while the tool
    // slides across the column.
    m_elementsContainer = kit::View::make();
    m_elementsContainer->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(m_elementsContainer);
    kit::LayoutConstraint::activate({
        m_elementsContainer->leftAnchor().constraintEqualTo(leftAnchor()),
        m_elementsContainer->rightAnchor().constraintEqualTo(rightAnchor()),
        m_elementsContainer->topAnchor().constraintEqualTo(topAnchor()),
        m_elementsContainer->bottomAnchor().constraintEqualTo(bottomAnchor()),
    });
    setBackgroundHidden(false);

    // Added last so the bar draws over the buttons; with interaction off, taps pass through to the
    // button beneath it.
    m_selectionView = kit::View::make();
    m_selectionView->setBackgroundColor(tsn_defaultTintColor());
    m_selectionView->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_selectionView->setUserInteractionEnabled(false);
    addSubview(m_selectionView);
    // A width of zero keeps the bar invisible until moveSelectionToElement widens it.
    m_selectionWidth = m_selectionView->widthAnchor().constraintEqualToConstant(0);
    kit::LayoutConstraint::activate({
        m_selectionView->leftAnchor().constraintEqualTo(leftAnchor()),
        m_selectionWidth,
    });
    // Gives the bar its first top and height pair on the panel's top, which bindSelection can
    // later swap.
    releaseSelectionFromElement();
}

void TSNPanelView::releaseSelectionFromElement() {
    if (!m_selectionView) {
        return;
    }
    // A top constraint whose second item is this panel means the bar is not tied to any button, so
    // there is nothing to rebind.
    if (m_selectionTop && m_selectionTop->secondItem().get() == this) {
        return; // already on the panel
    }
    bindSelection(m_selectionView->topAnchor().constraintEqualTo(topAnchor()),
                  m_selectionView->heightAnchor().constraintEqualToConstant(0));
}

void TSNPanelView::bindSelection(std::shared_ptr<kit::LayoutConstraint> top,
                                 std::shared_ptr<kit::LayoutConstraint> height) {
    // The whole pair is deactivated before the new one is activated, so the bar never holds two
    // top or two height constraints at once.
    kit::LayoutConstraint::deactivate({m_selectionTop, m_selectionHeight});
    m_selectionTop = std::move(top);
    m_selectionHeight = std::move(height);
    kit::LayoutConstraint::activate({m_selectionTop, m_selectionHeight});
}

void TSNPanelView::setBackgroundHidden(bool hidden) {
    // Before setupContents there is no container and this does nothing; setupContents itself shows
    // the background.
    if (m_elementsContainer) {
        m_elementsContainer->setBackgroundColor(hidden ? gfx::Color::clear()
                                                       : tsn_transparentBlackColor());
    }
}

void TSNPanelView::setupWithElements(const std::vector<std::shared_ptr<kit::View>>& elements) {
    // Every element goes into the top stack.
    setupWithTopElements(elements, {}, {});
}

void TSNPanelView::setupWithTopElements(const std::vector<std::shared_ptr<kit::View>>& top,
                                        const std::vector<std::shared_ptr<kit::View>>& center,
                                        const std::vector<std::shared_ptr<kit::View>>& bottom) {
    // Requires setupContents first.
    if (!m_elementsContainer) {
        return;
    }
    // Old stacks and all bookkeeping are cleared before the new views are placed, so a repeat call
    // replaces the buttons.
    for (const auto& stack : m_stacks) {
        stack->removeFromSuperview();
    }
    m_stacks.clear();
    m_rowHeights.clear();
    m_allPanelElements.clear();
    // The bar may still be bound to a button that is about to go away, so it returns to the panel
    // first.
    releaseSelectionFromElement();
    for (const auto* list : {&top, &center, &bottom}) {
        for (const auto& view : *list) {
            // Only TSNPanelElementView entries are tracked for selection and callActionWithTitle;
            // other views are still placed in the stacks.
            if (auto element = std::dynamic_pointer_cast<TSNPanelElementView>(view)) {
                m_allPanelElements.push_back(std::move(element));
            }
        }
    }
    // The height is taken again at every layout, so that the rows follow the screen's height
    // through rotations.
    m_rowsToFit = rowsToFit(top.size(), center.size(), bottom.size());
    m_rowHeight = rowHeightForCount(m_rowsToFit);
    const double h = m_rowHeight;
    const auto container = m_elementsContainer;
    // `where` picks the stack's vertical anchor: a negative value pins its top to the container's
    // top, zero centres it, and a positive value pins its bottom. A list for which no stack comes
    // back is skipped.
    const auto place = [&](const std::vector<std::shared_ptr<kit::View>>& views, int where) {
        auto stack = tsn_viewWithVerticalAlignedViews(views, h);
        if (!stack) {
            return;
        }
        // Keeps the stack's first-row constant height so layoutSubviews can change every row of
        // this stack through it.
        if (auto height = firstRowHeight(*stack, *views.front())) {
            m_rowHeights.push_back(std::move(height));
        }
        container->addSubview(stack);
        std::vector<std::shared_ptr<kit::LayoutConstraint>> constraints{
            stack->widthAnchor().constraintEqualTo(container->widthAnchor()),
            stack->centerXAnchor().constraintEqualTo(container->centerXAnchor()),
        };
        if (where < 0) {
            constraints.push_back(stack->topAnchor().constraintEqualTo(container->topAnchor()));
        } else if (where == 0) {
            constraints.push_back(stack->centerYAnchor().constraintEqualTo(container->centerYAnchor()));
        } else {
            constraints.push_back(stack->bottomAnchor().constraintEqualTo(container->bottomAnchor()));
        }
        kit::LayoutConstraint::activate(constraints);
        m_stacks.push_back(std::move(stack));
    };
    place(top, -1);
    place(center, 0);
    place(bottom, 1);
}

void TSNPanelView::presentToolView(const std::shared_ptr<TSNToolView>& tool,
                                   TSNPanelElementView* element) {
    TSN_ASSERT_MAIN_THREAD();
    if (!tool || !m_toolContainer) {
        return;
    }
    // Holds the panel strongly for the rest of the call, across the delegate call and the
    // animation setup.
    const auto keep = sharedView();
    const double column = columnWidth();
    const double width = tool->preferredWidth();
    if (const auto delegate = panelDelegate()) {
        // The delegate hears the full width, tool plus column, before anything moves.
        delegate->panelViewWillTakeWidth(*this, width + column);
    }
    const auto old = m_presentedToolView;
    m_presentedToolView = tool;
    // A first tool appears at full opacity and slides in; a replacement starts transparent and
    // fades in over the old one in the same place.
    tool->setAlpha(old ? 0 : 1);
    tool->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_toolContainer->addSubview(tool);
    kit::LayoutConstraint::activate({
        tool->widthAnchor().constraintEqualToConstant(width),
        tool->heightAnchor().constraintEqualTo(m_toolContainer->heightAnchor()),
        tool->rightAnchor().constraintEqualTo(m_toolContainer->rightAnchor()),
        tool->centerYAnchor().constraintEqualTo(m_toolContainer->centerYAnchor()),
    });
    // Lays the tool out inside the container before the container's constants change, so the
    // animation does not also grow the tool from zero size.
    layoutIfNeeded();
    m_toolWidth->setConstant(width);
    // With no tool open, the container jumps instantly to left = -width so it slides across the
    // whole column. Example: width 200, column 66 moves left from -200 to 66. An already-open
    // container only resizes.
    if (!old) {
        m_toolLeft->setConstant(-width);
        layoutIfNeeded();
    }
    m_toolLeft->setConstant(column);
    // The completion holds only a weak pointer, so a panel dropped during the animation is not
    // kept alive by it.
    std::weak_ptr<TSNPanelView> weak = std::static_pointer_cast<TSNPanelView>(sharedView());
    kit::AnimationOptions options;
    options.curve = kit::AnimationCurve::EaseOut;
    const auto self = sharedView();
    kit::ViewAnimation::animate(
        kAnimationDuration, 0, options,
        [self, tool, old] {
            tool->setAlpha(1);
            if (old) {
                old->setAlpha(0);
            }
            self->layoutIfNeeded();
        },
        [weak, old](bool) {
            if (old) {
                old->didHide();
                old->removeFromSuperview();
            }
            if (const auto panel = weak.lock(); panel && panel->m_presentedToolView) {
                panel->m_presentedToolView->didPresent();
            }
        });
    // The selection moves only when a button is given; with null the bar stays where it was.
    if (element) {
        deselectElementsExcept(element);
        moveSelectionToElement(*element);
    }
}

void TSNPanelView::hidePresentedTool() {
    TSN_ASSERT_MAIN_THREAD();
    const auto old = std::move(m_presentedToolView);
    m_presentedToolView.reset();
    // With nothing open the call returns after clearing, and the delegate is not told.
    if (!old || !m_toolContainer) {
        return;
    }
    const auto keep = sharedView();
    if (const auto delegate = panelDelegate()) {
        delegate->panelViewWillTakeWidth(*this, columnWidth());
    }
    // Moves the container's left to minus its own width, putting its right edge on the panel's
    // left, so it slides back behind the column.
    m_toolLeft->setConstant(-m_toolWidth->constant());
    // The tool leaves the container only when the slide ends, so it stays visible while it moves.
    animateLayout(sharedView(), kit::AnimationCurve::EaseIn, [old](bool) {
        old->didHide();
        old->removeFromSuperview();
    });
    deselectElementsExcept(nullptr);
    hideSelectionView();
}

void TSNPanelView::deselectElementsExcept(const TSNPanelElementView* element) {
    // A null element deselects every button.
    for (const auto& each : m_allPanelElements) {
        if (each.get() != element) {
            each->setIsSelect(false);
        }
    }
}

void TSNPanelView::moveSelectionToElement(TSNPanelElementView& element) {
    if (!m_selectionView) {
        return;
    }
    // The bar keeps to the button, also when a rotation changes the rows' height.
    if (!element.isDescendantOf(*this)) {
        return;
    }
    // Settles pending layout first, so the animation starts from current positions instead of also
    // animating earlier changes.
    layoutIfNeeded();
    bindSelection(m_selectionView->topAnchor().constraintEqualTo(element.topAnchor()),
                  m_selectionView->heightAnchor().constraintEqualTo(element.heightAnchor()));
    // While the bar is still collapsed, at most a tiny width, it is laid out at the button at zero
    // width first, so it grows sideways in place instead of also sliding from its old spot.
    if (!(m_selectionWidth->constant() > 0x1p-23)) {
        layoutIfNeeded();
    }
    m_selectionWidth->setConstant(tsn_phoneOr(3, 4));
    animateLayout(sharedView(), kit::AnimationCurve::EaseInOut);
}

void TSNPanelView::hideSelectionView() {
    if (!m_selectionView) {
        return;
    }
    // Only the width collapses; the bar stays bound to its last button until
    // releaseSelectionFromElement.
    m_selectionWidth->setConstant(0);
    animateLayout(sharedView(), kit::AnimationCurve::EaseInOut);
}

void TSNPanelView::callActionWithTitle(std::string_view title) {
    // Iterates a copy, so an action that rebuilds the buttons does not disturb the loop; every
    // matching button fires, in stack order.
    const auto elements = m_allPanelElements;
    for (const auto& element : elements) {
        if (element->title() == title) {
            element->callAction();
        }
    }
}

bool TSNPanelView::pointInside(gfx::Point point, const kit::Event* event) const {
    if (kit::View::pointInside(point, event)) {
        return true;
    }
    // The tool container's frame is in this panel's coordinates, the same as `point`, so touches
    // on an open tool right of the column are accepted.
    return m_toolContainer && m_toolContainer->frame().contains(point);
}

void TSNPanelView::toggleRelatedTool(TSNPanelElementView& button,
                                     const std::shared_ptr<TSNDrawableElementView>& element) {
    // A selected button with a tool factory opens that tool; a button without one, or whose
    // factory returns null, hides the open tool instead.
    if (button.isSelect() && button.relatedToolClass()) {
        const auto tool = button.relatedToolClass()();
        if (tool) {
            // The tool gets the element before it is presented, so it shows the element's values
            // as it slides in.
            tool->editDrawableElement(element);
            presentToolView(tool, &button);
            return;
        }
    }
    hidePresentedTool();
}
