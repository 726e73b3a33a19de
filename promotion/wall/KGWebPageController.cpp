/*
 * Shows one page's cached HTML in a kit::HtmlView whose resources are all resolved through the
 * content-read agent, and routes the view's links itself. initiatePreloading posts loadPage to the
 * main queue, and the load callback calls webViewDidFinishLoad. That completes the preload when
 * the shown view (m_webView) finished. When the pending renewal view (m_nextWebView) finished, it
 * calls exchangeWebViews, which fades the renewal in and keeps it as the shown view.
 * pageDidUpdated starts such a renewal through reloadContentSilently. Every deferred block and
 * load callback holds the controller and views weakly, so it does nothing once either is gone.
 */
#include "promotion/wall/KGWebPageController.h"

#include "platform/base/DispatchQueue.h"
#include "platform/base/Log.h"
#include "platform/kit/Application.h"
#include "platform/kit/ViewAnimation.h"
#include "promotion/wall/KGContentReadAgent.h"
#include "promotion/wall/KGSocialAgent.h"


namespace {

constexpr std::string_view kWebPageLog = "KGWebPageController";

// Keeps everything before the first '#', so "help.html#faq" gives "help.html"; with no '#', find
// returns npos and the whole URL is kept.
std::string_view webPageWithoutFragment(std::string_view url) {
    return url.substr(0, url.find('#'));
}

/// Scrolls the anchor a link's fragment names (percent-decoded) to the top; an empty fragment,
/// or "top" when the page has no such anchor, to the top of the page.
void kgWebPageScrollToFragment(kit::HtmlView& view, std::string_view fragment) {
    // An unknown anchor scrolls only when its name is empty or "top", and then only vertically,
    // keeping the horizontal offset; any other unknown name leaves the view where it is.
    const auto name = kgUTF8EscapeDecodedString(fragment);
    if (!view.scrollToAnchor(name) && (name.empty() || name == "top")) {
        view.setContentOffset(gfx::Point(view.contentOffset().x, 0));
    }
}

} // namespace

KGWebPageController::KGWebPageController(std::string page, KGContentReadAgent& readAgent)
    : KGPageViewController(std::move(page)), m_readAgent(readAgent) {}

std::shared_ptr<kit::HtmlView> KGWebPageController::makeWebView() const {
    auto webView = std::make_shared<kit::HtmlView>();
    webView->setAutoresizingMask(kit::Autoresizing::FlexibleWidth |
                                 kit::Autoresizing::FlexibleHeight);
    return webView;
}

void KGWebPageController::loadView() {
    // Adds nothing to the base's loadView; the web view is made in viewDidLoad.
    KGPageViewController::loadView();
}

void KGWebPageController::viewDidLoad() {
    // A new web view is made on every view load, which is how the one dropped by
    // sweepControllerOnMemoryWarning comes back. It must be set before the base's viewDidLoad: a
    // preload started there captures m_webView, and with it null nothing would ever load.
    m_webView = makeWebView();
    m_webView->setFrame(view()->bounds());
    m_webView->setDelegate(std::static_pointer_cast<KGWebPageController>(shared_from_this()));
    view()->addSubview(m_webView);
    // The page base puts its background under the view and starts the preload when nobody did.
    KGPageViewController::viewDidLoad();
}

void KGWebPageController::loadPage(const std::shared_ptr<kit::HtmlView>& webView) {
    // m_pageURL is kept so routeUserLink can later look the page's own documents up in the same
    // cache.
    const auto document = m_readAgent.documentForPage(kgPage());
    m_pageURL = document.baseURL;
    // Every resource is looked up in this page's cache, whatever document the view shows now.
    // The view reads them on its worker: the agent answers from any thread.
    // A file over the bytes the page has left is refused by its size, unread.
    webView->setResourceResolver(
        [agent = &m_readAgent, pageURL = document.baseURL](
            const std::string& url, const std::string&, std::size_t maxBytes) {
            return agent->proxyResourceDataForRequest(pageURL, url, maxBytes);
        });
    std::string html(reinterpret_cast<const char*>(document.html.data()), document.html.size());
    // Captured weakly so a load ending after the controller or the view is gone does nothing.
    const std::weak_ptr<KGWebPageController> weakSelf =
        std::static_pointer_cast<KGWebPageController>(shared_from_this());
    const std::weak_ptr<kit::HtmlView> weakView = webView;
    webView->loadHTML(std::move(html), document.baseURL,
                      [weakSelf, weakView](kit::HtmlView::LoadResult result) {
                          const auto self = weakSelf.lock();
                          const auto view = weakView.lock();
                          if (!self || !view) {
                              return;
                          }
                          // Only a failed renewal that is still the pending one is dropped, which
                          // leaves the old page shown. The reset makes the call below match
                          // neither view, so nothing follows. The same failures on the shown view
                          // still complete the preload.
                          if ((result == kit::HtmlView::LoadResult::TooLarge ||
                               result == kit::HtmlView::LoadResult::TooDeep ||
                               result == kit::HtmlView::LoadResult::TooComplex) &&
                              view == self->m_nextWebView) {
                              // The view logged why; the renewal is given up.
                              self->m_nextWebView->removeFromSuperview();
                              self->m_nextWebView.reset();
                          }
                          self->webViewDidFinishLoad(view);
                      });
}

