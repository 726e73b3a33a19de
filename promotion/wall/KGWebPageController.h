#pragma once

// The banner wall's help page: the page's cached HTML shown in a kit::HtmlView whose every
// resource is read from the page's prime cache through the content-read agent (never from a
// file or the network), renewed without a blink when the content update renews the page, and
// whose links the controller routes instead of the view.
//
// Routing of a link the user tapped (the view hands on nothing else, so a downloaded page
// cannot open anything by itself):
// 1. A social link ("social://", "mailto:") goes to a new KGSocialAgent; when it answers
//    nothing, that is all; otherwise its answer is routed on.
// 2. A content-read link (the page's own relative links) loads inside the view, from the cache;
//    one to an anchor ("#name") of the page shown scrolls the anchor to the top.
// 3. Anything else never loads in the view: a custom scheme block of the wall takes it when one
//    is registered for its scheme; otherwise only an https or mailto link is opened outside,
//    through the application's URL road (kit::Application::openExternalURL, where the store
//    links take the affiliate road), and anything else is dropped with one log line.
// Schemes are compared in any case ("HTTPS:" is https); a link leaves with its scheme in lower
// case.
//
// It is a page of the wall (KGPageViewController): the wall's unit preloads it, the page-update
// notice renews it, and its sheets are presented by the wall's presenter unless one is set.
// The wall's page-controller factory makes it for every page of the web kind.
//
// Main thread. Make it with std::make_shared.

#include "platform/kit/HtmlView.h"
#include "promotion/wall/KGPageViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class KGContentReadAgent;
class KGSocialAgent;

class KGWebPageController : public KGPageViewController, public kit::HtmlViewDelegate {
public:
    /// How long the renewed page fades in over the old one.
    static constexpr double kExchangeDuration = 0.25;

    /// A wall block for links of one custom scheme: the link.
    using CustomSchemeBlock = std::function<void(const std::string& url)>;
    /// The wall's blocks by scheme (nothing when none is registered for it).
    using CustomSchemeLookup = std::function<CustomSchemeBlock(std::string_view scheme)>;

    KGWebPageController(std::string page, KGContentReadAgent& readAgent);

    std::shared_ptr<kit::HtmlView> webView() const { return m_webView; }
    std::shared_ptr<kit::HtmlView> nextWebView() const { return m_nextWebView; }

    /// Who presents the sheets (the wall's presenter); without one, this controller.
    void setPresenter(std::weak_ptr<kit::ViewController> presenter) {
        m_presenter = std::move(presenter);
    }
    void setCustomSchemeLookup(CustomSchemeLookup lookup) { m_schemeLookup = std::move(lookup); }

    /// Loads the page into the view; the preload completes on the main queue when it has
    /// loaded or failed (a page that cannot load still lets the wall open).
    void initiatePreloading() override;
    /// The page was renewed: reloads it silently.
    void pageDidUpdated() override;
    /// Loads the renewed page into a new hidden view behind the shown one, then exchanges them.
    void reloadContentSilently();
    /// Fades the new view in and the old one out, then keeps the new one.
    void exchangeWebViews();
    /// Drops the views (they are made again when the view loads).
    void sweepControllerOnMemoryWarning() override;

    /// A new social agent presenting from the presenter.
    std::shared_ptr<KGSocialAgent> getSocialAgent();
    /// Routes a link the user followed in `view` (see the header); true when it loaded in it.
    bool routeUserLink(kit::HtmlView& view, const std::string& url);

    void loadView() override;
    void viewDidLoad() override;
    void htmlViewDidActivateLink(kit::HtmlView& view, const std::string& url) override;
    void htmlViewDidSubmitForm(kit::HtmlView& view, const std::string& url) override;

private:
    std::shared_ptr<kit::HtmlView> makeWebView() const;
    /// Shows the page's cached document in `view` (an empty page when none is cached); the
    /// view lays it out on its worker and then reports it finished.
    void loadPage(const std::shared_ptr<kit::HtmlView>& view);
    void webViewDidFinishLoad(const std::shared_ptr<kit::HtmlView>& view);

    /// The content-read URL of the page's document (the main document of its requests).
    std::string m_pageURL;
    KGContentReadAgent& m_readAgent;
    std::shared_ptr<kit::HtmlView> m_webView;
    std::shared_ptr<kit::HtmlView> m_nextWebView;
    std::weak_ptr<kit::ViewController> m_presenter;
    CustomSchemeLookup m_schemeLookup;
};
