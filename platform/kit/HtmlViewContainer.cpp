/*
 * Lets litehtml lay out and paint an HTML page through the platform's fonts, canvas and image
 * decoder, and turns taps into link or form hand-offs to the owning HtmlView. load checks the
 * input against size and structure caps before litehtml parses it, render lays the page out at a
 * width, and draw binds a canvas so that litehtml's callbacks (draw_text, draw_background,
 * set_clip and the rest) paint onto it. Each font is a FontEntry owned by m_fonts, and its address
 * is the handle litehtml stores; pictures are decoded once per resolved URL into m_images. Every
 * outside resource passes through read, which decodes data: URLs itself, refuses file: URLs, asks
 * the owner's resolver for the rest and records each refusal. Caps on pictures, pixels, style
 * sheets and table spans come from HtmlView constants and are counted per document until clear.
 */
#include "platform/kit/HtmlViewContainer.h"

#include "platform/base/Base64.h"
#include "platform/base/Log.h"
#include "platform/base/Strings.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/HtmlViewScan.h"
#include "platform/typeset/AttributedString.h"
#include "platform/typeset/CairoText.h"
#include "platform/typeset/FontRegistry.h"
#include "platform/typeset/Line.h"

#include <glib.h>
#include <litehtml/el_td.h>
#include <litehtml/url.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace kit {

