/*
 * Presents a product as a simple sheet. loadProduct looks up the load operation in the
 * HookRegistry (declaring the default first) and calls it; the default runs showProduct and
 * reports success only when a link was built. showProduct stores the parameters and builds the
 * link from a digits-only item identifier, the current host and any optional encoded tokens. The
 * views made in loadView show that link and can hand it off or close the sheet. The host is
 * process-wide and guarded by a mutex.
 */
#include "platform/kit/StoreProductViewController.h"

#include "platform/base/Log.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/Application.h"
#include "platform/kit/Button.h"
#include "platform/kit/HookRegistry.h"
#include "platform/kit/Label.h"

#include <cctype>
#include <mutex>

namespace kit {

namespace {

constexpr const char* kStoreSheetLog = "kit.store";

std::mutex gStoreSheetHostMutex;
// Shared by every controller and read each time a link is built, so setStoreHost affects only
// links built afterwards.
std::string gStoreSheetHost = "apps.apple.com";

/// Percent-encodes everything but unreserved characters.
std::string storeSheetEncoded(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Each byte outside the unreserved set becomes % plus two uppercase hex digits from its high
    // and low four bits. For example, a space gives %20 and & gives %26; multi-byte characters are
    // encoded byte by byte.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool storeSheetDigits(const std::string& text) {
    // An empty string is rejected. "123" passes, while "12a" and "-5" fail.
    if (text.empty()) {
        return false;
    }
    for (const unsigned char c : text) {
        if (!std::isdigit(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::shared_ptr<StoreProductViewController> StoreProductViewController::make() {
    return std::make_shared<StoreProductViewController>();
}

void StoreProductViewController::declareHookableOperations() {
    auto& registry = HookRegistry::shared();
    registry.declareClass(kHookClassName, "");
    // Declared on every loadProduct call, just before the lookup, so the default implementation is
    // registered before it is needed.
    registry.declareOperation<LoadProductImplementation>(
        kHookClassName, kLoadProductOperation,
        [](StoreProductViewController& self, const Parameters& parameters,
           const Completion& completion) {
            self.showProduct(parameters);
            if (completion) {
                // Read after showProduct, so success reflects the link just built, which is
                // cleared when the identifier is missing or not all digits.
                if (self.m_storeLink.empty()) {
                    completion(false, "no product identifier");
                } else {
                    completion(true, {});
                }
            }
        });
}

void StoreProductViewController::setStoreHost(std::string host) {
    const std::lock_guard lock(gStoreSheetHostMutex);
    gStoreSheetHost = std::move(host);
}

std::string StoreProductViewController::storeHost() {
    const std::lock_guard lock(gStoreSheetHostMutex);
    return gStoreSheetHost;
}

void StoreProductViewController::loadProduct(const Parameters& parameters, Completion completion) {
    // The registry may hold another implementation under this controller's hookClassName, and that
    // one replaces the default.
    declareHookableOperations();
    const auto implementation = HookRegistry::shared().implementation<LoadProductImplementation>(
        hookClassName(), kLoadProductOperation);
    // Without an implementation the call only logs a warning; the completion is never called.
    if (!implementation) {
        base::Log::warning(kStoreSheetLog, "no product loading for " + hookClassName());
        return;
    }
    (*implementation)(*this, parameters, completion);
}

void StoreProductViewController::showProduct(const Parameters& parameters) {
    m_parameters = parameters;
    // Cleared first so a missing or bad identifier cannot leave a link from an earlier call.
    m_storeLink.clear();
    const auto item = parameters.find(kItemIdentifierKey);
    // Only digits make a product: the link is built from them and nothing else of the input.
    if (item != parameters.end() && storeSheetDigits(item->second)) {
        m_storeLink = "https://" + storeHost() + "/app/id" + item->second;
        std::string query;
        for (const char* key : {kAffiliateTokenKey, kCampaignTokenKey}) {
            const auto value = parameters.find(key);
            // Empty token values are skipped. The first kept token opens the query with ?, and a
            // second one is joined with &.
            if (value != parameters.end() && !value->second.empty()) {
                query += (query.empty() ? "?" : "&") + std::string(key) + "=" +
                         storeSheetEncoded(value->second);
            }
        }
        m_storeLink += query;
    }
    // The labels exist only after loadView, and loadView calls showProduct again with the stored
    // parameters. Parameters given earlier therefore appear once the view loads; the open button
    // is created alongside the link label.
    if (m_linkLabel) {
        m_linkLabel->setText(m_storeLink.empty() ? "This product is not available." : m_storeLink);
        m_openButton->setEnabled(!m_storeLink.empty());
    }
}

void StoreProductViewController::loadView() {
    ViewController::loadView();
    const auto& root = view();
    root->setBackgroundColor(gfx::Color::white());
    m_titleLabel = Label::make({}, "App Store");
    m_titleLabel->setFont(typeset::Font::named("Roboto-Bold", 17));
    m_titleLabel->setTextAlignment(typeset::TextAlignment::Center);
    m_linkLabel = Label::make();
    m_linkLabel->setFont(typeset::Font::named("Roboto-Regular", 13));
    m_linkLabel->setTextAlignment(typeset::TextAlignment::Center);
    m_linkLabel->setNumberOfLines(0);
    m_openButton = Button::make();
    m_openButton->setTitle("Open in Browser");
    m_openButton->setTitleColor(gfx::Color::fromRGBA8(0, 122, 255));
    m_closeButton = Button::make();
    m_closeButton->setTitle("Close");
    m_closeButton->setTitleColor(gfx::Color::fromRGBA8(0, 122, 255));
    m_loadingIndicator = ActivityIndicatorView::make(ActivityIndicatorStyle::Gray);
    m_loadingIndicator->setHidesWhenStopped(true);
    for (const auto& subview : std::initializer_list<std::shared_ptr<View>>{
             m_titleLabel, m_linkLabel, m_openButton, m_closeButton, m_loadingIndicator}) {
        root->addSubview(subview);
    }
    // Applies a visibility that was requested before the view loaded.
    setLoadingIndicatorVisible(m_loadingIndicatorVisible);
    // The button actions hold a weak pointer so they do not keep the controller alive.
    std::weak_ptr<StoreProductViewController> weakSelf =
        std::static_pointer_cast<StoreProductViewController>(sharedController());
    m_openButton->addAction(ControlEvents::TouchUpInside, [weakSelf](Control&, ControlEvents) {
        const auto self = weakSelf.lock();
        if (self && !self->m_storeLink.empty()) {
            // The sheet stands for the store itself: its link goes to the desktop directly.
            Application::shared().handOffURL(self->m_storeLink);
        }
    });
    m_closeButton->addAction(ControlEvents::TouchUpInside, [weakSelf](Control&, ControlEvents) {
        const auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        // A live delegate decides how the sheet finishes. Without one, the controller dismisses
        // itself with animation.
        if (const auto delegate = self->m_delegate.lock()) {
            delegate->productViewControllerDidFinish(*self);
        } else {
            self->dismissViewController(true);
        }
    });
    showProduct(m_parameters);
}

void StoreProductViewController::viewDidLayoutSubviews() {
    const auto bounds = view()->bounds();
    const double width = bounds.size.width;
    // Fixed offsets from the top. For example, at width 320 the close button sits at x 230, the
    // labels and open button are 280 wide, and the indicator is centred.
    m_closeButton->setFrame({{width - 90, 20}, {80, 44}});
    m_titleLabel->setFrame({{20, 80}, {width - 40, 30}});
    m_linkLabel->setFrame({{20, 130}, {width - 40, 80}});
    m_openButton->setFrame({{20, 230}, {width - 40, 44}});
    const double side = ActivityIndicatorView::kSmallSize;
    m_loadingIndicator->setFrame({{(width - side) / 2, 290}, {side, side}});
}

void StoreProductViewController::setLoadingIndicatorVisible(bool visible) {
    // The flag is stored even before the view loads, so loadView can apply it later.
    m_loadingIndicatorVisible = visible;
    if (!m_loadingIndicator) {
        return; // shown as the view loads
    }
    if (visible) {
        m_loadingIndicator->startAnimating();
    } else {
        m_loadingIndicator->stopAnimating();
    }
}

} // namespace kit
