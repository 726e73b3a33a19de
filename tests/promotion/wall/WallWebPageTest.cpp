// The wall's help page: the cached document and its pictures come from the page's cache only,
// a renewed page replaces the shown one when it has loaded, and the links the user follows are
// routed to the social commands, inside the page, to a scheme block or out through the
// application's URL road (only https and mail).

#include "platform/base/Clock.h"
#include "platform/base/Locale.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/Application.h"
#include "platform/kit/DeviceProfile.h"
#include "platform/kit/Layer.h"
#include "platform/sys/OperatingSystem.h"
#include "promotion/wall/KGContentReadAgent.h"
#include "promotion/wall/KGKitegridViewController.h"
#include "promotion/wall/KGPageControllerFactory.h"
#include "promotion/wall/KGPageExpert.h"
#include "promotion/wall/KGSocialAgent.h"
#include "promotion/wall/KGTwitterAssistant.h"
#include "promotion/wall/KGWebPageController.h"
#include "tests/promotion/wall/WallTestSupport.h"
#include "tests/support/HandOffProgram.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Turns text into the bytes the cache stores, unchanged: "<p>x</p>" gives its 8 bytes.
base::Bytes wallWebPageBytes(std::string_view text) {
    return base::Bytes(text.begin(), text.end());
}

// Encodes a 4×4 picture filled with one colour as PNG; if encoding fails it gives empty bytes
// instead of failing, so the tests that cache it still run.
base::Bytes wallWebPagePng() {
    gfx::BitmapContext context(4, 4);
    context.canvas().setFillColor(gfx::Color(0, 0.5, 1, 1));
    context.canvas().fillRect(gfx::Rect(0, 0, 4, 4));
    return gfx::encodePng(context.makeImage()).valueOr(base::Bytes{});
}

// Each test gets a freshly reset application whose URL hand-off only records, a social agent
// environment that records mail runs, and a primed cache for the "Help" page.
class WallWebPageTest : public walltest::WallFixture {
protected:
    void SetUp() override {
        WallFixture::SetUp();
        kit::Application::shared().resetForTesting();
        // Every URL the application hands off is recorded in m_opened and reported as opened, so
        // no test reaches the desktop.
        kit::Application::shared().setURLHandOff([this](const std::string& url) {
            m_opened.push_back(url);
            return true;
        });
        KGSocialAgent::Environment environment;
        // Only https: links count as openable, which is why the http: cases below expect nothing
        // opened.
        environment.canOpenURL = [](const std::string& url) { return url.starts_with("https:"); };
        environment.canSendMail = [this] { return m_canSendMail; };
        // The mail program is not run: its argument list and its completion are stored, so a test
        // can read the argv and later close the composer by calling the completion.
        environment.runMailProgram = [this](std::vector<std::string> argv,
                                            std::function<void(bool)> finished) {
            m_mails.push_back(std::move(argv));
            m_mailFinished.push_back(std::move(finished));
        };
        // setEnvironment returns the environment it replaces; TearDown puts it back, which also
        // undoes any environment a test sets itself.
        m_previousEnvironment = KGSocialAgent::setEnvironment(environment);
        m_cache = KGCacheManager::instance().primeCacheForKey("Help");
        ASSERT_TRUE(m_cache);
    }
    void TearDown() override {
        // Closes the composers still open with success before the environment is restored,
        // releasing whatever their completions keep alive; exchange leaves m_mailFinished empty
        // while the loop runs over the moved-out list.
        for (const auto& finished : std::exchange(m_mailFinished, {})) {
            finished(true);
        }
        KGSocialAgent::setEnvironment(m_previousEnvironment);
        kit::Application::shared().resetForTesting();
        WallFixture::TearDown();
    }