namespace {

// Tag for the warnings and info lines this container writes to the log.
constexpr std::string_view kHtmlViewLog = "HtmlView";

// The defaults every document starts from: block and inline roles of the elements, margins of
// headings, paragraphs and lists, and the link colour. Elements not named here are inline.
constexpr const char* kHtmlViewMasterCss = R"css(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3,
h4, h5, h6, noframes, ol, p, ul, center, dir, hr, menu, pre, header, footer, nav, section,
article, aside, main, figure, figcaption, details, summary { display: block; }
head, script, style, title, meta, link, base, noscript, template, input, select, textarea,
option { display: none; }
li { display: list-item; }
table { display: table; border-spacing: 2px; border-collapse: separate; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { font-weight: bold; text-align: center; }
caption { display: table-caption; text-align: center; }
col { display: table-column; }
colgroup { display: table-column-group; }
img { display: inline-block; }
body { margin: 8px; color: #000000; }
p, dl, blockquote, figure, pre { margin: 1em 0; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
h1 { font-size: 2em; margin: .67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: .75em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: .83em 0; font-weight: bold; }
h4 { margin: 1.12em 0; font-weight: bold; }
h5 { font-size: .83em; margin: 1.5em 0; font-weight: bold; }
h6 { font-size: .75em; margin: 1.67em 0; font-weight: bold; }
b, strong { font-weight: bold; }
i, cite, em, var, address { font-style: italic; }
pre, tt, code, kbd, samp { font-family: monospace; }
pre { white-space: pre; }
big { font-size: 1.17em; }
small, sub, sup { font-size: .83em; }
sub { vertical-align: sub; }
sup { vertical-align: super; }
s, strike, del { text-decoration: line-through; }
u, ins { text-decoration: underline; }
ol, ul, menu, dir { margin: 1em 0; padding-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
ol ul, ul ul, ol ol, ul ol { margin-top: 0; margin-bottom: 0; }
dd { margin-left: 40px; }
center { text-align: center; }
hr { border: 1px inset; margin: .5em auto; }
a { color: #0645ad; text-decoration: underline; cursor: pointer; }
br { display: block; }
button { display: inline-block; border: 1px solid #767676; padding: 1px 6px; }
)css";

/// The faces of the families a page may ask for; anything else is the sans-serif face.
std::string htmlViewFaceName(std::string_view families, int weight, bool italic) {
    // Families are tried left to right, and the first monospace one decides; for example "'Courier
    // New', serif" becomes "couriernew" and counts as monospace.
    bool monospace = false;
    for (std::size_t start = 0; start < families.size();) {
        std::size_t end = families.find(',', start);
        if (end == std::string_view::npos) {
            end = families.size();
        }
        std::string family(families.substr(start, end - start));
        // Quotes and spaces are removed, so "Courier New" and courier new compare the same.
        std::erase_if(family, [](char c) { return c == '"' || c == '\'' || c == ' '; });
        for (char& c : family) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (family == "monospace" || family.starts_with("courier")) {
            monospace = true;
            break;
        }
        start = end + 1;
    }
    // Weights of 600 and up are bold, 500 to 599 medium, 300 and below light, anything else
    // regular; weight 700 italic in a sans family gives "Roboto-BoldItalic".
    const bool bold = weight >= 600;
    if (monospace) {
        return bold ? (italic ? "CourierPrime-BoldItalic" : "CourierPrime-Bold")
                    : (italic ? "CourierPrime-Italic" : "CourierPrime-Regular");
    }
    if (bold) {
        return italic ? "Roboto-BoldItalic" : "Roboto-Bold";
    }
    if (weight >= 500) {
        return italic ? "Roboto-MediumItalic" : "Roboto-Medium";
    }
    if (weight <= 300) {
        return italic ? "Roboto-LightItalic" : "Roboto-Light";
    }
    return italic ? "Roboto-Italic" : "Roboto-Regular";
}

/// The path without "." and ".." segments (RFC 3986, 5.2.4); ".." never climbs above the root.
std::string htmlViewWithoutDotSegments(std::string_view path) {
    std::vector<std::string_view> segments;
    const bool absolute = path.starts_with('/');
    std::size_t start = absolute ? 1 : 0;
    bool endsInDirectory = false;
    // The loop runs while start is at most the size, so the empty segment after a final slash is
    // kept: "/a/b/" yields a, b and "" and comes back as "/a/b/".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view segment = path.substr(start, end - start);
        // A path ending in "." or ".." still names a directory: "/a/b/.." pops b, leaving "/a",
        // and then gets its trailing slash, giving "/a/".
        endsInDirectory = segment == "." || segment == "..";
        // With nothing left to pop, ".." is dropped, so "/a/../../b" gives "/b".
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        out += i == 0 ? "" : "/";
        out += segments[i];
    }
    if (endsInDirectory && !out.ends_with('/')) {
        out += '/';
    }
    return out;
}

// Resolves reference against base with litehtml, then rebuilds the result with dot segments
// removed from its path.
std::string htmlViewResolve(const std::string& base, const std::string& reference) {
    const litehtml::url resolved = litehtml::resolve(litehtml::url(base), litehtml::url(reference));
    // A path with no '.' can hold no dot segment, and a result without a scheme is returned
    // exactly as litehtml built it.
    if (!resolved.has_scheme() || resolved.path().find('.') == std::string::npos) {
        return resolved.string();
    }
    // The pieces go back in the order scheme, "//" authority, cleaned path, "?" query and "#"
    // fragment.
    std::string out = resolved.scheme() + ":";
    if (resolved.has_authority()) {
        out += "//" + resolved.authority();
    }
    out += htmlViewWithoutDotSegments(resolved.path());
    if (resolved.has_query()) {
        out += "?" + resolved.query();
    }
    if (resolved.has_fragment()) {
        out += "#" + resolved.fragment();
    }
    return out;
}

/// Every element below `root`, depth first (without recursion).
template <class Visit>
void htmlViewForEachDescendant(const litehtml::element::ptr& root, Visit visit) {
    // The root itself is visited first.
    std::vector<litehtml::element::ptr> pending{root};
    while (!pending.empty()) {
        const auto element = std::move(pending.back());
        pending.pop_back();
        visit(element);
        // Children are pushed last to first, so the first child is popped next and the visit
        // follows document order; null children are skipped.
        for (std::size_t i = element->get_children_count(); i > 0; --i) {
            if (auto child = element->get_child(static_cast<int>(i - 1))) {
                pending.push_back(std::move(child));
            }
        }
    }
}

// litehtml channels run 0 to 255 and canvas channels 0 to 1, so 255 becomes 1.0 and 128 about 0.5.
gfx::Color htmlViewColor(const litehtml::web_color& color) {
    return gfx::Color(color.red / 255.0, color.green / 255.0, color.blue / 255.0,
                      color.alpha / 255.0);
}

gfx::Rect htmlViewRect(const litehtml::position& p) {
    return gfx::Rect(p.x, p.y, p.width, p.height);
}

std::string htmlViewScheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) {
        return {};
    }
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme;
}

/// The bytes of a data: URL ("data:[type][;base64],payload"); nothing when malformed.
std::optional<base::Bytes> htmlViewDataURL(std::string_view url) {
    // The first comma splits the header from the payload.
    const auto comma = url.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view header = url.substr(0, comma);
    const std::string_view payload = url.substr(comma + 1);
    // A header ending in ";base64" means a base64 payload, decoded tolerantly; any other header
    // means a percent-encoded payload.
    if (header.size() >= 7 && header.substr(header.size() - 7) == ";base64") {
        return base::base64Decode(payload, base::Base64Decoding::Tolerant);
    }
    const auto text = base::percentDecode(payload);
    // A payload that does not percent-decode makes the whole URL malformed.
    if (!text) {
        return std::nullopt;
    }
    return base::Bytes(text->begin(), text->end());
}

/// A table cell whose spans are capped: the table's grid has a place for every row and column
/// a span covers, so "colspan=99999 rowspan=70000" would take minutes and gigabytes.
class HtmlViewTableCell final : public litehtml::el_td {
public:
    using litehtml::el_td::el_td;

    // Only colspan and rowspan, in any letter case, are changed; every other attribute is passed
    // on as it is.
    void set_attr(const litehtml::tchar_t* name, const litehtml::tchar_t* val) override {
        if (name != nullptr && val != nullptr &&
            (g_ascii_strcasecmp(name, "colspan") == 0 ||
             g_ascii_strcasecmp(name, "rowspan") == 0)) {
            // strtol reads the leading decimal digits, and text with none gives 0, which the clamp
            // raises to 1; "99999" comes out as kMaxTableSpan.
            const long span = std::strtol(val, nullptr, 10);
            const std::string capped = std::to_string(
                std::clamp<long>(span, 1, static_cast<long>(HtmlView::kMaxTableSpan)));
            litehtml::el_td::set_attr(name, capped.c_str());
            return;
        }
        litehtml::el_td::set_attr(name, val);
    }
};

} // namespace

// The object behind a litehtml font handle. decoration holds litehtml's decoration bits, ascent
// and descent are rounded up to whole pixels, and lines caches the shaped line of each text string
// measured or drawn with this font, so each string is shaped once per font.
struct HtmlViewContainer::FontEntry {
    typeset::Font font;
    unsigned decoration = 0;
    double ascent = 0;
    double descent = 0;
    std::unordered_map<std::string, typeset::Line> lines;
};

// Every document is created with m_context, so each one starts from this master style sheet.
HtmlViewContainer::HtmlViewContainer(HtmlView& owner) : m_owner(owner) {
    m_context.load_master_stylesheet(kHtmlViewMasterCss);
}

HtmlViewContainer::~HtmlViewContainer() {
    // The document calls back into the container while it is torn down (delete_font).
    m_document.reset();
}

// Drops all per-document state. The document goes first because its teardown calls delete_font,
// and the entries it names are still in m_fonts at that point.
void HtmlViewContainer::clear() {
    m_document.reset();
    m_fonts.clear();
    m_images.clear();
    m_imagePixels = 0;
    m_styleSheets = 0;
    m_refused.clear();
    m_width = 0;
}

HtmlView::LoadResult HtmlViewContainer::load(std::string_view html,
                                             const std::string& documentURL) {
    // State is cleared before any check, so a refused document leaves an empty page behind.
    clear();
    m_documentURL = documentURL;
    // The base starts as the document URL; a base element in the page replaces it later through
    // set_base_url.
    m_baseURL = documentURL;
    // The byte cap is checked before the page is scanned, so an oversized page is never read.
    if (html.size() > HtmlView::kMaxDocumentBytes) {
        base::Log::warning(kHtmlViewLog, "document of " + std::to_string(html.size()) +
                                             " bytes is over the cap; showing an empty page");
        return HtmlView::LoadResult::TooLarge;
    }
    // scanHtmlStructure bounds the nesting depth and element count before litehtml builds a tree;
    // either bound over its cap refuses the page.
    const auto bound = scanHtmlStructure(html);
    if (bound.depth > HtmlView::kMaxNestingDepth || bound.elements > HtmlView::kMaxElements) {
        base::Log::warning(kHtmlViewLog, "document may nest " + std::to_string(bound.depth) +
                                             " levels deep or make " +
                                             std::to_string(bound.elements) +
                                             " elements; showing an empty page");
        return HtmlView::LoadResult::TooDeep;
    }
    // An empty page has already passed both caps and simply yields no document.
    if (html.empty()) {
        return HtmlView::LoadResult::Empty;
    }
    // litehtml reads a C string: a NUL inside the text ends it there.
    const std::string text(html);
    m_document = litehtml::document::createFromUTF8(text.c_str(), this, &m_context);
    // If litehtml builds no document, the load is reported as Empty.
    return m_document ? HtmlView::LoadResult::Loaded : HtmlView::LoadResult::Empty;
}

// A base URL passed by litehtml, such as the URL of an imported style sheet, wins when it is
// non-empty; otherwise the page's base is used.
std::string HtmlViewContainer::resolveAgainst(const char* base, const char* reference) const {
    if (base != nullptr && *base != '\0') {
        return htmlViewResolve(base, reference);
    }
    return resolve(reference);
}

// With no base the reference comes back unresolved; if it is relative, read later refuses it as
// not an absolute URL.
std::string HtmlViewContainer::resolve(std::string_view reference) const {
    const std::string ref(reference);
    if (m_baseURL.empty()) {
        return ref;
    }
    return htmlViewResolve(m_baseURL, ref);
}

// Negative widths become 0, and layout gets whole pixels: 320.7 lays out at 320. m_width is stored
// even without a document, because get_client_rect and the media features read it.
double HtmlViewContainer::render(double width) {
    m_width = std::max(0.0, width);
    if (!m_document) {
        return 0;
    }
    m_document->render(static_cast<int>(std::floor(m_width)));
    return m_document->height();
}

// Without a document the size is empty.
gfx::Size HtmlViewContainer::size() const {
    if (!m_document) {
        return {};
    }
    return gfx::Size(m_document->width(), m_document->height());
}

// Paints the part of the page inside clip. The canvas is passed to litehtml as the hdc handle, and
// the callbacks cast it back.
void HtmlViewContainer::draw(gfx::Canvas& canvas, const gfx::Rect& clip) {
    if (!m_document) {
        return;
    }
    // The origin is floored and the size ceiled plus one pixel, so edge pixels that are only
    // partly covered are included: x 10.5 and width 20.2 give x 10 and width 22.
    litehtml::position area(static_cast<int>(std::floor(clip.origin.x)),
                            static_cast<int>(std::floor(clip.origin.y)),
                            static_cast<int>(std::ceil(clip.size.width)) + 1,
                            static_cast<int>(std::ceil(clip.size.height)) + 1);
    // set_clip and del_clip get no hdc, so they reach the canvas through m_canvas while a draw is
    // running.
    m_canvas = &canvas;
    m_clipDepth = 0;
    canvas.save();
    m_document->draw(reinterpret_cast<litehtml::uint_ptr>(&canvas), 0, 0, &area);
    // Clips that litehtml set but never removed are popped here, so the canvas's save stack is
    // back where it started before the outer restore.
    while (m_clipDepth > 0) {
        del_clip();
    }
    canvas.restore();
    // Cleared so that clip callbacks outside a draw do nothing.
    m_canvas = nullptr;
}

// Returns the top of the element a fragment name points to. An element whose id matches wins over
// an "a" element whose name matches, even when the "a" comes first; within each kind the first
// match in document order is kept. The result is the y of the element's placement.
std::optional<double> HtmlViewContainer::anchorTop(std::string_view name) const {
    if (!m_document || !m_document->root() || name.empty()) {
        return std::nullopt;
    }
    litehtml::element::ptr byId;
    litehtml::element::ptr byName;
    htmlViewForEachDescendant(m_document->root(), [&](const litehtml::element::ptr& element) {
        const char* id = element->get_attr("id");
        if (!byId && id != nullptr && name == id) {
            byId = element;
        }
        const char* tag = element->get_tagName();
        const char* anchorName = element->get_attr("name");
        if (!byName && tag != nullptr && std::string_view(tag) == "a" && anchorName != nullptr &&
            name == anchorName) {
            byName = element;
        }
    });
    const auto& anchor = byId ? byId : byName;
    if (!anchor) {
        return std::nullopt;
    }
    return static_cast<double>(anchor->get_placement().y);
}

// Simulates a click at point and hands the result to the owner: a link if litehtml reports one, or
// else a form submission when the hit element sits inside a button or submit input inside a form.
void HtmlViewContainer::tap(gfx::Point point) {
    if (!m_document) {
        return;
    }
    const int x = static_cast<int>(std::lround(point.x));
    const int y = static_cast<int>(std::lround(point.y));
    litehtml::position::vector redraw;
    // litehtml reports a link through on_anchor_click during the press and release below, so an
    // earlier value must not carry over.
    m_activatedLink.reset();
    m_document->on_lbutton_down(x, y, x, y, redraw);
    m_document->on_lbutton_up(x, y, x, y, redraw);
    if (m_activatedLink) {
        // The link is moved out and the member cleared before the owner is called.
        const std::string url = std::move(*m_activatedLink);
        m_activatedLink.reset();
        m_owner.handOnLink(url);
        return;
    }
    // A submit button (or a button) inside a form submits it.
    auto element = m_document->root() ? m_document->root()->get_element_by_point(x, y, x, y)
                                      : litehtml::element::ptr{};
    litehtml::element::ptr submitter;
    // The walk climbs from the hit element through its ancestors. submitter keeps the last button,
    // submit input or image input met on the way up, and the first form reached after one is found
    // submits; a form reached before any submitter is passed by.
    for (auto e = element; e; e = e->parent()) {
        const char* tag = e->get_tagName();
        const std::string_view name = tag ? tag : "";
        const char* type = e->get_attr("type", "");
        if (name == "button" || (name == "input" && (std::string_view(type) == "submit" ||
                                                     std::string_view(type) == "image"))) {
            submitter = e;
        }
        if (name == "form" && submitter) {
            std::string query;
            // Fields are gathered in document order: named input, select and textarea elements,
            // leaving out submit, image and button inputs and checkboxes or radios without a
            // checked attribute. Each contributes its name and value attribute (empty if absent),
            // both percent-encoded, so fields q and n with values 1 and 2 give "q=1&n=2".
            htmlViewForEachDescendant(e, [&query](const litehtml::element::ptr& field) {
                const std::string_view fieldTag = field->get_tagName() ? field->get_tagName() : "";
                const char* fieldName = field->get_attr("name");
                if ((fieldTag != "input" && fieldTag != "select" && fieldTag != "textarea") ||
                    fieldName == nullptr) {
                    return;
                }
                const std::string_view fieldType = field->get_attr("type", "text");
                if (fieldType == "submit" || fieldType == "image" || fieldType == "button" ||
                    ((fieldType == "checkbox" || fieldType == "radio") &&
                     field->get_attr("checked") == nullptr)) {
                    return;
                }
                query += query.empty() ? "" : "&";
                query += base::percentEncode(fieldName, base::CharacterSet::unreserved());
                query += "=";
                query += base::percentEncode(field->get_attr("value", ""),
                                             base::CharacterSet::unreserved());
            });
            // The action attribute, empty if absent, is resolved against the page base, and any
            // fragment is cut off.
            std::string action = resolve(e->get_attr("action", ""));
            if (const auto hash = action.find('#'); hash != std::string::npos) {
                action.resize(hash);
            }
            if (!query.empty()) {
                // The query joins with "?" or, when the action already has a query, with "&":
                // "/s?lang=en" and "q=1" give "/s?lang=en&q=1".
                action += (action.find('?') == std::string::npos ? "?" : "&") + query;
            }
            m_owner.handOnForm(action);
            return;
        }
    }
}

// The log line shows at most the first 200 characters of the URL, while m_refused keeps the whole
// URL.
void HtmlViewContainer::refuse(const std::string& url, std::string_view why) {
    base::Log::info(kHtmlViewLog, "not reading " + url.substr(0, 200) + ": " + std::string(why));
    m_refused.push_back(url);
}

// Returns the bytes of an absolute URL or nothing, recording a refusal with its reason. The checks
// run in this order: no scheme, data URL too long or malformed, file URL, no resolver, resolver
// has nothing, bytes over cap. cap applies only to what the resolver returns; data URLs are
// limited by the length of the URL itself.
std::optional<base::Bytes> HtmlViewContainer::read(const std::string& url, std::size_t cap) {
    const std::string scheme = htmlViewScheme(url);
    if (scheme.empty()) {
        refuse(url, "not an absolute URL");
        return std::nullopt;
    }
    if (scheme == "data") {
        if (url.size() > HtmlView::kMaxDataURLBytes) {
            refuse(url, "data URL over the cap");
            return std::nullopt;
        }
        auto bytes = htmlViewDataURL(url);
        if (!bytes) {
            refuse(url, "malformed data URL");
        }
        return bytes;
    }
    // Files are never read: every resource comes from the owner's resolver.
    if (scheme == "file") {
        refuse(url, "file URLs are not read");
        return std::nullopt;
    }
    if (!m_resolver) {
        refuse(url, "no resolver");
        return std::nullopt;
    }
    auto bytes = m_resolver(url, m_documentURL);
    if (!bytes) {
        refuse(url, "not available");
        return std::nullopt;
    }
    if (bytes->size() > cap) {
        refuse(url, "over the size cap");
        return std::nullopt;
    }
    return bytes;
}

// Looks a decoded picture up by its resolved URL. Failed loads keep a null image in m_images, so
// they, unknown URLs and a null or empty src all give null.
const gfx::Image* HtmlViewContainer::imageFor(const litehtml::tchar_t* src,
                                              const litehtml::tchar_t* baseurl) {
    if (src == nullptr || *src == '\0') {
        return nullptr;
    }
    const auto found = m_images.find(resolveAgainst(baseurl, src));
    return found != m_images.end() && !found->second.isNull() ? &found->second : nullptr;
}

// --- litehtml::document_container ------------------------------------------------------------

litehtml::uint_ptr HtmlViewContainer::create_font(const litehtml::tchar_t* faceName, int size,
                                                  int weight, litehtml::font_style italic,
                                                  unsigned int decoration,
                                                  litehtml::font_metrics* fm) {
    // Builds a font entry and reports its metrics to litehtml. The size is clamped to 1 to 400
    // points, so a size of 0 asks for 1. Ascent and descent are rounded up and height is their
    // sum: ascender 14.2 and descender -3.6 give 15, 4 and 19.
    auto entry = std::make_unique<FontEntry>();
    const double points = std::clamp(size, 1, 400);
    entry->font = typeset::FontRegistry::shared().font(
        htmlViewFaceName(faceName ? faceName : "", weight, italic == litehtml::fontStyleItalic),
        points);
    entry->decoration = decoration;
    const auto metrics = entry->font.metrics();
    entry->ascent = std::ceil(metrics.ascender);
    entry->descent = std::ceil(-metrics.descender);
    if (fm != nullptr) {
        fm->ascent = static_cast<int>(entry->ascent);
        fm->descent = static_cast<int>(entry->descent);
        fm->height = static_cast<int>(entry->ascent + entry->descent);
        fm->x_height = static_cast<int>(std::lround(metrics.xHeight));
        // Spaces are drawn whenever the font carries any decoration.
        fm->draw_spaces = decoration != litehtml::font_decoration_none;
    }
    // The entry lives on the heap, so its address, which is the handle litehtml keeps, stays valid
    // when m_fonts grows.
    m_fonts.push_back(std::move(entry));
    return reinterpret_cast<litehtml::uint_ptr>(m_fonts.back().get());
}

// Removes the entry whose address is the handle; an unknown handle removes nothing.
void HtmlViewContainer::delete_font(litehtml::uint_ptr hFont) {
    std::erase_if(m_fonts, [hFont](const auto& entry) {
        return reinterpret_cast<litehtml::uint_ptr>(entry.get()) == hFont;
    });
}

// Shapes text with the font on first use and caches it under the text. References into an
// unordered_map stay valid when it grows, so the returned line stays valid until the font entry is
// deleted.
const typeset::Line& HtmlViewContainer::lineFor(FontEntry& font, const char* text) {
    auto found = font.lines.find(text);
    if (found == font.lines.end()) {
        typeset::TextAttributes attributes;
        attributes.font = font.font;
        found = font.lines.emplace(text, typeset::Line(typeset::AttributedString(text, attributes)))
                    .first;
    }
    return found->second;
}

// Widths are rounded up to whole pixels, so 37.2 reports 38; a null font or text measures 0.
int HtmlViewContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
    auto* font = reinterpret_cast<FontEntry*>(hFont);
    if (font == nullptr || text == nullptr) {
        return 0;
    }
    return static_cast<int>(std::ceil(lineFor(*font, text).width()));
}

// Draws text with pos.y taken as the top of the line box, so the baseline sits one ascent below
// it.
void HtmlViewContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text,
                                  litehtml::uint_ptr hFont, litehtml::web_color color,
                                  const litehtml::position& pos) {
    auto* canvas = reinterpret_cast<gfx::Canvas*>(hdc);
    auto* font = reinterpret_cast<FontEntry*>(hFont);
    if (canvas == nullptr || font == nullptr || text == nullptr) {
        return;
    }
    const auto& line = lineFor(*font, text);
    const double baseline = pos.y + font->ascent;
    cairo_t* cr = canvas->cairo();
    typeset::CairoText::setSourceColor(cr, htmlViewColor(color));
    std::vector<typeset::CairoText::PlacedGlyph> placed;
    // Each run carries its own font and is filled on its own. Invisible glyphs are skipped, glyph
    // x offsets are added to pos.x, and y offsets are subtracted from the baseline.
    for (const auto& run : line.runs()) {
        placed.clear();
        for (const auto& glyph : run.glyphs()) {
            if (glyph.visible) {
                placed.push_back(
                    {glyph.glyph, pos.x + glyph.position.x, baseline - glyph.position.y});
            }
        }
        typeset::CairoText::fillGlyphs(cr, run.font(), placed.data(), placed.size(),
                                       typeset::YAxis::Down);
    }
    // Decoration stripes are the font size divided by 14, rounded and at least 1 pixel thick: size
    // 16 gives 1 and size 42 gives 3. Each stripe spans the full line width.
    const double thickness = std::max(1.0, std::round(font->font.size() / 14));
    const double width = line.width();
    auto stripe = [&](double y) {
        cairo_rectangle(cr, pos.x, y, width, thickness);
        cairo_fill(cr);
    };
    if (font->decoration & litehtml::font_decoration_underline) {
        // The underline sits below the baseline by a third of the descent, but at least 1 pixel: a
        // descent of 4 puts it 1.33 below.
        stripe(baseline + std::max(1.0, font->descent / 3));
    }
    if (font->decoration & litehtml::font_decoration_linethrough) {
        stripe(baseline - font->ascent / 3);
    }
    if (font->decoration & litehtml::font_decoration_overline) {
        stripe(pos.y);
    }
}

