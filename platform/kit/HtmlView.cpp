#include "platform/kit/HtmlView.h"

#include "platform/base/ReleaseOffMainThread.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/HtmlViewContainer.h"
#include "platform/kit/TapGestureRecognizer.h"

#include <algorithm>

namespace kit {

/// What a document is built from, kept for laying it out again at another width.
struct HtmlView::Source {
    std::string html;
    std::string documentURL;
    HtmlResourceResolver resolver;
};

/// The part of the document on screen: it follows the content offset and is as large as the
/// bounds, so a long document never needs a picture of its full height.
class HtmlView::PageView final : public View {
public:
    explicit PageView(HtmlView& owner) : m_owner(owner) { setUserInteractionEnabled(false); }

    void drawRect(gfx::Canvas& canvas, const gfx::Rect& rect) override {
        const gfx::Point origin = frame().origin;
        canvas.save();
        canvas.translate(-origin.x, -origin.y);
        m_owner.drawDocument(canvas, gfx::Rect(rect.origin.x + origin.x, rect.origin.y + origin.y,
                                               rect.size.width, rect.size.height));
        canvas.restore();
    }

private:
    HtmlView& m_owner;
};

HtmlView::HtmlView() : m_queue(base::DispatchQueue::makeSerial("HtmlView.layout")) {
    setBackgroundColor(gfx::Color(1, 1, 1, 1));
    setAlwaysBounceVertical(true);
}

HtmlView::~HtmlView() {
    cancelBuild();
}

void HtmlView::ensurePageView() {
    if (m_pageView) {
        return;
    }
    // Made on first use: a subview and a recognizer need the view's shared pointer.
    m_pageView = std::make_shared<PageView>(*this);
    m_pageView->setOpaque(false);
    addSubview(m_pageView);
    addGestureRecognizer(std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& tap) {
        if (tap.state() == kGestureRecognized) {
            tapAtDocumentPoint(tap.locationInView(this));
        }
    }));
}

void HtmlView::setResourceResolver(HtmlResourceResolver resolver) {
    m_resolver = std::move(resolver);
}

void HtmlView::loadHTML(std::string html, std::string baseURL, LoadCompletion completion) {
    if (auto previous = std::exchange(m_completion, {})) {
        previous(LoadResult::Cancelled);
    }
    m_documentURL = baseURL;
    m_source = std::make_shared<Source>(Source{std::move(html), std::move(baseURL), m_resolver});
    m_completion = std::move(completion);
    m_scrollToTop = true;
    startBuild(layoutWidth());
}

void HtmlView::clear() {
    cancelBuild();
    m_source.reset();
    m_document.reset();
    setContentSize({});
    updatePageView();
    m_pageView->setNeedsDisplay();
    if (auto previous = std::exchange(m_completion, {})) {
        previous(LoadResult::Cancelled);
    }
}

double HtmlView::layoutWidth() const {
    return std::max(0.0, bounds().size.width);
}

void HtmlView::cancelBuild() {
    if (m_building) {
        m_building->store(true, std::memory_order_relaxed);
        m_building.reset();
    }
    m_buildingWidth = -1;
}

void HtmlView::startBuild(double width) {
    cancelBuild();
    const std::uint64_t generation = ++m_generation;
    m_building = std::make_shared<std::atomic<bool>>(false);
    m_buildingWidth = width;
    HtmlViewContainer::Request request;
    request.html = m_source->html;
    request.documentURL = m_source->documentURL;
    request.resolver = m_source->resolver;
    request.width = width;
    request.viewportHeight = std::max(0.0, bounds().size.height);
    // Pictures of the page shown are decoded already: a new width does not decode them again.
    if (m_document && m_document->documentURL() == m_source->documentURL) {
        request.images = m_document->images();
    }
    const std::weak_ptr<HtmlView> weakSelf = std::static_pointer_cast<HtmlView>(shared_from_this());
    m_queue.async([weakSelf, generation, cancelled = m_building,
                   request = std::move(request)]() mutable {
        if (cancelled->load(std::memory_order_relaxed)) {
            return;
        }
        // Freed off the main thread once the view lets it go: a large tree takes a while.
        auto document = base::makeSharedReleasedOffMainThread<HtmlViewContainer>();
        const LoadResult result = document->build(std::move(request), cancelled.get());
        base::DispatchQueue::main().async(
            [weakSelf, generation, document = std::move(document), result]() mutable {
                if (const auto self = weakSelf.lock()) {
                    self->finishBuild(generation, std::move(document), result);
                }
            });
    });
}

