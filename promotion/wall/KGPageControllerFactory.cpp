/*
 * Picks and builds the controller for a wall page. The page's kind comes from the page catalogue
 * and is looked up in a table of makers, which the registration function can change; the table is
 * created on first use with makers for the banners page and the web page. The web maker also gives
 * its controller a lookup for custom schemes, which sends such a link to the wall's block together
 * with the wall that holds the page. A page the catalogue does not know gets no controller, and a
 * kind with no maker (or a maker that returns null) gets the plain base controller.
 */
#include "promotion/wall/KGPageControllerFactory.h"

#include "promotion/wall/KGBannersPageController.h"
#include "promotion/wall/KGContentReadAgent.h"
#include "promotion/wall/KGKitegridViewController.h"
#include "promotion/wall/KGWebPageController.h"

#include <map>

namespace {

/// The page's links of a scheme the wall has a block for go to that block, with the page's wall.
void kgWireCustomSchemes(const std::shared_ptr<KGWebPageController>& controller) {
    // The lookup is stored inside the controller, so it captures only a weak reference: a strong
    // one would make the controller own itself and never be freed.
    const std::weak_ptr<KGWebPageController> weakPage = controller;
    controller->setCustomSchemeLookup(
        [weakPage](std::string_view scheme) -> KGWebPageController::CustomSchemeBlock {
            // A scheme the wall has no block for gives an empty block, so the page handles that
            // link as usual.
            auto block = KGKitegridViewController::blockForCustomURLScheme(std::string(scheme));
            if (!block) {
                return nullptr;
            }
            return [weakPage, block = std::move(block)](const std::string& url) {
                const auto page = weakPage.lock();
                // The link is dropped when the page or its wall is already gone by the time it is
                // followed.
                if (const auto wall = page ? page->kitegridController() : nullptr) {
                    block(url, *wall);
                }
            };
        });
}

// A function-local static is built on first call, so registration before any page is created still
// finds the default makers in place.
std::map<KGPageKind, KGPageControllerMaker>& kgPageMakers() {
    static std::map<KGPageKind, KGPageControllerMaker> makers{
        {KGPageKind::Banners,
         [](const std::string& page) -> std::shared_ptr<KGPageViewController> {
             return std::make_shared<KGBannersPageController>(page);
         }},
        {KGPageKind::Web, [](const std::string& page) -> std::shared_ptr<KGPageViewController> {
             auto controller =
                 std::make_shared<KGWebPageController>(page, KGContentReadAgent::instance());
             kgWireCustomSchemes(controller);
             return controller;
         }}};
    return makers;
}

} // namespace

void kgRegisterPageControllerMaker(KGPageKind kind, KGPageControllerMaker maker) {
    if (maker) {
        kgPageMakers()[kind] = std::move(maker);
    } else {
        kgPageMakers().erase(kind);
    }
}

std::shared_ptr<KGPageViewController> kgCreateControllerForPage(const std::string& page) {
    const auto kind = KGPageExpert::instance().pageKind(page);
    if (kind == KGPageKind::Unknown) {
        return nullptr;
    }
    // Only Help (Web) and More (Banners) have a kind other than Unknown in the catalogue, so these
    // are the kinds the lookup can reach.
    const auto found = kgPageMakers().find(kind);
    if (found != kgPageMakers().end()) {
        // A maker that returns null falls through to the empty page, the same as a kind with no
        // maker.
        if (auto controller = found->second(page)) {
            return controller;
        }
    }
    return std::make_shared<KGPageViewController>(page);
}