// 96 pixels to 72 points, so 12 points give 16 pixels.
int HtmlViewContainer::pt_to_px(int pt) const {
    return static_cast<int>(std::lround(pt * 4.0 / 3.0));
}

int HtmlViewContainer::get_default_font_size() const {
    return 16;
}

// The default name is not monospace, so htmlViewFaceName maps it to the Roboto faces.
const litehtml::tchar_t* HtmlViewContainer::get_default_font_name() const {
    return "sans-serif";
}

// Draws a list marker: its picture if one was loaded, otherwise a shape for circle, square and
// disc, and otherwise a number.
void HtmlViewContainer::draw_list_marker(litehtml::uint_ptr hdc,
                                         const litehtml::list_marker& marker) {
    auto* canvas = reinterpret_cast<gfx::Canvas*>(hdc);
    if (canvas == nullptr) {
        return;
    }
    if (const auto* image = imageFor(marker.image.c_str(), marker.baseurl)) {
        canvas->drawImage(*image, htmlViewRect(marker.pos));
        return;
    }
    const gfx::Rect box = htmlViewRect(marker.pos);
    canvas->setFillColor(htmlViewColor(marker.color));
    canvas->setStrokeColor(htmlViewColor(marker.color));
    switch (marker.marker_type) {
    case litehtml::list_style_type_none:
        return;
    case litehtml::list_style_type_circle:
        canvas->setLineWidth(1);
        // The 1-pixel stroke is inset by half its width, so it stays inside the marker box.
        canvas->strokeEllipse(box.insetBy(0.5, 0.5));
        return;
    case litehtml::list_style_type_square:
        canvas->fillRect(box);
        return;
    case litehtml::list_style_type_disc:
        canvas->fillEllipse(box);
        return;
    default:
        break;
    }
    // Numbered markers: the number and a full stop, right-aligned before the item.
    auto* font = reinterpret_cast<FontEntry*>(marker.font);
    if (font == nullptr) {
        canvas->fillEllipse(box);
        return;
    }
    // Item 3 is drawn as "3.".
    const std::string number = std::to_string(marker.index) + ".";
    const auto& line = lineFor(*font, number.c_str());
    litehtml::position at = marker.pos;
    // The text's right edge meets the box's right edge, and its top sits one ascent above the box
    // bottom, so draw_text puts the baseline on the box bottom.
    at.x = static_cast<int>(std::lround(box.maxX() - line.width()));
    at.y = static_cast<int>(std::lround(box.maxY() - font->ascent));
    draw_text(hdc, number.c_str(), marker.font, marker.color, at);
}

