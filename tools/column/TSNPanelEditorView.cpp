/*
 * Builds and drives the column of panels. make() creates the view and stores the filter previews.
 * setupContents then builds a fixed-width container pinned by its left edge, the four panels with
 * this view as their delegate, and a floating view beneath the container, and opens the menu.
 * switchToPanelView is the one path for changing panels: it pins the incoming panel one width off
 * to a side, animates both panels by changing their centerX constants, and removes the outgoing
 * panel when the animation ends. m_panelConstraints maps each panel in the container to its
 * constraints, whose last entry is always its centerX constraint.
 */
#include "tools/column/TSNPanelEditorView.h"

#include "tools/TSNDeviceValue.h"

#include "app/TSNHintManager.h"
#include "app/TSNHintView.h"
#include "content/TSNResourcesProvider.h"
#include "editor/TSNDrawableElementView.h"
#include "promotion/messages/TSNRateReviewEvents.h"
#include "ui/UIDevice+TSNScreenValue.h"

#include "platform/base/MainThread.h"
#include "platform/kit/LayoutAnchor.h"
#include "platform/kit/ViewAnimation.h"

namespace {

// Passed to tsn_showRateReviewEvent each time a tool panel goes back to the menu.
constexpr std::int64_t kRateReviewAfterMenuBack = 3;

} // namespace

std::shared_ptr<TSNPanelEditorView>
TSNPanelEditorView::make(const TSNResourcesProvider& resourcesProvider,
                         std::shared_ptr<TSNFilterPreviewsProvider> filterPreviewsProvider) {
    // The fonts are copied into a new collection owned by the column; a missing collection is
    // passed on as null.
    const auto& fonts = resourcesProvider.fontsCollection();
    return make(fonts ? std::make_shared<TSNFontsCollection>(*fonts) : nullptr,
                resourcesProvider.artworksProvider(), std::move(filterPreviewsProvider));
}

std::shared_ptr<TSNPanelEditorView>
TSNPanelEditorView::make(std::shared_ptr<TSNFontsCollection> fontsCollection,
                         std::shared_ptr<TSNArtworksProvider> artworksProvider,
                         std::shared_ptr<TSNFilterPreviewsProvider> filterPreviewsProvider) {
    auto column = std::make_shared<TSNPanelEditorView>();
    // Stored before setupContents because the image panel is built from m_filterPreviewsProvider
    // there.
    column->m_filterPreviewsProvider = std::move(filterPreviewsProvider);
    column->setupContents(std::move(fontsCollection), std::move(artworksProvider));
    return column;
}

TSNPanelEditorView::TSNPanelEditorView() {
    // Clear and non-opaque, so the canvas underneath shows everywhere outside the panels.
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
}

TSNPanelEditorView::~TSNPanelEditorView() = default;

void TSNPanelEditorView::setupContents(std::shared_ptr<TSNFontsCollection> fontsCollection,
                                       std::shared_ptr<TSNArtworksProvider> artworksProvider) {
    const double width = TSNPanelView::columnWidth();
    m_panelContainer = kit::View::make();
    m_panelContainer->setBackgroundColor(gfx::Color::clear());
    m_panelContainer->setOpaque(false);
    m_panelContainer->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(m_panelContainer);
    // Kept so setPanelHidden can slide the whole container off by changing only this constant.
    m_containerLeft = m_panelContainer->leftAnchor().constraintEqualTo(leftAnchor());
    kit::LayoutConstraint::activate({
        m_panelContainer->heightAnchor().constraintEqualTo(heightAnchor()),
        m_panelContainer->widthAnchor().constraintEqualToConstant(width),
        m_panelContainer->centerYAnchor().constraintEqualTo(centerYAnchor()),
        m_containerLeft,
    });

    const auto self = std::static_pointer_cast<TSNPanelEditorView>(sharedView());
    m_artPanel = TSNPanelView::create<TSNArtPanelView>(std::move(artworksProvider));
    m_textPanel = TSNPanelView::create<TSNTextPanelView>(std::move(fontsCollection));
    m_imagePanel = TSNPanelView::create<TSNImagePanelView>(m_filterPreviewsProvider);
    m_menuPanel = TSNPanelView::create<TSNMenuPanelView>();
    // Each panel gets this column as its delegate, through the interface that panel expects.
    m_menuPanel->setDelegate(std::static_pointer_cast<TSNMenuPanelDelegate>(self));
    m_artPanel->setDelegate(std::static_pointer_cast<TSNArtPanelDelegate>(self));
    m_textPanel->setDelegate(std::static_pointer_cast<TSNTextPanelDelegate>(self));
    m_imagePanel->setDelegate(std::static_pointer_cast<TSNImagePanelDelegate>(self));

    m_floatingView = TSNFloatingActionView::make();
    // The radius is half the value tsn_valueForPhone4 picks for the device: 17.5 for the first
    // four cases, 20.5 for the last.
    m_floatingView->setFloatingRadius(0.5 * tsn_valueForPhone4(35, 35, 35, 35, 41));
    m_floatingView->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Inserted below the container and pinned to its four edges, so it covers the same area and
    // draws beneath the panels.
    insertSubviewBelow(m_floatingView, m_panelContainer);
    kit::LayoutConstraint::activate({
        m_floatingView->leftAnchor().constraintEqualTo(m_panelContainer->leftAnchor()),
        m_floatingView->rightAnchor().constraintEqualTo(m_panelContainer->rightAnchor()),
        m_floatingView->topAnchor().constraintEqualTo(m_panelContainer->topAnchor()),
        m_floatingView->bottomAnchor().constraintEqualTo(m_panelContainer->bottomAnchor()),
    });

    // No panel is presented yet, so this first switch is never animated.
    switchToMenuPanel();
    showMenuHintIfNeeded();
}