    // Keeps the page's internal URL up to and including its last '/' and appends file: page
    // "a/b/page" with "faq.html" gives "a/b/faq.html". With no '/', rfind gives npos, npos + 1
    // wraps to 0 and only the file remains.
    static std::string internalURL(std::string_view file) {
        const auto page = KGPageExpert::instance().internalURLForPage("Help");
        return page.substr(0, page.rfind('/') + 1) + std::string(file);
    }
    void cacheDocument(std::string_view html) {
        // Every caching call here treats a false result as success.
        ASSERT_FALSE(m_cache->addResourceToCachedContentWithURL(
            KGPageExpert::instance().internalURLForPage("Help", "html"), wallWebPageBytes(html)));
    }
    // Builds a Help controller at 375×603 and runs the loop until the preload completion fires;
    // EXPECT rather than ASSERT, so the controller is still returned when the wait times out.
    std::shared_ptr<KGWebPageController> preloadedController() {
        auto controller =
            std::make_shared<KGWebPageController>("Help", KGContentReadAgent::instance());
        controller->view()->setFrame(gfx::Rect(0, 0, 375, 603));
        bool preloaded = false;
        controller->preloadWithCompletion([&preloaded] { preloaded = true; });
        EXPECT_TRUE(runUntil([&preloaded] { return preloaded; }));
        return controller;
    }
    /// Follows `url` as a tap on a link of the shown page does.
    void follow(KGWebPageController& controller, const std::string& url) {
        // Calls the link delegate directly, so routing is tested without hit-testing the page.
        controller.htmlViewDidActivateLink(*controller.webView(), url);
    }

    // The "Help" cache primed in SetUp; tests add documents and pictures to it.
    KGCacheRef m_cache;
    std::vector<std::string> m_opened;
    // Read by the environment on each followed link; tests set it to false to reach the mailto:
    // path.
    bool m_canSendMail = true;
    // The argv of each mail program run, in order.
    std::vector<std::vector<std::string>> m_mails;
    /// The composers still open.
    std::vector<std::function<void(bool)>> m_mailFinished;
    KGSocialAgent::Environment m_previousEnvironment;
};

TEST_F(WallWebPageTest, ShowsTheCachedPageWithWhatItsCacheHoldsAndNothingElse) {
    const auto png = wallWebPagePng();
    ASSERT_FALSE(m_cache->addResourceToCachedContentWithURL(internalURL("pictures/p.png"), png));
    ASSERT_FALSE(m_cache->addResourceToCachedContentWithURL("https://cdn.example/logo.png", png));
    cacheDocument("<h1>Help</h1><img src=\"pictures/p.png\"><img "
                  "src=\"https://cdn.example/logo.png\"><img src=\"https://tracker.example/t.png\">"
                  "<img src=\"file:///etc/passwd\"><img src=\"../../../etc/passwd\">");
    const auto controller = preloadedController();
    const auto webView = controller->webView();
    ASSERT_TRUE(webView->hasDocument());
    EXPECT_TRUE(KGContentReadAgent::isContentReadURL(webView->documentURL()));
    // The relative and the cached absolute picture came from the cache; the rest was refused or
    // missing, and nothing was fetched or opened.
    const auto& refused = webView->refusedResources();
    // Refused, in document order: the uncached tracker picture, the file: picture and the ../
    // path, which resolves to a content-read URL the cache does not hold.
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused[0], "https://tracker.example/t.png");
    EXPECT_TRUE(refused[1].starts_with("file:"));
    EXPECT_TRUE(KGContentReadAgent::isContentReadURL(refused[2]));
    EXPECT_TRUE(m_opened.empty());
}

// With nothing cached for Help, the preload still completes (preloadedController returns) and the
// view holds no document.
TEST_F(WallWebPageTest, APageMissingFromTheCacheShowsEmptyAndStillCompletesThePreload) {
    const auto controller = preloadedController();
    EXPECT_FALSE(controller->webView()->hasDocument());
}

// A meta refresh, a script, an onload handler and a link: none of them leads anywhere without a
// tap.
TEST_F(WallWebPageTest, ALoadedPageOpensNothingByItself) {
    cacheDocument("<head><meta http-equiv=\"refresh\" content=\"0;url=https://away.example/\">"
                  "<script>window.location = 'https://away.example/';</script></head>"
                  "<body onload=\"location='https://away.example/'\"><a "
                  "href=\"https://away.example/\">away</a></body>");
    const auto controller = preloadedController();
    // Runs the pending work, so any deferred navigation would already have reached m_opened or
    // m_mails.
    base::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(m_opened.empty());
    EXPECT_TRUE(m_mails.empty());
}

