#pragma once

// One document of an HtmlView, litehtml's side of it: fonts, text, pictures, backgrounds,
// borders and list markers drawn on a gfx::Canvas, the resource reading with its refusals, and
// the budget the document is built within (see HtmlView.h).
//
// It lives in the page helper (tessivane-html, see HtmlPageServer.h), which builds it, paints
// tiles of it and reports its link table; the application itself never calls litehtml.
// Benchmarks and the fuzz harness use it directly.
//
// Threads: one thread at a time (`build` touches nothing outside this object; the resolver it
// is given must be callable on the building thread).

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "platform/kit/html/HtmlPictures.h"
#include "platform/kit/html/HtmlStyleText.h"
#include "platform/kit/htmlwire/HtmlLoad.h"
#include "platform/typeset/GlyphMaskCache.h"

#include <litehtml/litehtml.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace gfx {
class Canvas;
} // namespace gfx

namespace typeset {
class Font;
class Line;
} // namespace typeset

namespace kit {

struct HtmlTreeCount;

/// The work one document is still allowed: selector matching and layout, counted in the calls
/// litehtml makes. Spending past either, or a cancelled build, stops the build.
struct HtmlPageWork {
    std::size_t selectorCalls = 0;
    std::size_t layoutCalls = 0;
    std::size_t selectorLimit = 0;
    std::size_t layoutLimit = 0;
    /// The elements of text the document may have (what the parse counted, then the pieces
    /// white space kept as written is cut into, see HtmlPageContainer::split_text).
    std::size_t textRuns = 0;
    std::size_t textRunLimit = 0;
    const std::atomic<bool>* cancelled = nullptr;

    void spendSelector();
    void spendLayout();
    void spendTextRuns(std::size_t runs);
};

class HtmlPageContainer final : public litehtml::document_container {
public:
    struct Request {
        std::string html;
        std::string documentURL;
        HtmlResourceResolver resolver;
        /// The width to lay out at and the height of the view (for viewport units and media).
        double width = 0;
        double viewportHeight = 0;
        /// Pixels per point of the screen the document is drawn on: the size each img element
        /// draws its picture at, once laid out, is known to the pictures (see HtmlPictures.h).
        double scale = 1;
        /// Told once, before anything is styled, the absolute URLs the resolver will be asked
        /// for first (the style sheets the markup links, then its pictures; no data or file
        /// URL, none of `images`), so that it may read them all at once. May be empty.
        std::function<void(const std::vector<std::string>& urls)> prefetch;
    };

    /// What a tap activates.
    struct TapOutcome {
        enum class Kind { None, Link, Form };
        Kind kind = Kind::None;
        std::string url;
    };
    /// A link or submit button: its boxes (document coordinates), where a tap activates
    /// `outcome`.
    struct TapTarget {
        std::vector<gfx::Rect> rects;
        TapOutcome outcome;
    };

    HtmlPageContainer();
    ~HtmlPageContainer();

    /// Parses, styles and lays out `request` within the caps and budgets. `cancelled` (may be
    /// null) ends the build early when it turns true. Any thread; logs one line on a refusal.
    HtmlLoadResult build(Request request, const std::atomic<bool>* cancelled);

    bool hasDocument() const { return m_document != nullptr; }
    const std::string& documentURL() const { return m_documentURL; }
    const std::string& baseURL() const { return m_baseURL; }
    double width() const { return m_width; }
    std::string resolve(std::string_view reference) const;
    /// `reference` resolved against the absolute URL `base` (RFC 3986).
    static std::string resolveReference(std::string_view base, std::string_view reference);
    /// `reference` resolved against `base` (a style sheet's URL), or the document's base.
    std::string resolveAgainst(const char* base, const char* reference) const;

