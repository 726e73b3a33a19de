/*
 * Sends the application's URL opening and the store sheet's product loading through the affiliate
 * rewriting, and presents the store product sheet for links that ask for it. One manager exists
 * per process; the first sharedManager call creates it, and the hooks installed by
 * activateForWindow reach it through sharedManager. Each URL either becomes a sheet
 * (canShowStoreProductForURL, then showStoreProductForURL) or goes on to the previous
 * implementation, rewritten by ALAffiliateLink. m_isPresentingStoreProduct,
 * m_isLoadingStoreProduct and m_productViewController track one sheet from presentation to the
 * finish path, which dismisses it and posts the hide notification. Application notifications close
 * the sheet on entering the background and refresh the templates on activation.
 */
#include "analytics/ALAffiliateManager.h"

#include "analytics/ALAffiliateLink.h"
#include "analytics/VXRReplaceMethodImplementationWithBlock.h"
#include "platform/base/ApplicationEvents.h"
#include "platform/base/Log.h"
#include "platform/kit/Application.h"
#include "platform/kit/Window.h"

#include <cctype>
#include <mutex>

namespace {

constexpr const char* kAffiliateManagerLog = "affiliate";

/// The platform's reading of a string as a boolean: after spaces, a sign and zeros, Y, y, T,
/// t or a digit 1 to 9.
bool affiliateBoolValue(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    // Leading zeros are skipped, so "007" reads true while "0", "-0" and "" read false (nothing is
    // left); "no" reads false.
    while (i < text.size() && text[i] == '0') {
        ++i;
    }
    if (i >= text.size()) {
        return false;
    }
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Used by topMostController, which neither stops on a controller being presented or dismissed nor
// returns one.
bool affiliateStaysInTransition(const kit::ViewController& controller) {
    return controller.isBeingDismissed() || controller.isBeingPresented();
}

std::shared_ptr<ALAffiliateManager>& affiliateManagerInstance() {
    // A heap-held shared_ptr that is never destroyed. The manager is owned by a shared_ptr, which
    // weak_from_this in it needs, and it lives until the process ends.
    static auto* instance = new std::shared_ptr<ALAffiliateManager>();
    return *instance;
}

} // namespace

ALAffiliateManager& ALAffiliateManager::sharedManager(const std::string& templateFileURL) {
    static std::once_flag once;
    // call_once lets only the first templateFileURL count. Later calls return the same manager,
    // including the hooks' calls with the empty default.
    std::call_once(once, [&] {
        affiliateManagerInstance() =
            std::shared_ptr<ALAffiliateManager>(new ALAffiliateManager(templateFileURL));
    });
    return *affiliateManagerInstance();
}

ALAffiliateManager::ALAffiliateManager(std::string templateFileURL)
    : m_config(std::move(templateFileURL)) {
    // Both observers capture a raw this; the destructor removes both tokens.
    auto& center = base::NotificationCenter::defaultCenter();
    m_backgroundToken = center.addObserver(
        base::kApplicationDidEnterBackgroundNotification, nullptr,
        [this](const base::Notification&) { handleApplicationDidEnterBackground(); });
    m_activeToken = center.addObserver(
        base::kApplicationDidBecomeActiveNotification, nullptr,
        [this](const base::Notification&) { handleApplicationDidBecomeActive(); });
}

ALAffiliateManager::~ALAffiliateManager() {
    auto& center = base::NotificationCenter::defaultCenter();
    center.removeObserver(m_backgroundToken);
    center.removeObserver(m_activeToken);
}

void ALAffiliateManager::activateForWindow(std::shared_ptr<kit::Window> window) {
    // The window is replaced on every call, while each hook is installed only once per process.
    m_mainWindow = std::move(window);
    // UIApplication(ALAffiliateLink) al_activateAffiliation.
    static std::once_flag urlHook;
    std::call_once(urlHook, [] {
        kit::Application::declareHookableOperations();
        // A static, so that the capture-free replacement can still reach the implementation it
        // replaced and hand each link on after the affiliate step.
        static std::function<kit::Application::OpenURLImplementation> previous;
        previous = VXRReplaceMethodImplementationWithBlock<kit::Application::OpenURLImplementation>(
            kit::Application::kHookClassName, kit::Application::kOpenURLOperation,
            [](kit::Application& application, const std::string& url) {
                // Called without a template URL, so it returns the manager that already exists.
                return sharedManager().openURLThroughAffiliation(application, url, previous);
            });
    });
    // SKStoreProductViewController(AffiliateLink) al_activateAffiliation.
    static std::once_flag productHook;
    std::call_once(productHook, [] {
        kit::StoreProductViewController::declareHookableOperations();
        using Load = kit::StoreProductViewController::LoadProductImplementation;
        static std::function<Load> previous;
        previous = VXRReplaceMethodImplementationWithBlock<Load>(
            kit::StoreProductViewController::kHookClassName,
            kit::StoreProductViewController::kLoadProductOperation,
            [](kit::StoreProductViewController& sheet,
               const kit::StoreProductViewController::Parameters& parameters,
               const kit::StoreProductViewController::Completion& completion) {
                const auto item =
                    parameters.find(kit::StoreProductViewController::kItemIdentifierKey);
                // Without an item identifier the parameters pass through unchanged. With one, they
                // are replaced whole by the three affiliate parameters, so any other keys the
                // caller passed are dropped.
                if (item == parameters.end() || item->second.empty()) {
                    previous(sheet, parameters, completion);
                    return;
                }
                previous(sheet, sharedManager().affiliateParametersWithItunesID(item->second),
                         completion);
            });
    });
    // Starts a template fetch; ALConfig::update ignores the call while a fetch is running.
    m_config.update();
}

bool ALAffiliateManager::openURLThroughAffiliation(
    kit::Application& application, const std::string& url,
    const std::function<kit::Application::OpenURLImplementation>& next) {
    if (url.empty()) {
        // An empty URL goes straight to the previous implementation.
        return next(application, url);
    }
    if (canShowStoreProductForURL(url)) {
        // A sheet link is never handed on; the result is whether the sheet was shown, so it is
        // false while another sheet is up.
        return showStoreProductForURL(url);
    }
    base::NotificationCenter::defaultCenter().post(kWillOpenURLWithoutStoreProductNotification,
                                                   nullptr, {{kOpenURLInfoKey, url}});
    const auto affiliated = affiliatedURLWithURL(url);
    if (!affiliated) {
        base::Log::warning(kAffiliateManagerLog,
                           "no affiliate template: the store link is not opened");
        // With no template, the previous implementation gets an empty URL in place of the link.
        return next(application, {});
    }
    // Mended: a link the templates made must still be https on the store host.
    if (*affiliated != url && !ALAffiliateLink::isSafeStoreLink(*affiliated)) {
        base::Log::warning(kAffiliateManagerLog,
                           "an affiliate link off the store's https host is not opened");
        return next(application, {});
    }
    // An unchanged link (not a store link, or lacking a token or id) goes on as it is, without the
    // host check.
    return next(application, *affiliated);
}

std::string ALAffiliateManager::campaignToken() const {
    return ALAffiliateLink::campaignToken();
}

// Uses m_affiliateToken even when it is empty, unlike affiliateLink, which leaves the link alone
// without a token.
kit::StoreProductViewController::Parameters
ALAffiliateManager::affiliateParametersWithItunesID(const std::string& itemId) const {
    // The desktop's "system" supports the affiliate parameters.
    return {{kit::StoreProductViewController::kItemIdentifierKey, itemId},
            {kit::StoreProductViewController::kAffiliateTokenKey, m_affiliateToken},
            {kit::StoreProductViewController::kCampaignTokenKey, campaignToken()}};
}

std::optional<std::string> ALAffiliateManager::affiliatedURLWithURL(const std::string& url) const {
    if (url.empty()) {
        return std::nullopt;
    }
    // Beyond the empty URL, nullopt comes only from affiliateLink finding no template; otherwise a
    // link comes back.
    return ALAffiliateLink::affiliateLink(url, m_affiliateToken, campaignToken(), m_config);
}

bool ALAffiliateManager::isEnabledStoreKitForURL(const std::string& url) const {
    const auto query = al_queryParameters(url);
    if (!query) {
        return false;
    }
    const auto tag = query->find("sktag");
    // sktag must be present and read as true: "?sktag=1" or "?sktag=yes" shows the sheet, while
    // "?sktag=0" or a missing key does not.
    return tag != query->end() && affiliateBoolValue(tag->second);
}

std::optional<std::string>
ALAffiliateManager::extractITunesIDFromURL(const std::string& url) const {
    const auto id = ALAffiliateLink::extractAppIdFromLink(url);
    // Strips the "id" prefix: "id123" → "123". extractAppIdFromLink returns only components longer
    // than two characters, so the size check just guards substr.
    if (!id || id->size() <= 2) {
        return std::nullopt;
    }
    return id->substr(2);
}

bool ALAffiliateManager::canShowStoreProductForURL(const std::string& url) const {
    // All three must hold: a store link containing "/app/", sktag read as true, and an app id.
    return ALAffiliateLink::isValidAppLink(url) && isEnabledStoreKitForURL(url) &&
           extractITunesIDFromURL(url).has_value();
}

std::shared_ptr<kit::ViewController> ALAffiliateManager::topMostController() const {
    if (!m_mainWindow) {
        return nullptr;
    }
    auto current = m_mainWindow->rootViewController();
    // Walks down the presented chain and stops at the last controller whose presented controller
    // is missing or in transition.
    while (current) {
        const auto presented = current->presentedViewController();
        if (!presented || affiliateStaysInTransition(*presented)) {
            break;
        }
        current = presented;
    }
    // If the controller reached is itself in transition, the result is nothing, and the sheet is
    // not shown.
    if (current && affiliateStaysInTransition(*current)) {
        return nullptr;
    }
    return current;
}

bool ALAffiliateManager::showStoreProductForURL(const std::string& url) {
    // One sheet at a time: while a sheet is up, another sheet link shows nothing and returns
    // false.
    if (m_isPresentingStoreProduct) {
        return false;
    }
    const auto top = topMostController();
    if (!top) {
        return false;
    }
    const auto itemId = extractITunesIDFromURL(url);
    if (!itemId) {
        return false;
    }
    m_targetURL = url;
    auto sheet = kit::StoreProductViewController::make();
    sheet->setDelegate(weak_from_this());
    // Set before showLoading, which acts on m_productViewController.
    m_productViewController = sheet;
    showLoading();
    m_isLoadingStoreProduct = true;
    std::weak_ptr<ALAffiliateManager> weakSelf = weak_from_this();
    sheet->loadProduct(affiliateParametersWithItunesID(*itemId),
                       [weakSelf](bool loaded, const std::string& error) {
                           const auto self = weakSelf.lock();
                           if (!self) {
                               return;
                           }
                           self->hideLoading();
                           self->m_isLoadingStoreProduct = false;
                           if (!loaded) {
                               base::Log::warning(kAffiliateManagerLog,
                                                  "Error " + error + " with User Info {}.");
                           }
                       });
    // Set once loading has started and before presenting; only the dismissal completion in the
    // finish path clears it.
    m_isPresentingStoreProduct = true;
    base::NotificationCenter::defaultCenter().post(kWillShowStoreProductNotification, nullptr,
                                                   {{kOpenURLInfoKey, m_targetURL}});
    top->presentViewController(sheet, true);
    m_productViewController = std::move(sheet);
    return true;
}

void ALAffiliateManager::showLoading() {
    if (m_productViewController) {
        m_productViewController->setLoadingIndicatorVisible(true);
    }
}

void ALAffiliateManager::hideLoading() {
    if (m_productViewController) {
        m_productViewController->setLoadingIndicatorVisible(false);
    }
}

void ALAffiliateManager::productViewControllerDidFinish(
    kit::StoreProductViewController& controller) {
    productViewControllerDidFinishAnimated(controller, true);
}

void ALAffiliateManager::productViewControllerDidFinishAnimated(
    kit::StoreProductViewController& controller, bool animated) {
    // The spinner is hidden only if the load has not yet finished.
    if (m_isLoadingStoreProduct) {
        hideLoading();
    }
    m_isLoadingStoreProduct = false;
    std::weak_ptr<ALAffiliateManager> weakSelf = weak_from_this();
    // Copied so the dismissal completion posts this sheet's URL even if m_targetURL changes before
    // it runs.
    const auto target = m_targetURL;
    const auto finished = [weakSelf, target] {
        if (const auto self = weakSelf.lock()) {
            self->m_isPresentingStoreProduct = false;
            base::NotificationCenter::defaultCenter().post(kDidHideStoreProductNotification,
                                                           nullptr, {{kOpenURLInfoKey, target}});
        }
    };
    // Without a presenting controller there is nothing to dismiss, so the completion runs at once.
    if (const auto presenting = controller.presentingViewController()) {
        presenting->dismissViewController(animated, finished);
    } else {
        finished();
    }
    // Reset at once, before an animated dismissal ends. m_isPresentingStoreProduct stays true
    // until the dismissal ends, so a new sheet link shows nothing until then.
    m_productViewController.reset();
}

void ALAffiliateManager::handleApplicationDidEnterBackground() {
    if (m_productViewController) {
        // Copies the shared_ptr first, because the finish path resets m_productViewController
        // while the controller reference is still in use.
        const auto sheet = m_productViewController;
        productViewControllerDidFinishAnimated(*sheet, false);
    }
}

void ALAffiliateManager::handleApplicationDidBecomeActive() {
    // Each activation asks for fresh templates; a fetch already running makes this a no-op.
    m_config.update();
}