void KGWebPageController::initiatePreloading() {
    // Ensures viewDidLoad has made m_webView before it is captured.
    loadViewIfNeeded();
    const std::weak_ptr<KGWebPageController> weakSelf =
        std::static_pointer_cast<KGWebPageController>(shared_from_this());
    const std::weak_ptr<kit::HtmlView> weakView = m_webView;
    // The load waits for a later main-queue turn; if a memory warning dropped the view meanwhile,
    // nothing loads and the preload is not completed here.
    base::DispatchQueue::main().async([weakSelf, weakView] {
        const auto self = weakSelf.lock();
        const auto webView = weakView.lock();
        if (!self || !webView) {
            return;
        }
        self->loadPage(webView);
    });
}

void KGWebPageController::webViewDidFinishLoad(const std::shared_ptr<kit::HtmlView>& webView) {
    // A view that is neither, such as a renewal overtaken by a newer one, is ignored; the null
    // check keeps a null view from matching an empty m_nextWebView.
    if (webView == m_webView) {
        completePreloading();
    } else if (webView && webView == m_nextWebView) {
        exchangeWebViews();
    }
}

void KGWebPageController::pageDidUpdated() {
    reloadContentSilently();
    KGPageViewController::pageDidUpdated();
}

void KGWebPageController::reloadContentSilently() {
    // Before the view loads, or after a memory sweep dropped the web view, there is nothing to
    // renew; the next view load makes a fresh web view.
    if (!isViewLoaded() || !m_webView) {
        return;
    }
    if (m_nextWebView) {
        // A renewal still loading is overtaken by this one.
        m_nextWebView->removeFromSuperview();
    }
    // The copied frame, resizing, colour and opacity keep the look unchanged across the exchange.
    // Alpha 0 and index 0 keep the new view hidden behind the shown one until it has loaded.
    auto next = makeWebView();
    next->setFrame(m_webView->frame());
    next->setAutoresizingMask(m_webView->autoresizingMask());
    next->setBackgroundColor(m_webView->backgroundColor());
    next->setOpaque(m_webView->isOpaque());
    next->setAlpha(0);
    next->setDelegate(std::static_pointer_cast<KGWebPageController>(shared_from_this()));
    view()->insertSubview(next, 0);
    m_nextWebView = next;

    const std::weak_ptr<KGWebPageController> weakSelf =
        std::static_pointer_cast<KGWebPageController>(shared_from_this());
    const std::weak_ptr<kit::HtmlView> weakNext = next;
    base::DispatchQueue::main().async([weakSelf, weakNext] {
        const auto self = weakSelf.lock();
        const auto webView = weakNext.lock();
        // A renewal overtaken before this turn no longer matches m_nextWebView and is not loaded.
        if (!self || !webView || webView != self->m_nextWebView) {
            return;
        }
        self->loadPage(webView);
    });
}

void KGWebPageController::exchangeWebViews() {
    // Copies are taken so the fade and its completion act on these two views even if the members
    // change during the animation.
    const auto incoming = m_nextWebView;
    const auto outgoing = m_webView;
    if (!incoming) {
        return;
    }
    const std::weak_ptr<KGWebPageController> weakSelf =
        std::static_pointer_cast<KGWebPageController>(shared_from_this());
    kit::ViewAnimation::animate(
        kExchangeDuration,
        [incoming, outgoing] {
            if (outgoing) {
                outgoing->setAlpha(0);
            }
            incoming->setAlpha(1);
        },
        [weakSelf, incoming, outgoing](bool) {
            // The new view becomes the shown one; m_nextWebView is cleared only while it is still
            // this one, so a renewal started during the fade stays pending.
            const auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            if (outgoing && outgoing != incoming) {
                outgoing->removeFromSuperview();
            }
            self->m_webView = incoming;
            if (self->m_nextWebView == incoming) {
                self->m_nextWebView.reset();
            }
        });
}