// The picture is read and decoded before this returns, so there is never a later redraw to ask
// for.
void HtmlViewContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                   bool redraw_on_ready) {
    static_cast<void>(redraw_on_ready);
    if (src == nullptr || *src == '\0') {
        return;
    }
    const std::string url = resolveAgainst(baseurl, src);
    // A URL already tried, whether it worked or failed, is not tried again.
    if (m_images.contains(url)) {
        return;
    }
    // The count includes entries for failed loads.
    if (m_images.size() >= HtmlView::kMaxImages) {
        refuse(url, "too many pictures");
        return;
    }
    // An entry even for a failure, so that a picture used many times is tried once.
    auto& image = m_images[url];
    const auto bytes = read(url, HtmlView::kMaxResourceBytes);
    if (!bytes) {
        return;
    }
    auto options = gfx::decodeOptionsFor(gfx::ImageUse::BannerPicture);
    // The decoder may use at most the pixels left in the page budget: with a budget of 10 million
    // and 9 million already decoded, the next picture may have at most 1 million.
    options.maxPixels =
        std::min<std::uint64_t>(options.maxPixels, HtmlView::kMaxImagePixels - m_imagePixels);
    auto decoded = gfx::decodeImage(*bytes, options);
    if (!decoded) {
        refuse(url, "not a picture that can be shown: " + decoded.error().message);
        return;
    }
    // Only successful decodes count against the budget.
    m_imagePixels += static_cast<std::uint64_t>(decoded->pixelWidth()) *
                     static_cast<std::uint64_t>(decoded->pixelHeight());
    image = std::move(*decoded);
}