TEST_F(WallWebPageTest, RoutesTheLinksTheUserFollows) {
    cacheDocument("<p>help</p>");
    const auto controller = preloadedController();
    std::vector<std::string> blockCalls;
    // The lookup gives a block only for "kgapp"; for any other scheme it returns null and routing
    // goes on.
    controller->setCustomSchemeLookup(
        [&blockCalls](std::string_view scheme) -> KGWebPageController::CustomSchemeBlock {
            if (scheme != "kgapp") {
                return nullptr;
            }
            return [&blockCalls](const std::string& url) { blockCalls.push_back(url); };
        });
    // The link, whether a mail program is available, the URLs expected to be handed off and the
    // mail argv lists expected.
    struct Case {
        const char* link;
        bool canSendMail;
        std::vector<std::string> opened;
        std::vector<std::vector<std::string>> mails;
    };
    const std::string details = "\n\nApp version - ";
    // Plain https goes straight out, while http:, javascript: and file: go nowhere. Unknown
    // commands (zz) and ru without a link do nothing. ru and ga open their decoded link only when
    // it is https. fb prefers app_link when it is https in any case, lowercasing its scheme, and
    // otherwise uses link. tw builds a tweet intent from text and url and ignores link. sa and ef
    // run the mail program with no device details added, leaving out any field whose value begins
    // with '-' and putting the address last.
    const std::vector<Case> cases = {
        {"https://example.com/a?b=1", true, {"https://example.com/a?b=1"}, {}},
        {"https://itunes.apple.com/app/id123", true, {"https://itunes.apple.com/app/id123"}, {}},
        {"http://example.com/", true, {}, {}},
        {"javascript:alert(1)", true, {}, {}},
        {"file:///etc/passwd", true, {}, {}},
        {"social://zz?x=1", true, {}, {}},
        {"social://ru", true, {}, {}},
        {"social://ru?link=https%3A%2F%2Fstore.example%2Frate",
         true,
         {"https://store.example/rate"},
         {}},
        {"social://ga?link=http%3A%2F%2Fstore.example%2Fgift", true, {}, {}},
        {"social://fb?app_link=fb%3A%2F%2Fprofile%2F1&link=https%3A%2F%2Ffb.example%2Fx",
         true,
         {"https://fb.example/x"},
         {}},
        {"social://fb?app_link=https%3A%2F%2Ffb.example%2Fapp&link=https%3A%2F%2Ffb.example%2Fx",
         true,
         {"https://fb.example/app"},
         {}},
        {"social://fb?app_link=HTTPS%3A%2F%2Ffb.example%2FApp&link=https%3A%2F%2Ffb.example%2Fx",
         true,
         {"https://fb.example/App"},
         {}},
        {"social://tw?text=Hello%20you&url=https%3A%2F%2Fx.example&link=https%3A%2F%2Ft.example",
         true,
         {"https://twitter.com/intent/tweet?text=Hello%20you&url=https%3A%2F%2Fx.example"},
         {}},
        {"social://sa?subject=Hello%20World&body=%3Cb%3EHi%3C%2Fb%3E",
         true,
         {},
         {{"xdg-email", "--utf8", "--subject", "Hello World", "--body", "<b>Hi</b>"}}},
        {"social://ef?to=friend%40example.com&cc=-oProxyCommand%3Dx%40y&bcc=b%40example.com",
         true,
         {},
         {{"xdg-email", "--utf8", "--bcc", "b@example.com", "friend@example.com"}}},
        {"social://sa?to=--help%40x&subject=s",
         true,
         {},
         {{"xdg-email", "--utf8", "--subject", "s"}}},
        // Without a mail program, the mail link: the address and values percent-encoded, so
        // that an address cannot add a field.
        {"social://sa?to=a%40b.c%3Fbcc%3Dspy%40evil.example&subject=Hi%20there",
         false,
         {"mailto:a%40b.c%3Fbcc%3Dspy%40evil.example?subject=Hi%20there&to=a%40b.c%3Fbcc%3Dspy"
          "%40evil.example&"},
         {}},
    };
    // Each case starts with empty records and its own mail availability; SCOPED_TRACE names the
    // link in any failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        m_opened.clear();
        m_mails.clear();
        m_canSendMail = c.canSendMail;
        follow(*controller, c.link);
        EXPECT_EQ(m_opened, c.opened);
        EXPECT_EQ(m_mails, c.mails);
    }
    // After the table, a kgapp link reaches the looked-up block with its whole URL and is not
    // handed off.
    follow(*controller, "kgapp://open?x=1");
    EXPECT_EQ(blockCalls, std::vector<std::string>{"kgapp://open?x=1"});
}

