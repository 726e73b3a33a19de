#include "platform/kit/HtmlView.h"

#include "platform/base/Strings.h"
#include "platform/gfx/Canvas.h"
#include "platform/kit/HtmlViewContainer.h"
#include "platform/kit/TapGestureRecognizer.h"

namespace kit {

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

HtmlView::HtmlView() : m_container(std::make_unique<HtmlViewContainer>(*this)) {
    setBackgroundColor(gfx::Color(1, 1, 1, 1));
    setAlwaysBounceVertical(true);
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

HtmlView::~HtmlView() = default;

void HtmlView::setResourceResolver(HtmlResourceResolver resolver) {
    m_container->setResolver(std::move(resolver));
}

HtmlView::LoadResult HtmlView::loadHTML(std::string_view html, std::string baseURL) {
    m_documentURL = std::move(baseURL);
    const auto result = m_container->load(html, m_documentURL);
    m_laidOutWidth = -1;
    setContentOffset(gfx::Point(0, 0));
    setNeedsLayout();
    if (bounds().size.width > 0) {
        layoutDocument(bounds().size.width);
    }
    updatePageView();
    m_pageView->setNeedsDisplay();
    return result;
}

void HtmlView::clear() {
    m_container->clear();
    m_laidOutWidth = -1;
    setContentSize({});
    updatePageView();
    m_pageView->setNeedsDisplay();
}

bool HtmlView::hasDocument() const {
    return m_container->hasDocument();
}

std::string HtmlView::baseURL() const {
    return m_container->baseURL();
}

std::string HtmlView::resolveURL(std::string_view reference) const {
    return m_container->resolve(reference);
}

double HtmlView::layoutDocument(double width) {
    m_laidOutWidth = width;
    const double height = m_container->render(width);
    setContentSize(gfx::Size(width, height));
    updatePageView();
    return height;
}

gfx::Size HtmlView::documentSize() const {
    return m_container->size();
}

void HtmlView::drawDocument(gfx::Canvas& canvas, const gfx::Rect& clip) {
    m_container->draw(canvas, clip);
}

void HtmlView::tapAtDocumentPoint(gfx::Point point) {
    m_container->tap(point);
}

bool HtmlView::scrollToAnchor(std::string_view fragment) {
    if (bounds().size.width > 0 && bounds().size.width != m_laidOutWidth) {
        layoutDocument(bounds().size.width);
    }
    const auto name = base::percentDecode(fragment).value_or(std::string(fragment));
    auto top = m_container->anchorTop(name);
    if (!top && (name.empty() || name == "top")) {
        top = 0;
    }
    if (!top) {
        return false;
    }
    setContentOffset(clampedOffset(gfx::Point(contentOffset().x, *top)));
    return true;
}

const std::vector<std::string>& HtmlView::refusedResources() const {
    return m_container->refused();
}

void HtmlView::layoutSubviews() {
    ScrollView::layoutSubviews();
    const double width = bounds().size.width;
    if (width != m_laidOutWidth && width > 0) {
        layoutDocument(width);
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
