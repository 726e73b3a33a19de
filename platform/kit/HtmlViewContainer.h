#pragma once

// HtmlView's side of litehtml: fonts, text, pictures, backgrounds, borders and list markers
// drawn on a gfx::Canvas, and the resource reading with its refusals (see HtmlView.h). One per
// view; it owns the litehtml document. Main thread.

#include "platform/gfx/Image.h"
#include "platform/kit/HtmlView.h"

#include <litehtml/litehtml.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace typeset {
class Font;
class Line;
} // namespace typeset

namespace kit {

class HtmlViewContainer final : public litehtml::document_container {
public:
    explicit HtmlViewContainer(HtmlView& owner);
    ~HtmlViewContainer();

    void setResolver(HtmlResourceResolver resolver) { m_resolver = std::move(resolver); }
    HtmlView::LoadResult load(std::string_view html, const std::string& documentURL);
    void clear();
    bool hasDocument() const { return m_document != nullptr; }
    const std::string& baseURL() const { return m_baseURL; }
    std::string resolve(std::string_view reference) const;
    /// `reference` resolved against `base` (a style sheet's URL), or the document's base.
    std::string resolveAgainst(const char* base, const char* reference) const;

    double render(double width);
    gfx::Size size() const;
    void draw(gfx::Canvas& canvas, const gfx::Rect& clip);
    /// The link or form a tap at `point` activates, as HtmlView hands it on.
    void tap(gfx::Point point);
    /// The top (document coordinates) of the first element whose id is `name`, else of the
    /// first a element named `name`; nothing when there is none.
    std::optional<double> anchorTop(std::string_view name) const;
    const std::vector<std::string>& refused() const { return m_refused; }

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

private:
    struct FontEntry;

    /// The bytes of a resource, or nothing (refused or missing: recorded in m_refused).
    std::optional<base::Bytes> read(const std::string& url, std::size_t cap);
    void refuse(const std::string& url, std::string_view why);
    const typeset::Line& lineFor(FontEntry& font, const char* text);
    const gfx::Image* imageFor(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl);

    HtmlView& m_owner;
    HtmlResourceResolver m_resolver;
    litehtml::context m_context;
    litehtml::document::ptr m_document;
    std::string m_documentURL;
    std::string m_baseURL;
    std::vector<std::unique_ptr<FontEntry>> m_fonts;
    std::map<std::string, gfx::Image, std::less<>> m_images;
    std::uint64_t m_imagePixels = 0;
    std::size_t m_styleSheets = 0;
    std::vector<std::string> m_refused;
    gfx::Canvas* m_canvas = nullptr;
    int m_clipDepth = 0;
    double m_width = 0;
    std::optional<std::string> m_activatedLink;
};

} // namespace kit