TEST_F(WallWebPageTest,
       AMailLinkOpensTheComposerWithTheDeviceDetailsAndTheAgentLivesUntilItCloses) {
    cacheDocument("<p>help</p>");
    const auto controller = preloadedController();
    // Watches the agent's lifetime without keeping it alive.
    std::weak_ptr<KGSocialAgent> weakAgent;
    {
        // The test's only strong reference ends at the closing brace.
        const auto agent = controller->getSocialAgent();
        weakAgent = agent;
        // nullopt means the agent handled the URL itself.
        EXPECT_EQ(agent->handleSocialURL("mailto:help@example.com"), std::nullopt);
    }
    ASSERT_EQ(m_mails.size(), 1u);
    const auto& argv = m_mails[0];
    // xdg-email, --utf8, --body, the body and the address: with no body in the mailto, the body is
    // only the device details.
    ASSERT_EQ(argv.size(), 5u);
    EXPECT_EQ(argv[2], "--body");
    EXPECT_TRUE(argv[3].starts_with("\n\nApp version - ")) << argv[3];
    EXPECT_NE(argv[3].find("\nSystem - "), std::string::npos);
    EXPECT_EQ(argv[4], "help@example.com");
    // The page keeps no agent: it keeps itself until the composer returns.
    EXPECT_FALSE(weakAgent.expired());
    ASSERT_EQ(m_mailFinished.size(), 1u);
    // Calling the stored completion closes the composer; after it nothing keeps the agent.
    std::exchange(m_mailFinished, {}).front()(true);
    EXPECT_TRUE(weakAgent.expired());
}

TEST_F(WallWebPageTest, TheContactMailTellsTheDesktopsOwnSystemAndKeepsItsSubjectOnOneLine) {
    cacheDocument("<p>help</p>");
    const auto controller = preloadedController();
    // The subject holds CR LF and LF breaks and a "Bcc:" line; the body holds one LF.
    follow(*controller, "mailto:help@example.com?subject=Hello%0D%0AWorld%0ABcc%3A%20spy%40x.example"
                        "&body=Line%20one%0ALine%20two");
    ASSERT_EQ(m_mails.size(), 1u);
    const auto& argv = m_mails[0];
    // Gives the argument that follows option, or "" when option is absent or is the last argument.
    const auto at = [&argv](std::string_view option) -> std::string {
        const auto found = std::find(argv.begin(), argv.end(), option);
        return found == argv.end() || found + 1 == argv.end() ? "" : *(found + 1);
    };
    // Each break, CR LF counted as one, becomes a single space, so "Bcc: ..." stays inside the
    // subject.
    EXPECT_EQ(at("--subject"), "Hello World Bcc: spy@x.example");
    const auto body = at("--body");
    EXPECT_TRUE(body.starts_with("Line one\nLine two\n\nApp version - ")) << body;
    // Built from the same sources the body must end with: the system name and version, the locale
    // identifier and the active device profile's name.
    const std::string system = "\nSystem - " + sys::OperatingSystem::nameAndVersion() + ", " +
                               base::Locale::identifier() + ", " +
                               kit::DeviceProfile::active().name;
    EXPECT_TRUE(body.ends_with(system)) << body;
    EXPECT_EQ(body.find("iPhone"), std::string::npos) << "no phone that is not there";

    // Without a mail program the subject of the mail link is on one line too.
    m_canSendMail = false;
    m_opened.clear();
    // In the mailto: URL, "a%0D%0Ab" must come out as "a%20b".
    follow(*controller, "social://sa?subject=a%0D%0Ab");
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_NE(m_opened[0].find("subject=a%20b&"), std::string::npos) << m_opened[0];
}

TEST_F(WallWebPageTest, TheContactMailsProgramOutlivesTheHandOffAndIsNeverKilled) {
    // The desktop's own way to the mail program, not the recording one of the fixture.
    testsupport::HandOffProgram mailProgram("xdg-email");
    // Replaces the recording environment with the real one; TearDown restores the environment
    // saved in SetUp.
    KGSocialAgent::setEnvironment(KGSocialAgent::defaultEnvironment());
    // An agent with no view controller (an empty weak pointer).
    auto agent = std::make_shared<KGSocialAgent>(std::weak_ptr<kit::ViewController>());
    EXPECT_EQ(agent->handleSocialURL("mailto:help@example.com"), std::nullopt);
    const std::weak_ptr<KGSocialAgent> weakAgent = agent;
    // Once the test's reference is dropped, only the agent's own hold during the hand-off keeps it
    // alive.
    agent.reset();
    // The agent lets itself go once the hand-off is done, the program still running.
    ASSERT_TRUE(runUntil([&weakAgent] { return weakAgent.expired(); }));
    ASSERT_TRUE(mailProgram.started());
    // A false result means the program ended by being killed.
    EXPECT_TRUE(mailProgram.letGoAndWaitForItsEnd()) << "the mail program was killed";
}