// Pictures not loaded, or that failed, report 0 by 0.
void HtmlViewContainer::get_image_size(const litehtml::tchar_t* src,
                                       const litehtml::tchar_t* baseurl, litehtml::size& sz) {
    if (const auto* image = imageFor(src, baseurl)) {
        const auto size = image->size();
        sz.width = static_cast<int>(std::lround(size.width));
        sz.height = static_cast<int>(std::lround(size.height));
    } else {
        sz.width = 0;
        sz.height = 0;
    }
}

// Paints a background inside its clip box: the colour first, then the picture, under a clip that
// save and restore keep to this call.
void HtmlViewContainer::draw_background(litehtml::uint_ptr hdc,
                                        const litehtml::background_paint& bg) {
    auto* canvas = reinterpret_cast<gfx::Canvas*>(hdc);
    if (canvas == nullptr) {
        return;
    }
    const gfx::Rect clipBox = htmlViewRect(bg.clip_box);
    const auto& r = bg.border_radius;
    // The clip's corner radius is the largest horizontal radius, used on all four corners and
    // capped at half the shorter side: a 100 by 40 box with radius 30 gets 20.
    const double radius =
        std::max({r.top_left_x, r.top_right_x, r.bottom_left_x, r.bottom_right_x, 0});
    canvas->save();
    canvas->beginPath();
    if (radius > 0) {
        canvas->addRoundedRect(
            clipBox, std::min(radius, std::min(clipBox.size.width, clipBox.size.height) / 2));
    } else {
        canvas->addRect(clipBox);
    }
    canvas->clip();
    // A fully transparent colour is not painted.
    if (bg.color.alpha > 0) {
        canvas->setFillColor(htmlViewColor(bg.color));
        canvas->fillRect(clipBox);
    }
    const auto* image = imageFor(bg.image.c_str(), bg.baseurl.c_str());
    if (image != nullptr && bg.image_size.width > 0 && bg.image_size.height > 0) {
        const double w = bg.image_size.width;
        const double h = bg.image_size.height;
        const double x0 = bg.position_x;
        const double y0 = bg.position_y;
        const bool repeatX = bg.repeat == litehtml::background_repeat_repeat ||
                             bg.repeat == litehtml::background_repeat_repeat_x;
        const bool repeatY = bg.repeat == litehtml::background_repeat_repeat ||
                             bg.repeat == litehtml::background_repeat_repeat_y;
        // Along a repeating axis, tiling starts whole tiles before the position, at or before the
        // clip's left or top edge: position 25, edge 0 and width 10 give ceil(2.5) = 3 steps back,
        // so tiles start at -5. A non-repeating axis has one tile at the position.
        const double startX = repeatX ? x0 - std::ceil((x0 - clipBox.minX()) / w) * w : x0;
        const double startY = repeatY ? y0 - std::ceil((y0 - clipBox.minY()) / h) * h : y0;
        // If the tile count is over 4096, one tile is drawn at the position instead: a 2 by 2
        // picture repeated over 1000 by 1000 pixels would need 250000 tiles.
        const double endX = repeatX ? clipBox.maxX() : x0 + w;
        const double endY = repeatY ? clipBox.maxY() : y0 + h;
        // At most a few thousand tiles: a tiny picture repeated over a large box is drawn once.
        if ((endX - startX) / w * (endY - startY) / h <= 4096) {
            for (double y = startY; y < endY; y += h) {
                for (double x = startX; x < endX; x += w) {
                    canvas->drawImage(*image, gfx::Rect(x, y, w, h));
                }
            }
        } else {
            canvas->drawImage(*image, gfx::Rect(x0, y0, w, h));
        }
    }
    canvas->restore();
}