    gfx::Size size() const;
    /// Draws the part `clip` of the document (document coordinates), clipped to it, its
    /// pictures decoded at the size they take on the canvas (see HtmlPictures.h). With a
    /// `tile` size, `clip` is a block of tiles of that size from its top left, painted in one
    /// pass: each tile keeps its own background budget, as if it were drawn alone.
    /// `pictureSeconds`: the processor time the pictures this paint decodes may take (nothing:
    /// no bound).
    void draw(gfx::Canvas& canvas, const gfx::Rect& clip, gfx::Size tile = {},
              std::optional<double> pictureSeconds = std::nullopt);
    /// Where taps do something: every link (its URL resolved against the base) and every submit
    /// button in a form (the form's submission URL, as a GET query) that has a box, in document
    /// order (a later one lies over an earlier one), at most `maxLinks` of them. Each has the
    /// boxes of its element and of what it holds on each line, those that touch on one line
    /// merged; over `maxRects` of them, neighbours are merged into one box as long as it covers
    /// no other link's box, so every link answers where it is drawn (and only when that leaves
    /// more than `maxRects`, runs are merged whatever they cover).
    std::vector<TapTarget> tapTargets(std::size_t maxLinks, std::size_t maxRects) const;
    const std::unordered_map<std::string, double>& anchors() const { return m_anchors; }
    const std::vector<std::string>& refused() const { return m_refused; }
    /// The selector tests and layout steps the last build spent (benchmarks, logs).
    const HtmlPageWork& work() const { return m_work; }
    /// The elements of text the built document holds (words, characters, runs of white space,
    /// comments): what HtmlCaps::kMaxTextRuns bounds (benchmarks, tests).
    std::size_t textElements() const;
    /// The pixels the pictures of img elements shown smaller than they are take at the size
    /// they are laid out (what their copies hold once painted), counted while they fit
    /// kMaxImagePixels together.
    std::uint64_t fittedPixels() const { return m_fittedPixels; }
    /// The pictures, their files and the copies painted (tests, benchmarks).
    const HtmlPictures& pictures() const { return m_pictures; }
    /// What the document shows where no box is: its root's background (the body's when the
    /// root has none), over the white its tiles start from; white without a document.
    gfx::Color background() const;
    /// Draws glyphs through `masks` instead of the container's own cache (its thread only):
    /// the page helper keeps one for all the documents of its process, so that the glyphs its
    /// warm-up rasterized serve the first page too.
    void useGlyphMasks(std::shared_ptr<typeset::GlyphMaskCache> masks);

    // What the container's own elements tell it while they are styled and drawn.
    /// The linear gradient the background `owner` (an element's) shows over its colour, with
    /// the colour of the element's text; none: it shows no gradient.
    void noteBackgroundGradient(const litehtml::background* owner,
                                std::optional<HtmlStyleGradient> gradient,
                                const HtmlStyleColor& current);
    /// The background whose areas draw_background is handed next (null once drawn).
    void setBackgroundBeingDrawn(const litehtml::background* background) {
        m_backgroundBeingDrawn = background;
    }

    // litehtml::document_container
    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr hFont) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const litehtml::tchar_t* get_default_font_name() const override;
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                    bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                        litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                      const litehtml::position& draw_pos, bool root) override;
    void set_caption(const litehtml::tchar_t* caption) override;
    void set_base_url(const litehtml::tchar_t* base_url) override;
    void link(const std::shared_ptr<litehtml::document>& doc,
              const litehtml::element::ptr& el) override;
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override;
    void set_cursor(const litehtml::tchar_t* cursor) override;
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url,
                    litehtml::tstring& baseurl) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius,
                  bool valid_x, bool valid_y) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element>
    create_element(const litehtml::tchar_t* tag_name, const litehtml::string_map& attributes,
                   const std::shared_ptr<litehtml::document>& doc) override;
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;
    void split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& on_word,
                    const std::function<void(const litehtml::tchar_t*)>& on_space) override;

