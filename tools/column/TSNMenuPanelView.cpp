/*
 * Builds the menu panel's three groups of elements and wires each element's tap to the delegate.
 * setupContents hands the base panel the More element as the top group, Image, Text and Art as the
 * center group, and Restart as the bottom group only while m_isRestartEnabled is set.
 * setIsRestartEnabled stores the flag and rebuilds every group. Tap handlers hold the panel weakly
 * and do nothing once it is gone. Each handler except More's forwards to the delegate if one is
 * alive, then logs the option's title.
 */
#include "tools/column/TSNMenuPanelView.h"

#include "analytics/TSNStats.h"
#include "promotion/wall/TSNKiteGridManager.h"

#include "platform/base/Localization.h"
#include "platform/kit/LayoutAnchor.h"

namespace {

using Action = void (*)(TSNMenuPanelDelegate&, TSNMenuPanelView&);

// Makes one unselectable center element whose tap calls `action` with the live delegate and the
// panel. The title is copied into a std::string so the handler does not depend on the lifetime of
// the char pointer. The stats log runs even when there is no delegate, but not once the panel is
// gone.
std::shared_ptr<TSNPanelElementView> menuElement(const std::weak_ptr<TSNMenuPanelView>& weak,
                                                 const char* icon, const char* title, Action action) {
    auto element = TSNPanelElementView::elementWithIconName(icon, title);
    element->setSelectable(false);
    element->setSelectionBlock([weak, action, title = std::string(title)](TSNPanelElementView&) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        if (const auto delegate = self->delegate()) {
            action(*delegate, *self);
        }
        TSNStats::logMostUsedMenuOptions(title);
    });
    return element;
}

} // namespace

void TSNMenuPanelView::setupContents() {
    TSNPanelView::setupContents();
    // The base setup runs first; every call builds new element views, so the More badge is
    // attached again to the new More element.
    setupWithTopElements({moreElementView()}, centerElements(), bottomMenuElements());
}

void TSNMenuPanelView::setIsRestartEnabled(bool enabled) {
    m_isRestartEnabled = enabled;
    // All groups are rebuilt, not only the bottom one, because setupContents passes them together.
    setupContents();
}

std::vector<std::shared_ptr<kit::View>> TSNMenuPanelView::centerElements() {
    // Held weakly by the tap handlers so an element's handler does not keep the panel alive.
    std::weak_ptr<TSNMenuPanelView> weak = std::static_pointer_cast<TSNMenuPanelView>(sharedView());
    return {
        menuElement(weak, "picture_icon.png", "Image",
                    [](TSNMenuPanelDelegate& d, TSNMenuPanelView& p) { d.menuPanelImagePressed(p); }),
        menuElement(weak, "text_icon.png", "Text",
                    [](TSNMenuPanelDelegate& d, TSNMenuPanelView& p) { d.menuPanelTextPressed(p); }),
        menuElement(weak, "art_icon.png", "Art",
                    [](TSNMenuPanelDelegate& d, TSNMenuPanelView& p) { d.menuPanelArtPressed(p); }),
    };
}

std::vector<std::shared_ptr<kit::View>> TSNMenuPanelView::bottomMenuElements() {
    // Without the flag the bottom group is empty, but setupContents still passes it.
    if (!m_isRestartEnabled) {
        return {};
    }
    std::weak_ptr<TSNMenuPanelView> weak = std::static_pointer_cast<TSNMenuPanelView>(sharedView());
    // Only Restart's title goes through base::localized, and setSelectable is not called here, so
    // it keeps the element's default selectability.
    auto restart =
        TSNPanelElementView::elementWithIconName("restart_icon.png", base::localized("Restart"));
    restart->setSelectionBlock([weak](TSNPanelElementView&) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        if (const auto delegate = self->delegate()) {
            // Restart's delegate call takes no panel argument, unlike the center options.
            delegate->menuRestartPressed();
        }
        TSNStats::logMostUsedMenuOptions("Restart");
    });
    return {restart};
}

std::shared_ptr<TSNPanelElementView> TSNMenuPanelView::moreElementView() {
    auto more = TSNPanelElementView::elementWithIconName("more_icon.png", "More");
    more->setSelectable(false);
    // More bypasses the delegate and logs nothing: it opens the kite grid through the manager's
    // shared instance.
    more->setSelectionBlock(
        [](TSNPanelElementView&) { TSNKiteGridManager::instance().showInTopViewController(); });
    addKitegridBadgeToMenuElement(*more);
    return more;
}

void TSNMenuPanelView::addKitegridBadgeToMenuElement(TSNPanelElementView& element) {
    const auto badge = TSNKiteGridManager::instance().badgeView();
    const auto& icon = element.iconView();
    // With no badge or no icon view, the element is simply left without a badge.
    if (!badge || !icon) {
        return;
    }
    badge->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The badge takes no touches, so a tap on it goes to the element underneath.
    badge->setUserInteractionEnabled(false);
    icon->addSubview(badge);
    // Worked: with kBadgeSide 15 and kBadgeOffset 7.5, the 15×15 badge's center sits 7.5 right of
    // and 7.5 above the icon's center, so the badge's lower-left corner lies on the icon's center.
    kit::LayoutConstraint::activate({
        badge->widthAnchor().constraintEqualToConstant(kBadgeSide),
        badge->heightAnchor().constraintEqualToConstant(kBadgeSide),
        badge->centerXAnchor().constraintEqualTo(icon->centerXAnchor(), kBadgeOffset),
        badge->centerYAnchor().constraintEqualTo(icon->centerYAnchor(), -kBadgeOffset),
    });
}