// Each side is a solid strip inside draw_pos in its border colour. Only none and hidden styles and
// zero widths leave a side unpainted; corner radii and root are not used. Left and right are
// painted last, so they cover the corners where strips meet.
void HtmlViewContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                     const litehtml::position& draw_pos, bool root) {
    static_cast<void>(root);
    auto* canvas = reinterpret_cast<gfx::Canvas*>(hdc);
    if (canvas == nullptr) {
        return;
    }
    const gfx::Rect box = htmlViewRect(draw_pos);
    auto side = [&](const litehtml::border& border, const gfx::Rect& strip) {
        if (border.width <= 0 || border.style == litehtml::border_style_none ||
            border.style == litehtml::border_style_hidden) {
            return;
        }
        canvas->setFillColor(htmlViewColor(border.color));
        canvas->fillRect(strip);
    };
    side(borders.top, gfx::Rect(box.minX(), box.minY(), box.size.width, borders.top.width));
    side(borders.bottom, gfx::Rect(box.minX(), box.maxY() - borders.bottom.width, box.size.width,
                                   borders.bottom.width));
    side(borders.left, gfx::Rect(box.minX(), box.minY(), borders.left.width, box.size.height));
    side(borders.right, gfx::Rect(box.maxX() - borders.right.width, box.minY(), borders.right.width,
                                  box.size.height));
}