TEST_F(WallWebPageTest, ALinkOfAWallSchemeGoesToTheWallsBlockWhateverItsCase) {
    cacheDocument("<p>help</p>");
    const auto wall = KGKitegridViewController::make();
    // Made by the page factory and attached to a wall, so wall-scheme links go to the blocks
    // registered on KGKitegridViewController, with this wall passed to them.
    const auto made =
        std::dynamic_pointer_cast<KGWebPageController>(kgCreateControllerForPage("Help"));
    ASSERT_TRUE(made);
    made->setKitegridController(wall);
    made->view()->setFrame(gfx::Rect(0, 0, 375, 603));
    bool preloaded = false;
    made->preloadWithCompletion([&preloaded] { preloaded = true; });
    ASSERT_TRUE(runUntil([&preloaded] { return preloaded; }));

    std::vector<std::pair<std::string, KGKitegridViewController*>> calls;
    KGKitegridViewController::registerCustomURLScheme(
        "KGApp", [&calls](const std::string& url, KGKitegridViewController& controller) {
            calls.emplace_back(url, &controller);
        });
    follow(*made, "kgapp://open?x=1");
    follow(*made, "KGAPP://open?y=2");
    // An unknown social command calls no block and hands nothing off.
    follow(*made, "social://unknown?z=3");
    // Registering null removes the block: the next kgapp link reaches no block and is not handed
    // off either.
    KGKitegridViewController::registerCustomURLScheme("kgapp", nullptr);
    follow(*made, "kgapp://open?after=1");
    const std::vector<std::pair<std::string, KGKitegridViewController*>> expected = {
        {"kgapp://open?x=1", wall.get()}, {"kgapp://open?y=2", wall.get()}};
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(m_opened.empty()) << "such links never leave the application";

    // "HTTPS:" is https: out through the application's road, in the form the desktop takes.
    follow(*made, "HTTPS://example.com/Path?Q=1");
    // Only the scheme is lowercased; the host, path and query keep their case.
    EXPECT_EQ(m_opened, std::vector<std::string>{"https://example.com/Path?Q=1"});
}

