#pragma once

// The affiliate-link manager: every store link the application opens becomes an affiliate link
// before it leaves, and every store product sheet the application loads carries the affiliate
// and campaign tokens.
//
// activateForWindow installs, once per process each, two hooks (kit::HookRegistry):
// - on kit::Application's URL opening (the application's URL road): a store link marked with
//   "sktag" (true) shows the store product sheet over the top-most screen instead; any other
//   link posts "ALWillOpenURLWithoutStoreProductNotification" and goes on as
//   affiliatedURLWithURL (non-store links unchanged). A rewritten link goes on only when it is
//   https on the store host; otherwise nothing is opened and one line is logged.
// - on the store sheet's product loading: the parameters become the affiliate parameters of
//   their item identifier (a sheet without one is loaded as asked).
// It also starts a template update; each activation of the application starts another.
//
// The sheet: presenting, "ALWillShowStoreProductNotification"; its Close or entering the
// background dismisses it and, once dismissed, "ALDidHideStoreProductNotification"; while it is
// up, further sheet links open nothing. Main thread.

#include "analytics/ALConfig.h"
#include "platform/base/NotificationCenter.h"
#include "platform/kit/StoreProductViewController.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kit {
class ViewController;
class Window;
} // namespace kit

class ALAffiliateManager : public kit::StoreProductViewControllerDelegate,
                           public std::enable_shared_from_this<ALAffiliateManager> {
public:
    static constexpr const char* kOpenURLInfoKey = "ALOpenURLInfoKey";
    static constexpr const char* kWillShowStoreProductNotification =
        "ALWillShowStoreProductNotification";
    static constexpr const char* kDidHideStoreProductNotification =
        "ALDidHideStoreProductNotification";
    static constexpr const char* kWillOpenURLWithoutStoreProductNotification =
        "ALWillOpenURLWithoutStoreProductNotification";

    /// The manager; the first call creates it with `templateFileURL` (later values are ignored).
    static ALAffiliateManager& sharedManager(const std::string& templateFileURL = {});

    ~ALAffiliateManager() override;

    /// Sets the window, installs both hooks (once each) and starts a template update.
    void activateForWindow(std::shared_ptr<kit::Window> window);

    /// The affiliate token (services.json "affiliate.token"); empty: links are not rewritten.
    const std::string& affiliateToken() const { return m_affiliateToken; }
    void setAffiliateToken(std::string token) { m_affiliateToken = std::move(token); }
    std::string campaignToken() const;
    kit::StoreProductViewController::Parameters
    affiliateParametersWithItunesID(const std::string& itemId) const;
    /// nothing for an empty URL or when no template is known.
    std::optional<std::string> affiliatedURLWithURL(const std::string& url) const;
    bool canShowStoreProductForURL(const std::string& url) const;
    bool showStoreProductForURL(const std::string& url);
    bool isEnabledStoreKitForURL(const std::string& url) const;
    std::optional<std::string> extractITunesIDFromURL(const std::string& url) const;
    std::shared_ptr<kit::ViewController> topMostController() const;

    void productViewControllerDidFinish(kit::StoreProductViewController& controller) override;
    void productViewControllerDidFinishAnimated(kit::StoreProductViewController& controller,
                                                bool animated);

    /// The network indicator of a loading product: a spinner in the sheet.
    void showLoading();
    void hideLoading();

    bool isPresentingStoreProduct() const { return m_isPresentingStoreProduct; }
    bool isLoadingStoreProduct() const { return m_isLoadingStoreProduct; }
    std::shared_ptr<kit::StoreProductViewController> productViewController() const {
        return m_productViewController;
    }
    ALConfig& config() { return m_config; }

    /// The URL-opening hook's work for one link (what the hook runs before the next one).
    bool
    openURLThroughAffiliation(kit::Application& application, const std::string& url,
                              const std::function<kit::Application::OpenURLImplementation>& next);

private:
    explicit ALAffiliateManager(std::string templateFileURL);
    void handleApplicationDidEnterBackground();
    void handleApplicationDidBecomeActive();

    std::shared_ptr<kit::Window> m_mainWindow;
    std::string m_affiliateToken;
    ALConfig m_config;
    std::shared_ptr<kit::StoreProductViewController> m_productViewController;
    std::string m_targetURL;
    bool m_isPresentingStoreProduct = false;
    bool m_isLoadingStoreProduct = false;
    base::NotificationCenter::ObserverToken m_backgroundToken = 0;
    base::NotificationCenter::ObserverToken m_activeToken = 0;
};