// The page title is not shown.
void HtmlViewContainer::set_caption(const litehtml::tchar_t* caption) {
    static_cast<void>(caption);
}

// A base element's href is resolved against the current base before it replaces it; an empty href
// is ignored.
void HtmlViewContainer::set_base_url(const litehtml::tchar_t* base_url) {
    if (base_url != nullptr && *base_url != '\0') {
        m_baseURL = resolve(base_url);
    }
}

// Link elements in the page get no handling.
void HtmlViewContainer::link(const std::shared_ptr<litehtml::document>& doc,
                             const litehtml::element::ptr& el) {
    static_cast<void>(doc);
    static_cast<void>(el);
}

// litehtml calls this during tap's press and release; the resolved URL is kept for tap to hand to
// the owner. An empty href is ignored.
void HtmlViewContainer::on_anchor_click(const litehtml::tchar_t* url,
                                        const litehtml::element::ptr& el) {
    static_cast<void>(el);
    if (url != nullptr && *url != '\0') {
        m_activatedLink = resolve(url);
    }
}

// The cursor asked for by the page is not used.
void HtmlViewContainer::set_cursor(const litehtml::tchar_t* cursor) {
    static_cast<void>(cursor);
}

// Empty text or text that is not valid UTF-8 is left as it is.
void HtmlViewContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    if (text.empty() || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return;
    }
    gchar* changed = nullptr;
    switch (tt) {
    case litehtml::text_transform_uppercase:
        // glib returns a new string, copied into text and freed below.
        changed = g_utf8_strup(text.data(), static_cast<gssize>(text.size()));
        break;
    case litehtml::text_transform_lowercase:
        changed = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
        break;
    // Only the first character of the whole string is title-cased, so "hello world" becomes "Hello
    // world". head is zeroed, so it ends right after the character's bytes, and g_utf8_next_char
    // gives the byte length of the first character to skip.
    case litehtml::text_transform_capitalize: {
        const gunichar first = g_utf8_get_char(text.data());
        char head[8] = {};
        g_unichar_to_utf8(g_unichar_totitle(first), head);
        text = std::string(head) +
               text.substr(static_cast<std::size_t>(g_utf8_next_char(text.data()) - text.data()));
        return;
    }
    default:
        return;
    }
    if (changed != nullptr) {
        text = changed;
        g_free(changed);
    }
}