private:
    struct FontEntry;

    HtmlLoadResult refuseDocument(HtmlLoadResult result, const std::string& why);
    /// The deepest nesting of tables and of floats in the styled tree.
    std::pair<std::size_t, std::size_t> tableAndFloatNesting() const;
    void collectAnchors();
    /// The URL submitting `form` goes to: its action with its named fields as a query.
    std::string formSubmission(const litehtml::element::ptr& form) const;
    /// Tells the pictures the size each img element draws its picture at, once laid out, and
    /// counts m_fittedPixels.
    void fitPictures();
    /// Hands the resources `count` noted, resolved, to `prefetch` (see Request::prefetch).
    void prefetch(const HtmlTreeCount& count,
                  const std::function<void(const std::vector<std::string>& urls)>& prefetch) const;
    /// The bytes of a resource, or nothing (refused or missing: recorded in m_refused).
    std::optional<base::Bytes> read(const std::string& url, std::size_t cap);
    void refuse(const std::string& url, std::string_view why);
    const typeset::Line& lineFor(FontEntry& font, const char* text);
    /// The size the header of the picture `src` gives (points), and the picture drawn at
    /// `width` x `height` points on this paint's canvas (null: left out).
    std::optional<gfx::PixelSize> pictureSize(const litehtml::tchar_t* src,
                                              const litehtml::tchar_t* baseurl) const;
    gfx::Image pictureAt(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                         double width, double height);
    /// What one frame (or each tile of a block painted in one pass) may paint of one kind.
    struct PaintBudget {
        explicit PaintBudget(double s) : screens(s) {}
        double screens = 0;
        double frameArea = 0;
        std::vector<double> tileArea;
        bool logged = false;
    };
    /// Takes the area of `outer` less `inner` (a box's background, or its border ring, within
    /// the frame) from `budget`: this frame's, or that of each tile it covers; false when
    /// nothing is left for it. `tiles` becomes the tiles it may paint in, empty when it may
    /// paint in all of them. `what` names the kind in the one log line.
    bool spend(PaintBudget& budget, const gfx::Rect& outer, const gfx::Rect& inner,
               std::vector<gfx::Rect>& tiles, std::string_view what);

    struct BackgroundGradient {
        HtmlStyleGradient gradient;
        HtmlStyleColor current;
    };
    /// Fills `area` (within the clip set) with `gradient`, laid over the background `bg`.
    void drawGradient(gfx::Canvas& canvas, const BackgroundGradient& gradient,
                      const litehtml::background_paint& bg, const gfx::Rect& area);

    HtmlResourceResolver m_resolver;
    litehtml::context m_context;
    litehtml::document::ptr m_document;
    HtmlPageWork m_work;
    std::string m_documentURL;
    std::string m_baseURL;
    std::vector<std::unique_ptr<FontEntry>> m_fonts;
    HtmlPictures m_pictures;
    /// Every picture named, kept or refused (one named again is not read again), and whether
    /// the page named more than it may.
    std::set<std::string, std::less<>> m_pictureURLs;
    bool m_pictureCountLogged = false;
    std::uint64_t m_fittedPixels = 0;
    /// Device pixels a point of the canvas being painted.
    double m_paintScale = 1;
    double m_scale = 1;
    std::size_t m_styleSheets = 0;
    std::size_t m_styleSheetBytes = 0;
    std::vector<std::string> m_refused;
    std::unordered_map<std::string, double> m_anchors;
    /// The glyphs frames draw, as masks.
    std::shared_ptr<typeset::GlyphMaskCache> m_glyphMasks;
    gfx::Canvas* m_canvas = nullptr;
    gfx::Rect m_frameClip;
    /// The tiles of a block painted in one pass, and what each has painted.
    gfx::Size m_frameTile;
    int m_frameColumns = 0;
    PaintBudget m_backgrounds{HtmlCaps::kMaxBackgroundScreens};
    PaintBudget m_borders{HtmlCaps::kMaxBorderScreens};
    int m_clipDepth = 0;
    /// The gradients of the document's backgrounds, by the element's background they belong to.
    std::unordered_map<const litehtml::background*, BackgroundGradient> m_gradients;
    const litehtml::background* m_backgroundBeingDrawn = nullptr;
    double m_width = 0;
    double m_viewportHeight = 0;
};

} // namespace kit
