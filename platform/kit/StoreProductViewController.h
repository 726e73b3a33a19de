#pragma once

// The store product sheet (the stand-in for the phone's in-app store sheet). There is no store
// service on the desktop: loading a product completes at once, and the sheet shows the product's
// store link with "Open in Browser" (the link goes to the desktop's default handler) and
// "Close" (the delegate's productViewControllerDidFinish).
//
// loadProduct is the hookable operation kLoadProductOperation of kHookClassName (HookRegistry):
// services wrap it to change the parameters of every sheet the application loads. Subclasses
// name their own hookable class (hookClassName) with kHookClassName as parent.
//
// The store link: "https://<store host>/app/id<item>", followed by "?at=<affiliate>&ct=<campaign>"
// when the parameters carry them (each percent-encoded). Main thread.

#include "platform/kit/ViewController.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kit {

class ActivityIndicatorView;
class Button;
class Label;
class StoreProductViewController;

class StoreProductViewControllerDelegate {
public:
    virtual ~StoreProductViewControllerDelegate() = default;
    virtual void productViewControllerDidFinish(StoreProductViewController& controller) = 0;
};

class StoreProductViewController : public ViewController {
public:
    static constexpr const char* kHookClassName = "kit::StoreProductViewController";
    static constexpr const char* kLoadProductOperation = "loadProduct";
    static constexpr const char* kItemIdentifierKey = "id";
    static constexpr const char* kAffiliateTokenKey = "at";
    static constexpr const char* kCampaignTokenKey = "ct";

    using Parameters = std::map<std::string, std::string>;
    /// true when loaded, else false with an error text.
    using Completion = std::function<void(bool loaded, const std::string& error)>;
    using LoadProductImplementation = void(StoreProductViewController&, const Parameters&,
                                           const Completion&);

    static std::shared_ptr<StoreProductViewController> make();
    /// Declares kHookClassName and its operation in HookRegistry::shared() (idempotent).
    static void declareHookableOperations();
    /// The store's web host of the links the sheet shows ("apps.apple.com" unless set).
    static void setStoreHost(std::string host);
    static std::string storeHost();

    /// The hookable class this sheet calls loadProduct through.
    virtual std::string hookClassName() const { return kHookClassName; }

    void setDelegate(std::weak_ptr<StoreProductViewControllerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    /// Loads the product through the hooks of kLoadProductOperation.
    void loadProduct(const Parameters& parameters, Completion completion);

    const Parameters& loadedParameters() const { return m_parameters; }
    /// The product's store link (empty before a product with an item identifier loaded).
    const std::string& storeLink() const { return m_storeLink; }

    void loadView() override;
    void viewDidLayoutSubviews() override;

    /// A spinner over the product while it loads (the network indicator).
    void setLoadingIndicatorVisible(bool visible);
    bool isLoadingIndicatorVisible() const { return m_loadingIndicatorVisible; }
    std::shared_ptr<ActivityIndicatorView> loadingIndicator() const { return m_loadingIndicator; }

    /// The two buttons (tests press them with fingers).
    std::shared_ptr<Button> openButton() const { return m_openButton; }
    std::shared_ptr<Button> closeButton() const { return m_closeButton; }

private:
    /// The sheet's own loading: keeps the parameters, shows the link, completes at once.
    void showProduct(const Parameters& parameters);

    std::weak_ptr<StoreProductViewControllerDelegate> m_delegate;
    Parameters m_parameters;
    std::string m_storeLink;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<Label> m_linkLabel;
    std::shared_ptr<Button> m_openButton;
    std::shared_ptr<Button> m_closeButton;
    std::shared_ptr<ActivityIndicatorView> m_loadingIndicator;
    bool m_loadingIndicatorVisible = false;
};

} // namespace kit