// Sixty filler paragraphs above and sixty below the anchors make the content taller than 2000;
// "faq" is an id and "last words" a name with a space.
TEST_F(WallWebPageTest, AnInPageLinkScrollsToItsAnchor) {
    std::string html = "<p><a href=\"#faq\">FAQ</a></p>";
    for (int i = 0; i < 60; ++i) {
        html += "<p>filler line " + std::to_string(i) + "</p>";
    }
    html += "<h2 id=\"faq\">Questions</h2><p><a name=\"last words\">end</a></p>";
    for (int i = 0; i < 60; ++i) {
        html += "<p>more filler " + std::to_string(i) + "</p>";
    }
    cacheDocument(html);
    const auto controller = preloadedController();
    const auto webView = controller->webView();
    // Lays out first, so the content size and the anchor positions exist.
    webView->layoutIfNeeded();
    const std::string page = webView->documentURL();
    ASSERT_GT(webView->contentSize().height, 2000);

    follow(*controller, page + "#faq");
    const double faq = webView->contentOffset().y;
    EXPECT_GT(faq, 800) << "the anchor came to the top";
    EXPECT_EQ(webView->documentURL(), page) << "the page stays";
    follow(*controller, page + "#last%20words");
    EXPECT_GT(webView->contentOffset().y, faq) << "a named anchor, its name percent-decoded";
    follow(*controller, page + "#nowhere");
    EXPECT_GT(webView->contentOffset().y, faq) << "an unknown anchor moves nothing";
    // "#top", with no such element, scrolls to 0, unlike "#nowhere".
    follow(*controller, page + "#top");
    EXPECT_EQ(webView->contentOffset().y, 0);
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(WallWebPageTest, ReadsTheCommandParametersAsTheLinksWriteThem) {
    // The later duplicate wins (a=2), and pairs without '=' (c) or with a second '=' (b) are
    // dropped. An empty key or an empty value is kept, and values are percent-decoded.
    const auto parameters = KGSocialAgent::parametersOfQuery("a=1&b=x=y&a=2&c&d=%E2%9C%93&=e&f=");
    EXPECT_EQ(parameters,
              (KGSocialAgent::Parameters{{"a", "2"}, {"d", "\u2713"}, {"", "e"}, {"f", ""}}));
    EXPECT_TRUE(KGSocialAgent::isSocialURL("MAILTO:x@y"));
    EXPECT_TRUE(KGSocialAgent::isSocialURL("social://fb"));
    EXPECT_FALSE(KGSocialAgent::isSocialURL("https://social.example/"));
    const auto agent = std::make_shared<KGSocialAgent>(std::weak_ptr<kit::ViewController>{});
    // A URL the agent does not handle comes back unchanged; a handled one gives nullopt.
    EXPECT_EQ(agent->handleSocialURL("https://x.example/"), "https://x.example/");
    EXPECT_EQ(agent->handleSocialURL("social://unknown?x=1"), "social://unknown?x=1");
}

TEST_F(WallWebPageTest, ThePagesOwnLinksLoadInsideFromTheCache) {
    ASSERT_FALSE(m_cache->addResourceToCachedContentWithURL(internalURL("faq.html"),
                                                           wallWebPageBytes("<p>FAQ</p>")));
    cacheDocument("<p><a href=\"faq.html\">FAQ</a> <a href=\"gone.html\">gone</a></p>");
    const auto controller = preloadedController();
    const auto webView = controller->webView();
    const std::string page = webView->documentURL();
    // gone.html is not cached, so following it keeps the shown page.
    follow(*controller, webView->resolveURL("gone.html"));
    EXPECT_EQ(webView->documentURL(), page);
    // faq.html is cached, so it loads inside as a content-read URL instead of going out.
    follow(*controller, webView->resolveURL("faq.html"));
    EXPECT_EQ(webView->documentURL(),
              KGContentReadAgent::contentReadURLFromURL(internalURL("faq.html")));
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(WallWebPageTest, ARenewedPageReplacesTheShownOneOnlyOnceItHasLoaded) {
    // Animations move only when the test ticks this clock.
    base::ManualClockScope clock;
    cacheDocument("<p>old</p>");
    const auto controller = preloadedController();
    const auto old = controller->webView();
    cacheDocument("<p>new</p>");
    // Loads the renewed document into nextWebView, placed frontmost at alpha 0, while the old view
    // stays webView.
    controller->pageDidUpdated();
    const auto next = controller->nextWebView();
    ASSERT_TRUE(next);
    EXPECT_EQ(controller->webView(), old);
    EXPECT_EQ(next->alpha(), 0);
    EXPECT_EQ(controller->view()->subviews().front(), next);
    // The view lays the renewed page out on its worker; the old page shows meanwhile.
    ASSERT_TRUE(runUntil([&next] { return next->hasDocument(); }));
    EXPECT_EQ(controller->webView(), old);
    // Waits past the exchange duration, ticks the animations a second on so the fade ends, then
    // lets its completion run.
    base::RunLoop::main().runFor(KGWebPageController::kExchangeDuration + 0.1);
    kit::Layer::tickAnimations(clock.now() + 1);
    base::RunLoop::main().runFor(0.1);
    EXPECT_EQ(controller->webView(), next);
    EXPECT_EQ(controller->nextWebView(), nullptr);
    EXPECT_EQ(old->superview(), nullptr);

    // A renewal the view refuses leaves the shown page as it is.
    cacheDocument(std::string(kit::HtmlView::kMaxDocumentBytes + 1, 'x'));
    controller->pageDidUpdated();
    ASSERT_TRUE(runUntil([&controller] { return controller->nextWebView() == nullptr; }));
    base::RunLoop::main().runFor(1);
    EXPECT_EQ(controller->webView(), next);
    EXPECT_EQ(controller->nextWebView(), nullptr);
    EXPECT_TRUE(next->hasDocument());
}

TEST_F(WallWebPageTest, TheWallMakesAWebPageControllerForTheHelpPage) {
    const auto made =
        std::dynamic_pointer_cast<KGWebPageController>(kgCreateControllerForPage("Help"));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->kgPage(), "Help");
    // The factory gives a web page controller for "Help" and not for "More".
    EXPECT_FALSE(std::dynamic_pointer_cast<KGWebPageController>(kgCreateControllerForPage("More")));
}

} // namespace