// Returns an imported style sheet's text through text, which stays empty when the sheet is
// refused.
void HtmlViewContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url,
                                   litehtml::tstring& baseurl) {
    text.clear();
    const std::string resolved = resolveAgainst(baseurl.c_str(), url.c_str());
    // Imports may name each other in a circle: the count ends it.
    if (m_styleSheets >= HtmlView::kMaxStyleSheets) {
        refuse(resolved, "too many style sheets");
        return;
    }
    // The count goes up before the read, so failed imports also count toward the cap.
    ++m_styleSheets;
    if (const auto bytes = read(resolved, HtmlView::kMaxDocumentBytes)) {
        text.assign(bytes->begin(), bytes->end());
        // On success baseurl becomes the sheet's own URL, so relative URLs inside the sheet
        // resolve against it.
        baseurl = resolved;
    }
}

// Clips the canvas to pos, ignoring corner radii; an axis litehtml marks as not valid is left
// effectively unbounded. Each call saves the canvas once and raises m_clipDepth, and del_clip or
// the end of draw undoes it.
void HtmlViewContainer::set_clip(const litehtml::position& pos,
                                 const litehtml::border_radiuses& bdr_radius, bool valid_x,
                                 bool valid_y) {
    static_cast<void>(bdr_radius);
    if (m_canvas == nullptr) {
        return;
    }
    constexpr double kUnbounded = 1e7;
    gfx::Rect box = htmlViewRect(pos);
    if (!valid_x) {
        box.origin.x = -kUnbounded;
        box.size.width = 2 * kUnbounded;
    }
    if (!valid_y) {
        box.origin.y = -kUnbounded;
        box.size.height = 2 * kUnbounded;
    }
    m_canvas->save();
    m_canvas->clipToRect(box);
    ++m_clipDepth;
}

// A del_clip without a matching set_clip is ignored, so it never restores past the save made in
// draw.
void HtmlViewContainer::del_clip() {
    if (m_canvas == nullptr || m_clipDepth == 0) {
        return;
    }
    m_canvas->restore();
    --m_clipDepth;
}

// The width is the one from the last render, truncated to whole pixels; the height is the owner's
// current height, never below 0.
void HtmlViewContainer::get_client_rect(litehtml::position& client) const {
    client.x = 0;
    client.y = 0;
    client.width = static_cast<int>(m_width);
    client.height = static_cast<int>(std::max(0.0, m_owner.bounds().size.height));
}

// td and th, in any letter case, become cells with capped spans; for every other tag null is
// returned and litehtml makes the element itself.
std::shared_ptr<litehtml::element>
HtmlViewContainer::create_element(const litehtml::tchar_t* tag_name,
                                  const litehtml::string_map& attributes,
                                  const std::shared_ptr<litehtml::document>& doc) {
    static_cast<void>(attributes);
    if (tag_name != nullptr &&
        (g_ascii_strcasecmp(tag_name, "td") == 0 || g_ascii_strcasecmp(tag_name, "th") == 0)) {
        return std::make_shared<HtmlViewTableCell>(doc);
    }
    return nullptr;
}

// Media queries see a screen the size of the client rect, with fixed colour values and 96 dpi.
void HtmlViewContainer::get_media_features(litehtml::media_features& media) const {
    litehtml::position client;
    get_client_rect(client);
    media.type = litehtml::media_type_screen;
    media.width = client.width;
    media.height = client.height;
    media.device_width = client.width;
    media.device_height = client.height;
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
}

// The language is always "en", with no culture.
void HtmlViewContainer::get_language(litehtml::tstring& language,
                                     litehtml::tstring& culture) const {
    language = "en";
    culture.clear();
}

} // namespace kit
