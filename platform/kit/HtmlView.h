#pragma once

// A view that shows an HTML document (the stand-in for the platform's web view), laid out by
// litehtml and drawn through our canvas: text as glyph outlines (typeset), pictures decoded by
// gfx. It scrolls vertically.
//
// What a document can reach:
// - The view never reaches the network, never reads a file and runs no scripts (script elements
//   are kept as inert text). Every resource of the document (pictures, style sheets, imported
//   style sheets) is resolved against the base URL and read only through the resource resolver
//   its owner gives it. A `file:` URL is refused before the resolver sees it; a relative path
//   ("../x") only ever becomes a URL, never a path; a `data:` URL is decoded by the view when
//   it is at most kMaxDataURLBytes long. Without a resolver nothing is read.
// - Nothing navigates by itself: a tapped link and a submitted form are handed to the delegate
//   (only on a user's tap, with the URL resolved against the base), which decides what happens.
//
// Caps (each refusal logs one line; nothing is thrown, crashes or hangs):
// - a document over kMaxDocumentBytes, or whose structure could nest deeper than
//   kMaxNestingDepth or make more than kMaxElements elements (HtmlViewScan.h), shows as an
//   empty page;
// - a resource over kMaxResourceBytes, pictures beyond kMaxImages or kMaxImagePixels in all,
//   style sheets beyond kMaxStyleSheets (imports included) are left out; the rest shows;
// - a table cell spans at most kMaxTableSpan rows and columns.
//
// Main thread only. Make it with std::make_shared.

#include "platform/base/Bytes.h"
#include "platform/gfx/Geometry.h"
#include "platform/kit/ScrollView.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gfx {
class Canvas;
}

namespace kit {

class HtmlView;
class HtmlViewContainer;

/// What the view hands on; every member has a default that does nothing.
class HtmlViewDelegate {
public:
    virtual ~HtmlViewDelegate() = default;
    /// The user tapped a link; `url` is absolute (resolved against the base).
    virtual void htmlViewDidActivateLink(HtmlView& view, const std::string& url) {
        static_cast<void>(view);
        static_cast<void>(url);
    }
    /// The user submitted a form: its action resolved against the base, with the form's named
    /// fields as a query (the GET form).
    virtual void htmlViewDidSubmitForm(HtmlView& view, const std::string& url) {
        static_cast<void>(view);
        static_cast<void>(url);
    }
};

/// Reads one resource: `url` is absolute, `documentURL` the URL the document was loaded with.
/// Nothing when the owner does not have it.
using HtmlResourceResolver = std::function<std::optional<base::Bytes>(
    const std::string& url, const std::string& documentURL)>;

class HtmlView : public ScrollView {
public:
    static constexpr std::size_t kMaxDocumentBytes = 512 * 1024;
    static constexpr std::size_t kMaxNestingDepth = 128;
    static constexpr std::size_t kMaxElements = 20'000;
    static constexpr std::size_t kMaxResourceBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxDataURLBytes = 256 * 1024;
    static constexpr std::size_t kMaxImages = 64;
    static constexpr std::uint64_t kMaxImagePixels = 16'000'000;
    static constexpr std::size_t kMaxStyleSheets = 16;
    static constexpr std::size_t kMaxTableSpan = 64;

    enum class LoadResult { Loaded, Empty, TooLarge, TooDeep };

    HtmlView();
    ~HtmlView() override;

    void setResourceResolver(HtmlResourceResolver resolver);
    void setDelegate(std::weak_ptr<HtmlViewDelegate> delegate) { m_delegate = std::move(delegate); }

    /// Shows `html` (UTF-8) with `baseURL` as the document's URL: parses it, reads its
    /// resources, lays it out at the view's width and scrolls to the top. A refused document
    /// shows an empty page (see the header).
    LoadResult loadHTML(std::string_view html, std::string baseURL);
    /// Shows an empty page.
    void clear();
    /// Whether a document (not the empty page) is shown.
    bool hasDocument() const;
    const std::string& documentURL() const { return m_documentURL; }
    /// The base URL relative references resolve against (the document URL, or its <base>).
    std::string baseURL() const;
    /// `reference` resolved against the base URL.
    std::string resolveURL(std::string_view reference) const;

    /// Lays the document out at `width` points (layoutSubviews does it for the bounds' width);
    /// answers the document's height.
    double layoutDocument(double width);
    gfx::Size documentSize() const;
    /// Draws the part `clip` of the document (document coordinates) with the document's origin
    /// at the canvas's origin.
    void drawDocument(gfx::Canvas& canvas, const gfx::Rect& clip);
    /// What a tap at `point` (document coordinates) does: a link or a form goes to the delegate.
    void tapAtDocumentPoint(gfx::Point point);
    /// Scrolls the in-page anchor `fragment` (percent-decoded: the element whose id it is, else
    /// the a element of that name) to the top, as far as the document reaches; an empty
    /// fragment or "top" without such an element scrolls to the top. False when the document
    /// has no such anchor (nothing moves).
    bool scrollToAnchor(std::string_view fragment);

    /// URLs the document asked for and the view refused or could not read (tests, logs).
    const std::vector<std::string>& refusedResources() const;

    void layoutSubviews() override;

protected:
    void contentOffsetDidChange() override;

private:
    class PageView;
    friend class HtmlViewContainer;

    void handOnLink(const std::string& url);
    void handOnForm(const std::string& url);
    void ensurePageView();
    void updatePageView();

    std::unique_ptr<HtmlViewContainer> m_container;
    std::shared_ptr<PageView> m_pageView;
    std::weak_ptr<HtmlViewDelegate> m_delegate;
    std::string m_documentURL;
    double m_laidOutWidth = -1;
};

} // namespace kit