void TSNPanelEditorView::setIsRestartEnabled(bool enabled) {
    m_isRestartEnabled = enabled;
    // Rebuilds the menu panel's elements on every call, even if the value did not change.
    m_menuPanel->setIsRestartEnabled(enabled);
}

void TSNPanelEditorView::setPanelHidden(bool hidden) {
    TSN_ASSERT_MAIN_THREAD();
    // Repeating the current state does nothing, so neither the tool nor the hint is touched.
    if (hidden == m_isPanelHidden) {
        return;
    }
    m_isPanelHidden = hidden;
    if (m_presentedPanelView) {
        // The open tool is closed before the column slides away or back.
        m_presentedPanelView->hidePresentedTool();
    }
    // Worked: for a 300-wide column, hiding sets the constant to -300, putting the container just
    // off the left edge; showing puts it back at 0.
    m_containerLeft->setConstant(hidden ? -TSNPanelView::columnWidth() : 0);
    const auto self = sharedView();
    // Only the layout pass is animated, over kSwitchDuration (0.25 s).
    kit::ViewAnimation::animate(kSwitchDuration, [self] { self->layoutIfNeeded(); });
    // Both hiding and showing dismiss the menu hint as done.
    hideMenuHint();
}

void TSNPanelEditorView::startEditWithElement(const std::shared_ptr<TSNDrawableElementView>& element) {
    // A null element counts as type 0 and goes to the menu, as does any type other than 1 and 2.
    const int type = element ? element->type() : 0;
    if (type == 2) {
        startEditArtElement(element);
    } else if (type == 1) {
        startEditTextElement(element);
    } else {
        switchToMenuPanel();
    }
}

void TSNPanelEditorView::startEditTextElement(const std::shared_ptr<TSNDrawableElementView>& element) {
    m_textPanel->setElementViewToEdit(element);
    // A null element still opens the text panel with nothing to edit; only a real element is
    // marked active.
    if (element) {
        element->setIsActive(true);
    }
    switchToPanelView(m_textPanel, true, true);
}

void TSNPanelEditorView::startEditArtElement(const std::shared_ptr<TSNDrawableElementView>& element) {
    m_artPanel->setElementViewToEdit(element);
    if (element) {
        element->setIsActive(true);
    }
    switchToPanelView(m_artPanel, true, true);
}

void TSNPanelEditorView::startEditImage(const std::shared_ptr<TSNImageEditor>& imageEditor) {
    m_imagePanel->setImageEditorToEdit(imageEditor);
    switchToPanelView(m_imagePanel, true, true);
}

// The menu always arrives with isLeftToRight false: it enters from the right and fades in from
// alpha 0.
void TSNPanelEditorView::switchToMenuPanel() { switchToPanelView(m_menuPanel, false, true); }