void KGWebPageController::sweepControllerOnMemoryWarning() {
    // Both views are dropped and the controller's view leaves its superview before the base
    // sweeps; viewDidLoad makes the web view again.
    if (m_nextWebView) {
        m_nextWebView->removeFromSuperview();
    }
    m_nextWebView.reset();
    m_webView.reset();
    if (isViewLoaded()) {
        view()->removeFromSuperview();
    }
    KGPageViewController::sweepControllerOnMemoryWarning();
}

std::shared_ptr<KGSocialAgent> KGWebPageController::getSocialAgent() {
    // The presenter is chosen in order: the one set with setPresenter, then
    // presentingControllerForSheets, then this controller. A new agent is made on each call.
    auto presenter = m_presenter.lock();
    if (!presenter) {
        presenter = presentingControllerForSheets();
    }
    if (!presenter) {
        presenter = std::static_pointer_cast<kit::ViewController>(shared_from_this());
    }
    return std::make_shared<KGSocialAgent>(presenter);
}

bool KGWebPageController::routeUserLink(kit::HtmlView& webView, const std::string& link) {
    // Schemes are case-insensitive: "HTTPS://" is an https link for every rule below.
    std::string url = kgURLWithLowercaseScheme(link);
    // An agent answer is routed on only as a content-read or external link; it is not checked as a
    // social link again.
    if (KGSocialAgent::isSocialURL(url)) {
        const auto answer = getSocialAgent()->handleSocialURL(url);
        if (!answer) {
            return false;
        }
        url = kgURLWithLowercaseScheme(*answer);
    }
    if (KGContentReadAgent::isContentReadURL(url)) {
        // Both sides are compared without fragments: a link to "help.html#faq" while showing
        // "help.html" scrolls to "faq", and a bare "help.html" returns true without scrolling.
        const auto hash = url.find('#');
        if (webPageWithoutFragment(url) == webPageWithoutFragment(webView.documentURL())) {
            // A link within the page: to its anchor.
            if (hash != std::string::npos) {
                kgWebPageScrollToFragment(webView, std::string_view(url).substr(hash + 1));
            }
            return true;
        }
        // The page's own documents come from its cache; one it does not hold keeps the page.
        const auto bytes =
            m_readAgent.proxyResourceDataForRequest(m_pageURL, webPageWithoutFragment(url));
        if (!bytes || bytes->empty()) {
            base::Log::info(kWebPageLog, "the page's cache does not hold " + url.substr(0, 200));
            return false;
        }
        std::string fragment = hash == std::string::npos ? "" : url.substr(hash + 1);
        const std::weak_ptr<kit::HtmlView> weakView =
            std::static_pointer_cast<kit::HtmlView>(webView.sharedView());
        // The resolver set in loadPage stays bound to the original page's URL. The fragment is
        // scrolled to after the load, whatever its result.
        webView.loadHTML(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                         url,
                         [weakView, fragment = std::move(fragment)](kit::HtmlView::LoadResult) {
                             const auto view = weakView.lock();
                             if (view && !fragment.empty()) {
                                 kgWebPageScrollToFragment(*view, fragment);
                             }
                         });
        return true;
    }
    const std::string scheme = kgURLScheme(url);
    // A registered block takes its scheme before the https and mailto rule, so a block can take
    // even https links.
    if (m_schemeLookup) {
        if (const auto block = m_schemeLookup(scheme)) {
            block(url);
            return false;
        }
    }
    // Only a link the user followed gets here; still, only web pages and mail leave the app.
    if (scheme != "https" && scheme != "mailto") {
        base::Log::info(kWebPageLog, "dropped a link of scheme \"" + scheme.substr(0, 40) + "\"");
        return false;
    }
    // The URL handed on keeps the lower-cased scheme.
    kit::Application::shared().openExternalURL(url);
    return false;
}

// A followed link and a submitted form are routed alike; whether the link loaded in the view is
// not used here.
void KGWebPageController::htmlViewDidActivateLink(kit::HtmlView& webView, const std::string& url) {
    routeUserLink(webView, url);
}

void KGWebPageController::htmlViewDidSubmitForm(kit::HtmlView& webView, const std::string& url) {
    routeUserLink(webView, url);
}
