#include "promotion/wall/KGPageControllerFactory.h"

#include "promotion/wall/KGBannersPageController.h"
#include "promotion/wall/KGContentReadAgent.h"
#include "promotion/wall/KGWebPageController.h"

#include <map>

namespace {

std::map<KGPageKind, KGPageControllerMaker>& kgPageMakers() {
    static std::map<KGPageKind, KGPageControllerMaker> makers{
        {KGPageKind::Banners,
         [](const std::string& page) -> std::shared_ptr<KGPageViewController> {
             return std::make_shared<KGBannersPageController>(page);
         }},
        {KGPageKind::Web, [](const std::string& page) -> std::shared_ptr<KGPageViewController> {
             return std::make_shared<KGWebPageController>(page, KGContentReadAgent::instance());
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
    const auto found = kgPageMakers().find(KGPageExpert::instance().pageKind(page));
    if (found != kgPageMakers().end()) {
        if (auto controller = found->second(page)) {
            return controller;
        }
    }
    return std::make_shared<KGPageViewController>(page);
}