void TSNPanelEditorView::switchToPanelView(const std::shared_ptr<TSNPanelView>& panel,
                                           bool isLeftToRight, bool animated) {
    TSN_ASSERT_MAIN_THREAD();
    // A null panel or the one already shown is ignored, so a repeated call neither restarts the
    // animation nor re-pins the panel.
    if (!panel || panel == m_presentedPanelView) {
        return;
    }
    const auto self = std::static_pointer_cast<TSNPanelEditorView>(sharedView());
    // Every panel switched to gets the column as its panel delegate, so its width reports reach
    // panelViewWillTakeWidth.
    panel->setPanelDelegate(std::static_pointer_cast<TSNPanelViewDelegate>(self));
    const auto old = m_presentedPanelView;
    if (old) {
        old->hidePresentedTool();
    }
    m_presentedPanelView = panel;
    // The switch animates only if there is a panel to move out, animation was asked for and the
    // column is visible. Otherwise duration and shift are 0, and the new panel appears in place.
    const bool moving = old && animated && !m_isPanelHidden;
    const double duration = moving ? kSwitchDuration : 0;
    const double width = TSNPanelView::columnWidth();
    // Worked: with a 300-wide column and isLeftToRight true, shift is -300, so the new panel
    // starts one width to the left and the old one ends at +300; false mirrors this.
    const double shift = moving ? (isLeftToRight ? -width : width) : 0;

    // A panel can still be in the map, for example when it is shown again before the completion
    // that would remove it has run. Its old constraints are dropped so it is never pinned twice.
    if (const auto found = m_panelConstraints.find(panel.get()); found != m_panelConstraints.end()) {
        kit::LayoutConstraint::deactivate(found->second);
        m_panelConstraints.erase(found);
    }
    m_panelContainer->addSubview(panel);
    auto centerX = panel->centerXAnchor().constraintEqualTo(m_panelContainer->centerXAnchor(), shift);
    std::vector<std::shared_ptr<kit::LayoutConstraint>> constraints{
        panel->widthAnchor().constraintEqualTo(m_panelContainer->widthAnchor()),
        panel->heightAnchor().constraintEqualTo(m_panelContainer->heightAnchor()),
        panel->centerYAnchor().constraintEqualTo(m_panelContainer->centerYAnchor()),
        centerX,
    };
    kit::LayoutConstraint::activate(constraints);
    m_panelConstraints[panel.get()] = constraints;
    // Lays the panel out at its starting offset first, so the animation moves it from there.
    layoutIfNeeded();

    // Sets the targets: the new panel to the center, the old one to the opposite side, through the
    // centerX constraint kept last in its vector.
    centerX->setConstant(0);
    if (old) {
        if (const auto found = m_panelConstraints.find(old.get()); found != m_panelConstraints.end()) {
            found->second.back()->setConstant(-shift);
        }
    }
    // Left-to-right switches keep the new panel opaque and fade the old one out. Right-to-left
    // switches fade the new one in from 0 and leave the old one's alpha as it is.
    panel->setAlpha(isLeftToRight ? 1 : 0);
    kit::AnimationOptions options;
    options.curve = isLeftToRight ? kit::AnimationCurve::EaseOut : kit::AnimationCurve::EaseIn;
    // The completion holds the column only weakly, while the animation block holds it strongly for
    // its duration.
    std::weak_ptr<TSNPanelEditorView> weak = self;
    kit::ViewAnimation::animate(
        duration, 0, options,
        [self, panel, old, isLeftToRight] {
            panel->setAlpha(1);
            if (old && isLeftToRight) {
                old->setAlpha(0);
            }
            self->layoutIfNeeded();
        },
        [weak, old](bool) {
            const auto column = weak.lock();
            // Removal is skipped if the column is gone or the old panel has been presented again
            // meanwhile, since removing it then would take the shown panel out.
            if (!column || !old || old == column->m_presentedPanelView) {
                return;
            }
            if (const auto found = column->m_panelConstraints.find(old.get());
                found != column->m_panelConstraints.end()) {
                kit::LayoutConstraint::deactivate(found->second);
                column->m_panelConstraints.erase(found);
            }
            // A removed panel may keep alpha 0, which is why every switch sets the incoming
            // panel's alpha again.
            old->removeFromSuperview();
        });
}

void TSNPanelEditorView::showMenuHintIfNeeded() {
    const auto manager = TSNHintManager::sharedManager();
    if (!manager || !manager->needMenuHint()) {
        return;
    }
    // Any earlier hint is dismissed as done before the new one is kept.
    hideMenuHint();
    m_presentedHintView = manager->menuHintView();
    if (m_presentedHintView) {
        m_presentedHintView->presentInView(sharedView(), tsn_phoneOr(75, 99));
    }
}