void HtmlView::finishBuild(std::uint64_t generation, std::shared_ptr<HtmlViewContainer> document,
                           LoadResult result) {
    if (generation != m_generation || result == LoadResult::Cancelled) {
        return;
    }
    m_building.reset();
    m_buildingWidth = -1;
    m_document = result == LoadResult::Loaded ? std::move(document) : nullptr;
    setContentSize(m_document ? gfx::Size(m_document->width(), m_document->size().height)
                              : gfx::Size());
    if (std::exchange(m_scrollToTop, false)) {
        setContentOffset(gfx::Point(0, 0));
    }
    updatePageView();
    m_pageView->setNeedsDisplay();
    // The width may have changed while the worker was busy.
    if (m_source && m_document && layoutWidth() != m_document->width() && layoutWidth() > 0) {
        startBuild(layoutWidth());
    }
    if (auto completion = std::exchange(m_completion, {})) {
        completion(result);
    }
}

bool HtmlView::hasDocument() const {
    return m_document && m_document->hasDocument();
}

std::string HtmlView::baseURL() const {
    if (m_document && m_document->documentURL() == m_documentURL) {
        return m_document->baseURL();
    }
    return m_documentURL;
}

std::string HtmlView::resolveURL(std::string_view reference) const {
    if (m_document && m_document->documentURL() == m_documentURL) {
        return m_document->resolve(reference);
    }
    return HtmlViewContainer::resolveReference(m_documentURL, reference);
}

gfx::Size HtmlView::documentSize() const {
    return m_document ? m_document->size() : gfx::Size();
}

void HtmlView::drawDocument(gfx::Canvas& canvas, const gfx::Rect& clip) {
    if (m_document) {
        m_document->draw(canvas, clip);
    }
}

void HtmlView::tapAtDocumentPoint(gfx::Point point) {
    if (!m_document) {
        return;
    }
    // The document stays alive through the delegate's call, whatever the delegate loads.
    const auto document = m_document;
    const auto outcome = document->tap(point);
    switch (outcome.kind) {
    case HtmlViewContainer::TapOutcome::Kind::Link:
        handOnLink(outcome.url);
        break;
    case HtmlViewContainer::TapOutcome::Kind::Form:
        handOnForm(outcome.url);
        break;
    case HtmlViewContainer::TapOutcome::Kind::None:
        break;
    }
}

std::optional<double> HtmlView::anchorPosition(std::string_view name) const {
    if (!m_document) {
        return std::nullopt;
    }
    return m_document->anchorPosition(name);
}

bool HtmlView::scrollToAnchor(std::string_view name) {
    const auto y = anchorPosition(name);
    if (!y) {
        return false;
    }
    const double bottom = std::max(0.0, contentSize().height - bounds().size.height);
    setContentOffset(gfx::Point(contentOffset().x, std::clamp(*y, 0.0, bottom)));
    return true;
}

const std::vector<std::string>& HtmlView::refusedResources() const {
    static const std::vector<std::string> kNone;
    return m_document ? m_document->refused() : kNone;
}

void HtmlView::layoutSubviews() {
    ScrollView::layoutSubviews();
    const double width = layoutWidth();
    // A new width lays the document out again on the worker; the old layout shows meanwhile.
    if (m_source && width > 0 &&
        (m_building ? width != m_buildingWidth : m_document && width != m_document->width())) {
        startBuild(width);
    }
    updatePageView();
}

void HtmlView::contentOffsetDidChange() {
    updatePageView();
}

void HtmlView::updatePageView() {
    ensurePageView();
    const gfx::Rect visible = bounds();
    if (m_pageView->frame() != visible) {
        m_pageView->setFrame(visible);
        m_pageView->setNeedsDisplay();
    }
}

void HtmlView::handOnLink(const std::string& url) {
    if (const auto delegate = m_delegate.lock()) {
        delegate->htmlViewDidActivateLink(*this, url);
    }
}

void HtmlView::handOnForm(const std::string& url) {
    if (const auto delegate = m_delegate.lock()) {
        delegate->htmlViewDidSubmitForm(*this, url);
    }
}

} // namespace kit