void TSNPanelEditorView::hideMenuHint() {
    // The hint leaves the member before success() runs, so a call back into hideMenuHint finds
    // nothing and does not run success() twice.
    if (const auto hint = std::move(m_presentedHintView)) {
        m_presentedHintView.reset();
        hint->success();
    }
}

bool TSNPanelEditorView::pointInside(gfx::Point point, const kit::Event* event) const {
    // A hidden column or no panel claims no point, so touches reach the views below. Otherwise the
    // presented panel decides, in its own coordinates.
    if (m_isPanelHidden || !m_presentedPanelView) {
        return false;
    }
    return m_presentedPanelView->pointInside(m_presentedPanelView->convertPointFrom(point, this),
                                             event);
}

std::shared_ptr<kit::View> TSNPanelEditorView::hitTest(gfx::Point point, const kit::Event* event) {
    // Hidden, non-interactive, nearly transparent (alpha below 0.01) or outside the column: null
    // is returned, so the touch falls through to the canvas.
    if (isHidden() || !isUserInteractionEnabled() || alpha() < 0.01 || !pointInside(point, event)) {
        return nullptr;
    }
    // The first touch on the column dismisses the menu hint as done.
    hideMenuHint();
    const auto panel = m_presentedPanelView;
    // Only the presented panel's hit test is consulted, so the floating view itself never becomes
    // the target.
    return panel ? panel->hitTest(panel->convertPointFrom(point, this), event) : nullptr;
}

void TSNPanelEditorView::menuPanelTextPressed(TSNMenuPanelView&) {
    // keep holds the column alive for the whole handler while data-source and delegate calls run.
    const auto keep = sharedView();
    const auto source = dataSource();
    // With no text element the text panel still opens with null to edit, and then the delegate is
    // asked to add text.
    const auto element = source ? source->panelEditorElementToEditWithType(*this, 1) : nullptr;
    startEditTextElement(element);
    if (!element) {
        if (const auto target = delegate()) {
            target->panelEditorAddTextPressed(*this);
        }
    }
}

void TSNPanelEditorView::menuPanelArtPressed(TSNMenuPanelView&) {
    const auto keep = sharedView();
    const auto source = dataSource();
    const auto element = source ? source->panelEditorElementToEditWithType(*this, 2) : nullptr;
    startEditArtElement(element);
    if (!element) {
        // With no artwork the art panel opens and runs its own Add action; the delegate is not
        // called.
        m_artPanel->callActionWithTitle("Add");
    }
}

void TSNPanelEditorView::menuPanelImagePressed(TSNMenuPanelView&) {
    const auto keep = sharedView();
    const auto source = dataSource();
    // A null image editor still opens the image panel.
    startEditImage(source ? source->imageEditorToEditInPanelEditor(*this) : nullptr);
}

void TSNPanelEditorView::menuRestartPressed() {
    if (const auto target = delegate()) {
        target->panelEditorRestartPressed();
    }
}

void TSNPanelEditorView::backToMenu() {
    switchToMenuPanel();
    // Every back press from the text, art or image panel lands here.
    tsn_showRateReviewEvent(kRateReviewAfterMenuBack);
}

void TSNPanelEditorView::textPanelBackPressed(TSNTextPanelView&) { backToMenu(); }
void TSNPanelEditorView::artPanelBackPressed(TSNArtPanelView&) { backToMenu(); }
void TSNPanelEditorView::imagePanelBackPressed(TSNImagePanelView&) { backToMenu(); }

void TSNPanelEditorView::textPanelAddPressed(TSNTextPanelView&) {
    if (const auto target = delegate()) {
        target->panelEditorAddTextPressed(*this);
    }
}

void TSNPanelEditorView::artPanelDidAddArtwork(TSNArtPanelView&,
                                               const std::shared_ptr<TSNSVGArtwork>& artwork) {
    if (const auto target = delegate()) {
        target->panelEditorDidAddArtwork(*this, artwork);
    }
}

void TSNPanelEditorView::imagePanelPickImagePressed(TSNImagePanelView&) {
    if (const auto target = delegate()) {
        target->panelEditorPickImagePressed(*this);
    }
}

void TSNPanelEditorView::imagePanelPickPresetPressed(TSNImagePanelView&) {
    if (const auto target = delegate()) {
        target->panelEditorPickPresetPressed(*this);
    }
}

// The width is passed through unchanged.
void TSNPanelEditorView::panelViewWillTakeWidth(TSNPanelView&, double width) {
    if (const auto target = delegate()) {
        target->panelEditorWillTakeWidth(*this, width);
    }
}
