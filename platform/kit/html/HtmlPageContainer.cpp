#include "platform/kit/html/HtmlPageContainer.h"

#include "platform/base/Base64.h"
#include "platform/base/Log.h"
#include "platform/base/Strings.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/gfx/PixelFormat.h"
#include "platform/kit/html/HtmlTreeCount.h"
#include "platform/kit/html/process/HtmlHelperLimits.h"
#include "platform/kit/htmlwire/HtmlURL.h"
#include "platform/typeset/AttributedString.h"
#include "platform/typeset/CairoText.h"
#include "platform/typeset/FontRegistry.h"
#include "platform/typeset/Line.h"

#include <cairo.h>
#include <glib.h>
#include <litehtml/el_anchor.h>
#include <litehtml/el_base.h>
#include <litehtml/el_body.h>
#include <litehtml/el_cdata.h>
#include <litehtml/el_comment.h>
#include <litehtml/el_break.h>
#include <litehtml/el_div.h>
#include <litehtml/el_font.h>
#include <litehtml/el_image.h>
#include <litehtml/el_link.h>
#include <litehtml/el_para.h>
#include <litehtml/el_space.h>
#include <litehtml/el_style.h>
#include <litehtml/el_table.h>
#include <litehtml/el_td.h>
#include <litehtml/el_title.h>
#include <litehtml/el_text.h>
#include <litehtml/el_tr.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace kit {

namespace {

constexpr std::string_view kHtmlViewLog = "HtmlView";
/// The tests of a page's merged link boxes against the other links' boxes (see tapTargets):
/// some milliseconds.
constexpr std::size_t kHtmlTapMergeWork = 4'000'000;
/// How many copies of a repeated gradient a box draws on either side of its own (they lie in
/// its border: an ordinary page's border is narrower than its box).
constexpr int kHtmlViewGradientCopies = 8;

// The defaults every document starts from: block and inline roles of the elements, margins of
// headings, paragraphs and lists, and the link colour. Elements not named here are inline.
// A table's head and foot are row groups in the order written: litehtml lays out no cell of a
// header or footer group (their cells were drawn on top of each other at the table's corner).
constexpr const char* kHtmlViewMasterCss = R"css(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3,
h4, h5, h6, noframes, ol, p, ul, center, dir, hr, menu, pre, header, footer, nav, section,
article, aside, main, figure, figcaption, details, summary { display: block; }
head, script, style, title, meta, link, base, noscript, template, input, select, textarea,
option { display: none; }
li { display: list-item; }
table { display: table; border-spacing: 2px; border-collapse: separate; }
thead, tbody, tfoot { display: table-row-group; vertical-align: middle; }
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
std::string htmlPageFaceName(std::string_view families, int weight, bool italic) {
    bool monospace = false;
    for (std::size_t start = 0; start < families.size();) {
        std::size_t end = families.find(',', start);
        if (end == std::string_view::npos) {
            end = families.size();
        }
        std::string family(families.substr(start, end - start));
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

/// Every element below `root`, depth first (without recursion).
template <class Visit>
void htmlPageForEachDescendant(const litehtml::element::ptr& root, Visit visit) {
    std::vector<litehtml::element::ptr> pending{root};
    while (!pending.empty()) {
        const auto element = std::move(pending.back());
        pending.pop_back();
        visit(element);
        for (std::size_t i = element->get_children_count(); i > 0; --i) {
            if (auto child = element->get_child(static_cast<int>(i - 1))) {
                pending.push_back(std::move(child));
            }
        }
    }
}

gfx::Color htmlPageColor(const litehtml::web_color& color) {
    return gfx::Color(color.red / 255.0, color.green / 255.0, color.blue / 255.0,
                      color.alpha / 255.0);
}

gfx::Rect htmlPageRect(const litehtml::position& p) {
    return gfx::Rect(p.x, p.y, p.width, p.height);
}

/// The properties whose value the view checks when litehtml reads it (see
/// HtmlPageElement::get_style_property).
enum class HtmlPageCheckedProperty { None, Color, BackgroundColor, BorderColor, BackgroundImage };

HtmlPageCheckedProperty htmlPageCheckedProperty(std::string_view name) {
    if (name == "color") {
        return HtmlPageCheckedProperty::Color;
    }
    if (name == "background-color") {
        return HtmlPageCheckedProperty::BackgroundColor;
    }
    if (name == "background-image") {
        return HtmlPageCheckedProperty::BackgroundImage;
    }
    if (name == "border-top-color" || name == "border-right-color" ||
        name == "border-bottom-color" || name == "border-left-color") {
        return HtmlPageCheckedProperty::BorderColor;
    }
    return HtmlPageCheckedProperty::None;
}

/// A style element whose sheet is rewritten as the view reads style text (see HtmlStyleText.h)
/// before litehtml reads it.
class HtmlPageStyleSheet final : public litehtml::el_style {
public:
    using litehtml::el_style::el_style;

    bool appendChild(const litehtml::element::ptr& el) override {
        if (el) {
            m_texts.push_back(el);
        }
        return litehtml::el_style::appendChild(el);
    }
    void parse_attributes() override {
        litehtml::tstring text;
        for (const auto& child : m_texts) {
            child->get_text(text);
        }
        const std::string sheet = rewriteHtmlStyleSheet(text);
        get_document()->add_stylesheet(sheet.c_str(), nullptr, get_attr("media"));
    }

private:
    litehtml::elements_vector m_texts;
};

/// The bytes of a data: URL ("data:[type][;base64],payload"); nothing when malformed.
std::optional<base::Bytes> htmlPageDataURL(std::string_view url) {
    const auto comma = url.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view header = url.substr(0, comma);
    const std::string_view payload = url.substr(comma + 1);
    if (header.size() >= 7 && header.substr(header.size() - 7) == ";base64") {
        return base::base64Decode(payload, base::Base64Decoding::Tolerant);
    }
    const auto text = base::percentDecode(payload);
    if (!text) {
        return std::nullopt;
    }
    return base::Bytes(text->begin(), text->end());
}

/// A table cell whose spans are capped: the table's grid has a place for every row and column
/// a span covers, so "colspan=99999 rowspan=70000" would take minutes and gigabytes.
class HtmlPageTableCell : public litehtml::el_td {
public:
    using litehtml::el_td::el_td;

    void set_attr(const litehtml::tchar_t* name, const litehtml::tchar_t* val) override {
        if (name != nullptr && val != nullptr &&
            (g_ascii_strcasecmp(name, "colspan") == 0 ||
             g_ascii_strcasecmp(name, "rowspan") == 0)) {
            const long span = std::strtol(val, nullptr, 10);
            const std::string capped = std::to_string(
                std::clamp<long>(span, 1, static_cast<long>(HtmlCaps::kMaxTableSpan)));
            litehtml::el_td::set_attr(name, capped.c_str());
            return;
        }
        litehtml::el_td::set_attr(name, val);
    }
};

/// Why a build stopped half-way: thrown from inside litehtml's styling or layout, caught by
/// the build, which then drops the half-made document.
struct HtmlPageWorkSpent {
    HtmlLoadResult result;
    const char* why;
};

/// The stack levels (z-index values) of the positioned boxes a walk of an element's children
/// for one level may paint (see HtmlPageElement::draw_children).
class HtmlPageLevels {
public:
    virtual ~HtmlPageLevels() = default;
    using Children = std::vector<litehtml::element::ptr>;
    /// By level, the children the walk for that level visits, in document order.
    virtual const std::map<int, Children>& positionedLevels() = 0;
};

/// The levels of every positioned box below `element` (and its own), whatever lies between:
/// all that any walk through it may paint.
void htmlPageAllLevels(const litehtml::element::ptr& element, std::set<int>& levels) {
    std::vector<litehtml::element::ptr> pending{element};
    while (!pending.empty()) {
        const auto item = std::move(pending.back());
        pending.pop_back();
        if (item->is_positioned()) {
            levels.insert(item->get_zindex());
        }
        for (std::size_t i = item->get_children_count(); i > 0; --i) {
            if (auto child = item->get_child(static_cast<int>(i - 1))) {
                pending.push_back(std::move(child));
            }
        }
    }
}

bool htmlPageIsTable(const litehtml::element& element) {
    const auto display = element.get_display();
    return display == litehtml::display_table || display == litehtml::display_inline_table;
}

/// An element of litehtml's kind `Base` whose selector matching and layout are counted against
/// its document's budget.
template <class Base> class HtmlPageElement final : public Base, public HtmlPageLevels {
public:
    HtmlPageElement(const std::shared_ptr<litehtml::document>& doc, HtmlPageWork& work,
                    HtmlPageContainer& page)
        : Base(doc), m_work(work), m_page(page) {}

    using Base::select;
    int select(const litehtml::css_selector& selector, bool applyPseudo) override {
        m_work.spendSelector();
        return Base::select(selector, applyPseudo);
    }
    int render(int x, int y, int maxWidth, bool secondPass) override {
        m_work.spendLayout();
        return Base::render(x, y, maxWidth, secondPass);
    }
    int place_element(const litehtml::element::ptr& el, int maxWidth) override {
        m_work.spendLayout();
        return Base::place_element(el, maxWidth);
    }

    // litehtml makes an element of every character of the white space between two tags: the
    // indentation of a page's source cost thousands of elements. The characters of one run of
    // white space become one element here, as split_text hands a run in a text: where white
    // space collapses it is one space on screen, and where it is kept as written parse_styles
    // cuts it as litehtml needs it.
    bool appendChild(const litehtml::element::ptr& el) override {
        if (!m_styled && el && el->is_space() && !this->m_children.empty() &&
            this->m_children.back()->is_space()) {
            if (m_spaceRun.empty()) {
                this->m_children.back()->get_text(m_spaceRun);
            }
            // A run is at most as long as a piece of a word (see forEachHtmlTextRun).
            if (m_spaceRun.size() < HtmlCaps::kMaxRunCharacters) {
                el->get_text(m_spaceRun);
                return true;
            }
        }
        endSpaceRun();
        return Base::appendChild(el);
    }

    void apply_stylesheet(const litehtml::css& stylesheet) override {
        // The first step after the tree is made: the last run of white space becomes whole,
        // and what litehtml adds from now on (a table's missing parts) is left as it is.
        endSpaceRun();
        m_styled = true;
        Base::apply_stylesheet(stylesheet);
    }

    void parse_styles(bool isReparse) override {
        // Styling starts over (its style attribute is the first thing it adds): nothing asked
        // before counts. From then on neither its style nor its ancestors' change, since they
        // were styled before it.
        m_known.clear();
        Base::parse_styles(isReparse);
        const litehtml::white_space whiteSpace = this->get_white_space();
        if (!isReparse && (whiteSpace == litehtml::white_space_pre ||
                           whiteSpace == litehtml::white_space_pre_wrap ||
                           whiteSpace == litehtml::white_space_pre_line)) {
            cutKeptWhiteSpace(whiteSpace == litehtml::white_space_pre_line);
        }
        noteGradient();
    }

    void parse_attributes() override {
        Base::parse_attributes();
        // litehtml reads a table's bgcolor but not the body's (nor its text colour): a
        // presentational hint, below every rule of the page.
        if (this->is_body()) {
            for (const auto& [attribute, property] :
                 {std::pair{"bgcolor", "background-color"}, std::pair{"text", "color"}}) {
                const char* value = this->get_attr(attribute);
                if (const auto color = value ? parseHtmlLegacyColor(value) : std::nullopt) {
                    this->m_style.add_property(property, htmlStyleColorText(*color).c_str(),
                                               nullptr, false, this);
                }
            }
        }
    }

    // A box whose background is a gradient alone has a background to paint (litehtml sees no
    // colour and no picture), and the body's is painted by the root as its own would be.
    const litehtml::background* get_background(bool own_only) override {
        if (!m_hasGradient) {
            return Base::get_background(own_only);
        }
        if (!own_only && this->is_body()) {
            const auto parent = this->parent();
            if (parent && parent->get_background(true) == nullptr) {
                return nullptr;
            }
        }
        return &this->m_bg;
    }

    void draw_background(litehtml::uint_ptr hdc, int x, int y,
                         const litehtml::position* clip) override {
        m_page.setBackgroundBeingDrawn(this->get_background(false));
        Base::draw_background(hdc, x, y, clip);
        m_page.setBackgroundBeingDrawn(nullptr);
    }

    // An inherited property is looked up in every ancestor that does not set it, for every
    // element and word below them (each of them a lookup in a map of strings): the lookups
    // for a paragraph's words took a tenth of a build. An element keeps what it answered.
    // A colour is checked as it is read (litehtml took what it could not read for black): its
    // var() substituted, currentColor made the text's colour, and a value a browser would not
    // read as a colour left unset.
    const litehtml::tchar_t* get_style_property(const litehtml::tchar_t* name, bool inherited,
                                                const litehtml::tchar_t* def) const override {
        if (name == nullptr) {
            return Base::get_style_property(name, inherited, def);
        }
        if (name[0] == '-' && name[1] == '-') {
            return variable(name, def);
        }
        const HtmlPageCheckedProperty checked = htmlPageCheckedProperty(name);
        if (!inherited && checked == HtmlPageCheckedProperty::None) {
            return Base::get_style_property(name, inherited, def);
        }
        for (const auto& known : m_known) {
            if (known.name == name && known.fallback == def) {
                return known.value;
            }
        }
        const litehtml::tchar_t* value = Base::get_style_property(name, inherited, def);
        if (checked != HtmlPageCheckedProperty::None) {
            value = checkedValue(checked, value);
        }
        m_known.push_back({name, def, value});
        return value;
    }

    void set_attr(const litehtml::tchar_t* name, const litehtml::tchar_t* val) override {
        if (name != nullptr && val != nullptr && g_ascii_strcasecmp(name, "style") == 0) {
            Base::set_attr(name, rewriteHtmlStyleDeclarations(val).c_str());
            return;
        }
        if (name != nullptr && val != nullptr &&
            (g_ascii_strcasecmp(name, "bgcolor") == 0 || g_ascii_strcasecmp(name, "color") == 0)) {
            // Read as browsers read these attributes ("ff0000" is red); one they ignore is left
            // out (litehtml painted it black).
            if (const auto color = parseHtmlLegacyColor(val)) {
                Base::set_attr(name, htmlStyleColorText(*color).c_str());
            }
            return;
        }
        Base::set_attr(name, val);
        if (name != nullptr && val != nullptr && g_ascii_strcasecmp(name, "class") == 0) {
            // A class named again changes nothing a selector asks (litehtml compares names
            // without regard to case), but every class of a selector is looked up in this list
            // one by one: "x x x ... c" against ".c.c.c..." was the square of the two lengths.
            std::unordered_set<std::string> seen;
            auto& classes = this->m_class_values;
            classes.erase(std::remove_if(classes.begin(), classes.end(),
                                         [&seen](const std::string& className) {
                                             std::string key = className;
                                             for (char& c : key) {
                                                 c = g_ascii_tolower(c);
                                             }
                                             return !seen.insert(std::move(key)).second;
                                         }),
                          classes.end());
        }
    }

    // litehtml paints the positioned boxes of a stacking context one stack level at a time,
    // each level a walk over all the children of the context and of its unpositioned
    // descendants: the square of the boxes on a page of thousands of levels. The walk of one
    // level here visits only the children that hold something of that level, and does for each
    // of them what litehtml's walk (html_tag::draw_children_box) does: the same order, offsets
    // and clips. A table's walk (through its grid) is litehtml's own.
    void draw_children(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip,
                       litehtml::draw_flag flag, int zindex) override {
        if (flag != litehtml::draw_positioned || htmlPageIsTable(*this)) {
            Base::draw_children(hdc, x, y, clip, flag, zindex);
            return;
        }
        const auto& levels = positionedLevels();
        const auto level = levels.find(zindex);
        if (level == levels.end()) {
            // Nothing of this level below: litehtml's walk paints nothing either.
            return;
        }
        litehtml::position pos = this->m_pos;
        pos.x += x;
        pos.y += y;
        const auto doc = this->get_document();
        litehtml::document_container* container = doc->container();
        const bool clips = this->m_overflow > litehtml::overflow_visible;
        if (clips) {
            litehtml::position borderBox = pos;
            borderBox += this->m_padding;
            borderBox += this->m_borders;
            litehtml::border_radiuses radius =
                this->m_css_borders.radius.calc_percents(borderBox.width, borderBox.height);
            radius -= this->m_borders;
            radius -= this->m_padding;
            container->set_clip(pos, radius, true, true);
        }
        litehtml::position window;
        container->get_client_rect(window);
        for (const auto& child : level->second) {
            if (!child->is_visible()) {
                continue;
            }
            if (!child->is_positioned()) {
                child->draw_children(hdc, pos.x, pos.y, clip, flag, zindex);
            } else if (child->get_zindex() == zindex) {
                const bool fixed = child->get_element_position() == litehtml::element_position_fixed;
                const int atX = fixed ? window.x : pos.x;
                const int atY = fixed ? window.y : pos.y;
                child->draw(hdc, atX, atY, clip);
                child->draw_stacking_context(hdc, atX, atY, clip, true);
            }
        }
        if (clips) {
            container->del_clip();
        }
    }

    const std::map<int, Children>& positionedLevels() override {
        if (m_levelsKnown) {
            return m_levels;
        }
        m_levelsKnown = true;
        // Made once, at the first paint: the styled and laid out tree no longer changes.
        std::set<int> levels;
        for (const auto& child : this->m_children) {
            if (child->is_positioned()) {
                // The walk stops at a positioned child: only its own level counts.
                m_levels[child->get_zindex()].push_back(child);
                continue;
            }
            levels.clear();
            auto* known = dynamic_cast<HtmlPageLevels*>(child.get());
            if (known != nullptr && !htmlPageIsTable(*child)) {
                for (const auto& entry : known->positionedLevels()) {
                    levels.insert(entry.first);
                }
            } else {
                // Another kind of element, or a table (walked through its grid): every level
                // below it, which may be more than its walk paints, never less.
                htmlPageAllLevels(child, levels);
            }
            for (const int z : levels) {
                m_levels[z].push_back(child);
            }
        }
        return m_levels;
    }

private:
    /// `text` with its var() calls replaced by the values in the cascade (nothing when one has
    /// no value and no fallback).
    std::optional<std::string> withVariables(std::string_view text) const {
        if (!namesHtmlStyleFunction(text, "var")) {
            return std::string(text);
        }
        return substituteHtmlStyleVars(text, [this](const std::string& variable) {
            return Base::get_style_property(variable.c_str(), true, nullptr);
        });
    }

    /// What litehtml reads of a checked property (see get_style_property) whose value in the
    /// cascade is `value`.
    const char* checkedValue(HtmlPageCheckedProperty checked, const char* value) const {
        std::optional<std::string> text;
        if (value != nullptr && *value != '\0' &&
            strnlen(value, kMaxHtmlStyleValue + 1) <= kMaxHtmlStyleValue) {
            text = withVariables(value);
        }
        if (checked == HtmlPageCheckedProperty::BackgroundImage) {
            // A picture, or none: a gradient is drawn by the view (see noteGradient), and
            // litehtml would take what its parentheses hold for a picture's address.
            if (text && g_ascii_strncasecmp(text->c_str(), "url(", 4) == 0) {
                return keep(std::move(*text));
            }
            return "none";
        }
        const auto paint = text ? parseHtmlStyleColor(*text) : std::nullopt;
        if (paint && !paint->current) {
            return keep(htmlStyleColorText(paint->color));
        }
        switch (checked) {
        case HtmlPageCheckedProperty::Color: {
            // currentColor, or unset: the parent's colour.
            const auto parent = this->parent();
            return parent ? parent->get_style_property("color", true, nullptr) : nullptr;
        }
        case HtmlPageCheckedProperty::BackgroundColor:
            return paint ? this->get_style_property("color", true, nullptr) : "transparent";
        default: {
            // A border's colour is the text's unless it says otherwise.
            const char* color = this->get_style_property("color", true, nullptr);
            return color != nullptr ? color : "#000000";
        }
        }
    }

    /// A custom property, as litehtml substitutes it into a declaration: whole (the variables
    /// it names substituted), or nothing when it names one that cannot be (a cycle, one that is
    /// not declared). litehtml substitutes what it is answered again until no var() is left: a
    /// variable that named itself, directly or through others, looped forever.
    const char* variable(const char* name, const char* def) const {
        // Not kept by the name's address: litehtml asks with a name it has just made, and two
        // names made one after the other at one address took each other's answers.
        const char* own = this->m_style.get_property(name);
        if (own == nullptr || g_ascii_strcasecmp(own, "inherit") == 0) {
            const auto parent = this->parent();
            return parent ? parent->get_style_property(name, true, def) : def;
        }
        if (strnlen(own, kMaxHtmlStyleValue + 1) > kMaxHtmlStyleValue ||
            !namesHtmlStyleFunction(own, "var")) {
            return own;
        }
        auto substituted = withVariables(own);
        if (!substituted) {
            return nullptr;
        }
        // One answer a name, made again at each question (the cascade may have changed it).
        auto known = std::find_if(m_variables.begin(), m_variables.end(),
                                  [name](const auto& entry) { return entry.first == name; });
        if (known == m_variables.end()) {
            known = m_variables.emplace(m_variables.end(), name, std::string());
        }
        known->second = std::move(*substituted);
        return known->second.c_str();
    }

    /// Keeps `text` for as long as the element lives and returns it (litehtml holds on to what
    /// it reads, and children to what their parent answered).
    const char* keep(std::string text) const {
        m_kept.push_back(std::make_unique<const std::string>(std::move(text)));
        return m_kept.back()->c_str();
    }

    /// Tells the container the gradient the element's background shows, if any.
    void noteGradient() {
        std::optional<HtmlStyleGradient> gradient;
        const char* written = Base::get_style_property(kHtmlStyleGradientProperty, false, nullptr);
        if (written != nullptr && strnlen(written, kMaxHtmlStyleValue + 1) <= kMaxHtmlStyleValue &&
            g_ascii_strcasecmp(written, "none") != 0) {
            auto text = withVariables(written);
            const auto root = this->get_document()->root();
            const double rem = root ? root->get_font_size() : 16;
            if (text) {
                gradient = findHtmlStyleGradient(*text, this->get_font_size(), rem);
            }
        }
        if (!gradient && !m_hasGradient) {
            return;
        }
        m_hasGradient = gradient.has_value();
        HtmlStyleColor current{0, 0, 0, 255};
        if (const char* color = this->get_style_property("color", true, nullptr)) {
            if (const auto paint = parseHtmlStyleColor(color); paint && !paint->current) {
                current = paint->color;
            }
        }
        m_page.noteBackgroundGradient(&this->m_bg, std::move(gradient), current);
    }

    /// Makes the run of white space joined by appendChild its last child's text.
    void endSpaceRun() {
        if (m_spaceRun.empty()) {
            return;
        }
        auto joined = std::make_shared<litehtml::el_space>(m_spaceRun.c_str(), this->get_document());
        joined->parent(this->shared_from_this());
        this->m_children.back() = std::move(joined);
        m_spaceRun.clear();
    }

    /// Cuts each run of white space among the children as litehtml draws white space kept as
    /// written: a line feed alone (a line break) and, under pre and pre-wrap, a tab alone
    /// (litehtml widens it), the rest of a run kept together (under pre-line it collapses).
    /// Every new piece is spent from the document's text runs.
    void cutKeptWhiteSpace(bool collapseSpaces) {
        litehtml::elements_vector children;
        children.reserve(this->m_children.size());
        litehtml::tstring text;
        const auto self = this->shared_from_this();
        for (auto& child : this->m_children) {
            text.clear();
            if (child->is_space()) {
                child->get_text(text);
            }
            if (text.size() <= 1) {
                children.push_back(std::move(child));
                continue;
            }
            std::vector<std::string_view> pieces;
            forEachHtmlKeptSpace(text, collapseSpaces,
                                 [&pieces](std::string_view piece) { pieces.push_back(piece); });
            if (pieces.size() == 1) {
                children.push_back(std::move(child));
                continue;
            }
            m_work.spendTextRuns(pieces.size() - 1);
            for (const std::string_view piece : pieces) {
                const std::string pieceText(piece);
                auto space = std::make_shared<litehtml::el_space>(pieceText.c_str(),
                                                                  this->get_document());
                space->parent(self);
                space->parse_styles(false);
                children.push_back(std::move(space));
            }
        }
        this->m_children = std::move(children);
    }

    /// A property's answer (inherited or checked), by the name and fallback it was asked with
    /// (litehtml asks with its own constant strings, the same ones each time).
    struct KnownProperty {
        const litehtml::tchar_t* name;
        const litehtml::tchar_t* fallback;
        const litehtml::tchar_t* value;
    };

    HtmlPageWork& m_work;
    HtmlPageContainer& m_page;
    std::map<int, Children> m_levels;
    bool m_levelsKnown = false;
    mutable std::vector<KnownProperty> m_known;
    /// The values checkedValue made, never freed before the element.
    mutable std::vector<std::unique_ptr<const std::string>> m_kept;
    /// The custom properties variable() answered, by name.
    mutable std::vector<std::pair<std::string, std::string>> m_variables;
    bool m_hasGradient = false;
    /// The white space of the last children joined so far (see appendChild).
    litehtml::tstring m_spaceRun;
    bool m_styled = false;
};

/// Every element below `root` with its depth, depth first (without recursion).
template <class Visit>
void htmlPageForEachWithAncestors(const litehtml::element::ptr& root, Visit visit) {
    struct Pending {
        litehtml::element::ptr element;
        std::size_t tables;
        std::size_t floats;
    };
    std::vector<Pending> pending{{root, 0, 0}};
    while (!pending.empty()) {
        Pending item = std::move(pending.back());
        pending.pop_back();
        const auto display = item.element->get_display();
        const std::size_t tables =
            item.tables + (display == litehtml::display_table ||
                                   display == litehtml::display_inline_table
                               ? 1
                               : 0);
        const std::size_t floats =
            item.floats + (item.element->get_float() != litehtml::float_none ? 1 : 0);
        visit(item.element, tables, floats);
        for (std::size_t i = item.element->get_children_count(); i > 0; --i) {
            if (auto child = item.element->get_child(static_cast<int>(i - 1))) {
                pending.push_back({std::move(child), tables, floats});
            }
        }
    }
}

/// Strips the quotes and white space around a URL written in a style sheet ("x.css" or 'x.css').
std::string htmlPageUnquoted(std::string_view url) {
    while (!url.empty() && std::isspace(static_cast<unsigned char>(url.front()))) {
        url.remove_prefix(1);
    }
    while (!url.empty() && std::isspace(static_cast<unsigned char>(url.back()))) {
        url.remove_suffix(1);
    }
    if (url.size() >= 2 && (url.front() == '"' || url.front() == '\'') &&
        url.back() == url.front()) {
        url = url.substr(1, url.size() - 2);
    }
    return std::string(url);
}

/// Adds a rectangle with elliptical corners (each corner its own radii, shrunk in proportion
/// when two of them would overlap along a side) to the canvas's path.
void htmlPageAddRoundedRect(gfx::Canvas& canvas, const gfx::Rect& box,
                            const litehtml::border_radiuses& radius, double inset) {
    const gfx::Rect r = box.insetBy(inset, inset);
    if (r.size.width <= 0 || r.size.height <= 0) {
        return;
    }
    double tlx = std::max(0.0, radius.top_left_x - inset);
    double tly = std::max(0.0, radius.top_left_y - inset);
    double trx = std::max(0.0, radius.top_right_x - inset);
    double try_ = std::max(0.0, radius.top_right_y - inset);
    double brx = std::max(0.0, radius.bottom_right_x - inset);
    double bry = std::max(0.0, radius.bottom_right_y - inset);
    double blx = std::max(0.0, radius.bottom_left_x - inset);
    double bly = std::max(0.0, radius.bottom_left_y - inset);
    double factor = 1;
    auto fit = [&factor](double sum, double side) {
        if (sum > side && sum > 0) {
            factor = std::min(factor, side / sum);
        }
    };
    fit(tlx + trx, r.size.width);
    fit(blx + brx, r.size.width);
    fit(tly + bly, r.size.height);
    fit(try_ + bry, r.size.height);
    for (double* v : {&tlx, &tly, &trx, &try_, &brx, &bry, &blx, &bly}) {
        *v *= factor;
    }
    // A quarter ellipse as one cubic curve.
    constexpr double kKappa = 0.5522847498;
    const double x0 = r.minX();
    const double y0 = r.minY();
    const double x1 = r.maxX();
    const double y1 = r.maxY();
    canvas.moveTo({x0 + tlx, y0});
    canvas.lineTo({x1 - trx, y0});
    canvas.curveTo({x1 - trx + trx * kKappa, y0}, {x1, y0 + try_ - try_ * kKappa}, {x1, y0 + try_});
    canvas.lineTo({x1, y1 - bry});
    canvas.curveTo({x1, y1 - bry + bry * kKappa}, {x1 - brx + brx * kKappa, y1}, {x1 - brx, y1});
    canvas.lineTo({x0 + blx, y1});
    canvas.curveTo({x0 + blx - blx * kKappa, y1}, {x0, y1 - bly + bly * kKappa}, {x0, y1 - bly});
    canvas.lineTo({x0, y0 + tly});
    canvas.curveTo({x0, y0 + tly - tly * kKappa}, {x0 + tlx - tlx * kKappa, y0}, {x0 + tlx, y0});
    canvas.closePath();
}

/// Whether a background repeats across and down.
std::pair<bool, bool> htmlPageRepeats(litehtml::background_repeat repeat) {
    return {repeat == litehtml::background_repeat_repeat ||
                repeat == litehtml::background_repeat_repeat_x,
            repeat == litehtml::background_repeat_repeat ||
                repeat == litehtml::background_repeat_repeat_y};
}

bool htmlPageHasRadius(const litehtml::border_radiuses& r) {
    return r.top_left_x > 0 || r.top_left_y > 0 || r.top_right_x > 0 || r.top_right_y > 0 ||
           r.bottom_right_x > 0 || r.bottom_right_y > 0 || r.bottom_left_x > 0 ||
           r.bottom_left_y > 0;
}

bool htmlPageBorderShows(const litehtml::border& border) {
    return border.width > 0 && border.style != litehtml::border_style_none &&
           border.style != litehtml::border_style_hidden && border.color.alpha > 0;
}

/// The dash pattern of a border style for a line `width` thick (empty: solid).
std::vector<double> htmlPageDashes(litehtml::border_style style, double width) {
    if (style == litehtml::border_style_dashed) {
        return {3 * width, 3 * width};
    }
    if (style == litehtml::border_style_dotted) {
        // Round caps turn the zero-length dashes into dots a line width apart.
        return {0, 2 * width};
    }
    return {};
}

/// Strokes the canvas's current path dotted: dots `width` across, one every two widths from
/// the start of each subpath, where the dash pattern {0, 2 x width} with round caps puts them
/// (along the path with its curves flattened as Cairo flattens them), each drawn as Cairo draws
/// a zero-length dash (a round cap on either side of a point), all in one stroke. Only the dots
/// that reach into the clip are made: a wide box's border is thousands of dots, and a tile
/// shows a few of them. The path is used up.
/// Clips `canvas` to `tiles`, those whose paint budget a box fits (none: the box fits them all).
void htmlPageClipToTiles(gfx::Canvas& canvas, const std::vector<gfx::Rect>& tiles) {
    if (tiles.empty()) {
        return;
    }
    canvas.beginPath();
    for (const auto& tile : tiles) {
        canvas.addRect(tile);
    }
    canvas.clip();
}

void htmlPageStrokeDots(gfx::Canvas& canvas, double width) {
    cairo_t* cr = canvas.cairo();
    double clipX0 = 0;
    double clipY0 = 0;
    double clipX1 = 0;
    double clipY1 = 0;
    cairo_clip_extents(cr, &clipX0, &clipY0, &clipX1, &clipY1);
    const double reach = width / 2 + 1;
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    canvas.beginPath();
    if (flat == nullptr || flat->status != CAIRO_STATUS_SUCCESS) {
        cairo_path_destroy(flat);
        return;
    }
    const double spacing = 2 * width;
    bool any = false;
    const auto dot = [&](double x, double y) {
        if (x + reach < clipX0 || x - reach > clipX1 || y + reach < clipY0 ||
            y - reach > clipY1) {
            return;
        }
        canvas.moveTo({x, y});
        canvas.lineTo({x, y});
        any = true;
    };
    double startX = 0;
    double startY = 0;
    double atX = 0;
    double atY = 0;
    // How far along the path the next dot is from the current point.
    double next = 0;
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_t& item = flat->data[i];
        double toX = startX;
        double toY = startY;
        switch (item.header.type) {
        case CAIRO_PATH_MOVE_TO:
            startX = atX = flat->data[i + 1].point.x;
            startY = atY = flat->data[i + 1].point.y;
            next = 0;
            continue;
        case CAIRO_PATH_LINE_TO:
            toX = flat->data[i + 1].point.x;
            toY = flat->data[i + 1].point.y;
            break;
        case CAIRO_PATH_CLOSE_PATH:
            break;
        default:
            // A flattened path has no curves.
            continue;
        }
        const double length = std::hypot(toX - atX, toY - atY);
        if (spacing > 0) {
            for (; next <= length; next += spacing) {
                const double t = length > 0 ? next / length : 0;
                dot(atX + (toX - atX) * t, atY + (toY - atY) * t);
            }
            next -= length;
        }
        atX = toX;
        atY = toY;
        if (item.header.type == CAIRO_PATH_CLOSE_PATH) {
            // A closed subpath ends where it started; the pattern starts again with the next.
            next = 0;
        }
    }
    cairo_path_destroy(flat);
    if (!any) {
        canvas.beginPath();
        return;
    }
    canvas.setLineWidth(width);
    canvas.setLineCap(gfx::LineCap::Round);
    canvas.setLineDash(0, {});
    canvas.strokePath();
}

/// The device pixels a picture drawn at `width` x `height` points covers at `scale`.
gfx::PixelSize htmlPageDrawnPixels(double width, double height, double scale) {
    const auto side = [scale](double points) {
        // A hair under a whole pixel is that pixel (343 points at 2 are 686 pixels, not 687).
        const double pixels = std::ceil(points * scale - 1e-6);
        return static_cast<int>(std::clamp(std::isfinite(pixels) ? pixels : 1.0, 1.0,
                                           static_cast<double>(gfx::kMaxPixelSide)));
    };
    return {side(width), side(height)};
}

/// Device pixels a point of what `canvas` draws now.
double htmlPageDeviceScale(gfx::Canvas& canvas) {
    cairo_matrix_t matrix;
    cairo_get_matrix(canvas.cairo(), &matrix);
    const double scale = std::sqrt(std::fabs(matrix.xx * matrix.yy - matrix.xy * matrix.yx));
    return std::isfinite(scale) && scale > 0 ? std::clamp(scale, 0.25, 4.0) : 1.0;
}

} // namespace

void HtmlPageWork::spendSelector() {
    if (++selectorCalls > selectorLimit) {
        throw HtmlPageWorkSpent{HtmlLoadResult::TooComplex, "matching its style rules"};
    }
    if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed)) {
        throw HtmlPageWorkSpent{HtmlLoadResult::Cancelled, "it was replaced"};
    }
}

void HtmlPageWork::spendTextRuns(std::size_t runs) {
    textRuns += runs;
    if (textRuns > textRunLimit) {
        throw HtmlPageWorkSpent{HtmlLoadResult::TooLarge, "the white space it keeps as written"};
    }
}

void HtmlPageWork::spendLayout() {
    if (++layoutCalls > layoutLimit) {
        throw HtmlPageWorkSpent{HtmlLoadResult::TooComplex, "laying it out"};
    }
    if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed)) {
        throw HtmlPageWorkSpent{HtmlLoadResult::Cancelled, "it was replaced"};
    }
}

struct HtmlPageContainer::FontEntry {
    typeset::Font font;
    unsigned decoration = 0;
    double ascent = 0;
    double descent = 0;
    std::unordered_map<std::string, typeset::Line> lines;
};

HtmlPageContainer::HtmlPageContainer() : m_glyphMasks(std::make_shared<typeset::GlyphMaskCache>()) {
    m_context.load_master_stylesheet(kHtmlViewMasterCss);
}

void HtmlPageContainer::useGlyphMasks(std::shared_ptr<typeset::GlyphMaskCache> masks) {
    if (masks) {
        m_glyphMasks = std::move(masks);
    }
}

HtmlPageContainer::~HtmlPageContainer() {
    // The document calls back into the container while it is torn down (delete_font).
    m_document.reset();
}

HtmlLoadResult HtmlPageContainer::refuseDocument(HtmlLoadResult result, const std::string& why) {
    m_document.reset();
    if (result != HtmlLoadResult::Cancelled) {
        base::Log::warning(kHtmlViewLog, why + "; showing an empty page");
    }
    return result;
}

HtmlLoadResult HtmlPageContainer::build(Request request, const std::atomic<bool>* cancelled) {
    using LoadResult = HtmlLoadResult;
    m_resolver = std::move(request.resolver);
    m_documentURL = request.documentURL;
    m_baseURL = request.documentURL;
    m_width = std::max(0.0, request.width);
    m_viewportHeight = std::max(0.0, request.viewportHeight);
    // No screen is denser than 4 pixels a point; a nonsense scale draws at 1.
    m_scale = std::isfinite(request.scale) ? std::clamp(request.scale, 1.0, 4.0) : 1.0;
    m_work = HtmlPageWork{};
    m_work.selectorLimit = HtmlCaps::kMaxSelectorWork;
    m_work.layoutLimit = HtmlCaps::kMaxLayoutWork;
    m_work.textRunLimit = HtmlCaps::kMaxTextRuns;
    m_work.cancelled = cancelled;
    const std::string& html = request.html;
    if (html.size() > HtmlCaps::kMaxDocumentBytes) {
        return refuseDocument(LoadResult::TooLarge, "document of " + std::to_string(html.size()) +
                                                        " bytes is over the cap");
    }
    if (html.empty()) {
        return LoadResult::Empty;
    }

    // The caps hold on the tree the parser builds, before anything is styled or laid out.
    HtmlParseLimits limits;
    limits.maxParseBytes = HtmlCaps::kMaxParseBytes;
    // Processor time, scaled as the helper's budgets are: sanitized builds parse a document at
    // the caps in about half of the 0.2 s, and refused it whenever the machine was busy.
    limits.maxParseSeconds = HtmlCaps::kMaxParseSeconds * kHtmlBudgetScale;
    limits.maxParseErrors = HtmlCaps::kMaxParseErrors;
    limits.maxRunCharacters = HtmlCaps::kMaxRunCharacters;
    if (request.prefetch) {
        limits.maxStyleSheetLinks = HtmlCaps::kMaxStyleSheets;
        limits.maxPictureLinks = HtmlCaps::kMaxImages;
    }
    const HtmlTreeCount count = countHtmlTree(html, limits);
    switch (count.outcome) {
    case HtmlTreeCount::Outcome::OverParseWork:
        return refuseDocument(LoadResult::TooComplex,
                              "parsing the document takes more than the view allows");
    case HtmlTreeCount::Outcome::OverParseErrors:
        return refuseDocument(LoadResult::TooComplex,
                              "document has more than " +
                                  std::to_string(HtmlCaps::kMaxParseErrors) + " markup errors");
    case HtmlTreeCount::Outcome::Counted:
        break;
    }
    if (count.depth > HtmlCaps::kMaxNestingDepth) {
        return refuseDocument(LoadResult::TooDeep,
                              "document nests " + std::to_string(count.depth) + " elements deep");
    }
    if (count.elements > HtmlCaps::kMaxElements) {
        return refuseDocument(LoadResult::TooLarge,
                              "document makes " + std::to_string(count.elements) + " elements");
    }
    if (count.words > HtmlCaps::kMaxWords) {
        return refuseDocument(LoadResult::TooLarge,
                              "document holds " + std::to_string(count.words) + " words");
    }
    if (count.textRuns > HtmlCaps::kMaxTextRuns) {
        return refuseDocument(LoadResult::TooLarge,
                              "document holds " + std::to_string(count.textRuns) +
                                  " words and white-space characters");
    }

    // The pieces of white space kept as written are spent as the styled tree is cut.
    m_work.textRuns = count.textRuns - count.keptSpaceCuts;
    if (request.prefetch) {
        prefetch(count, request.prefetch);
    }

    try {
        // The elements of the document before note their gradients as they are styled.
        m_gradients.clear();
        m_backgroundBeingDrawn = nullptr;
        // litehtml reads a C string: a NUL inside the text ends it there (as it ended the count).
        m_document = litehtml::document::createFromUTF8(html.c_str(), this, &m_context);
        if (!m_document) {
            return LoadResult::Empty;
        }
        const auto [tables, floats] = tableAndFloatNesting();
        if (tables > HtmlCaps::kMaxTableNesting) {
            return refuseDocument(LoadResult::TooDeep,
                                  "document nests tables " + std::to_string(tables) + " deep");
        }
        if (floats > HtmlCaps::kMaxFloatNesting) {
            return refuseDocument(LoadResult::TooDeep,
                                  "document nests floats " + std::to_string(floats) + " deep");
        }
        m_document->render(static_cast<int>(std::floor(m_width)));
    } catch (const HtmlPageWorkSpent& spent) {
        return refuseDocument(spent.result, std::string("the document needs more work than the "
                                                        "view allows for ") +
                                                spent.why);
    }
    collectAnchors();
    fitPictures();
    return LoadResult::Loaded;
}

void HtmlPageContainer::prefetch(
    const HtmlTreeCount& count,
    const std::function<void(const std::vector<std::string>& urls)>& prefetch) const {
    // Resolved as litehtml will: against the base element's URL when there is one.
    const std::string base = count.baseHref.empty() ? m_baseURL : resolve(count.baseHref);
    std::vector<std::string> urls;
    const auto add = [&](const std::string& reference) {
        std::string url = resolveReference(base, reference);
        const auto scheme = htmlURLScheme(url);
        if (!scheme || *scheme == "data" || *scheme == "file" ||
            std::find(urls.begin(), urls.end(), url) != urls.end()) {
            return;
        }
        urls.push_back(std::move(url));
    };
    for (const auto& reference : count.styleSheets) {
        add(reference);
    }
    for (const auto& reference : count.pictures) {
        add(reference);
    }
    if (!urls.empty()) {
        prefetch(urls);
    }
}

void HtmlPageContainer::fitPictures() {
    m_fittedPixels = 0;
    if (!m_document || !m_document->root()) {
        return;
    }
    std::set<std::tuple<std::string, int, int>> counted;
    htmlPageForEachWithAncestors(m_document->root(), [&](const litehtml::element::ptr& element,
                                                         std::size_t, std::size_t) {
        const char* tag = element->get_tagName();
        const char* src = element->get_attr("src");
        if (tag == nullptr || std::string_view(tag) != "img" || src == nullptr ||
            (m_work.cancelled != nullptr && m_work.cancelled->load(std::memory_order_relaxed))) {
            return;
        }
        const std::string url = resolve(src);
        const auto size = m_pictures.size(url);
        const litehtml::position placement = element->get_placement();
        if (!size || placement.width <= 0 || placement.height <= 0) {
            return;
        }
        const gfx::PixelSize drawn = htmlPageDrawnPixels(placement.width, placement.height, m_scale);
        m_pictures.noteDrawnSize(url, drawn);
        if (size->width <= drawn.width && size->height <= drawn.height) {
            return;
        }
        const std::uint64_t pixels =
            static_cast<std::uint64_t>(std::min(drawn.width, size->width)) *
            static_cast<std::uint64_t>(std::min(drawn.height, size->height));
        if (pixels <= HtmlCaps::kMaxImagePixels - m_fittedPixels &&
            counted.emplace(url, drawn.width, drawn.height).second) {
            m_fittedPixels += pixels;
        }
    });
}

std::pair<std::size_t, std::size_t> HtmlPageContainer::tableAndFloatNesting() const {
    std::size_t tables = 0;
    std::size_t floats = 0;
    if (m_document && m_document->root()) {
        htmlPageForEachWithAncestors(m_document->root(),
                                     [&](const litehtml::element::ptr&, std::size_t t,
                                         std::size_t f) {
                                         tables = std::max(tables, t);
                                         floats = std::max(floats, f);
                                     });
    }
    return {tables, floats};
}

void HtmlPageContainer::collectAnchors() {
    m_anchors.clear();
    if (!m_document || !m_document->root()) {
        return;
    }
    htmlPageForEachWithAncestors(
        m_document->root(),
        [this](const litehtml::element::ptr& element, std::size_t, std::size_t) {
            const char* id = element->get_attr("id");
            const char* tag = element->get_tagName();
            if ((id == nullptr || *id == '\0') && tag != nullptr &&
                std::string_view(tag) == "a") {
                id = element->get_attr("name");
            }
            if (id != nullptr && *id != '\0') {
                // The first element of a name wins, as in a browser. An inline element has no
                // box of its own: its first child's tells where it is.
                auto placed = element;
                while (placed->get_display() == litehtml::display_inline &&
                       placed->get_children_count() > 0) {
                    placed = placed->get_child(0);
                }
                m_anchors.emplace(id, placed->get_placement().y);
            }
        });
}

std::string HtmlPageContainer::resolveAgainst(const char* base, const char* reference) const {
    if (base != nullptr && *base != '\0') {
        return resolveHtmlReference(resolve(base), reference != nullptr ? reference : "");
    }
    return resolve(reference != nullptr ? reference : "");
}

std::string HtmlPageContainer::resolveReference(std::string_view base,
                                                std::string_view reference) {
    return base.empty() ? std::string(reference) : resolveHtmlReference(base, reference);
}

std::string HtmlPageContainer::resolve(std::string_view reference) const {
    if (m_baseURL.empty()) {
        return std::string(reference);
    }
    return resolveHtmlReference(m_baseURL, reference);
}

std::size_t HtmlPageContainer::textElements() const {
    std::size_t elements = 0;
    if (m_document && m_document->root()) {
        htmlPageForEachDescendant(m_document->root(), [&elements](const litehtml::element::ptr& e) {
            elements += dynamic_cast<const litehtml::el_text*>(e.get()) != nullptr ||
                                dynamic_cast<const litehtml::el_comment*>(e.get()) != nullptr ||
                                dynamic_cast<const litehtml::el_cdata*>(e.get()) != nullptr
                            ? 1
                            : 0;
        });
    }
    return elements;
}

gfx::Size HtmlPageContainer::size() const {
    if (!m_document) {
        return {};
    }
    return gfx::Size(m_document->width(), m_document->height());
}

gfx::Color HtmlPageContainer::background() const {
    const litehtml::element::ptr root = m_document ? m_document->root() : nullptr;
    const litehtml::background* own = root ? root->get_background() : nullptr;
    if (own == nullptr) {
        return gfx::Color::white();
    }
    const gfx::Color color = htmlPageColor(own->m_color);
    const double a = color.alpha;
    return {color.red * a + 1 - a, color.green * a + 1 - a, color.blue * a + 1 - a, 1};
}

void HtmlPageContainer::draw(gfx::Canvas& canvas, const gfx::Rect& clip, gfx::Size tile,
                             std::optional<double> pictureSeconds) {
    if (!m_document) {
        return;
    }
    m_paintScale = htmlPageDeviceScale(canvas);
    m_pictures.startPaint(pictureSeconds);
    m_frameTile = {};
    m_frameColumns = 0;
    std::size_t tiles = 0;
    if (!tile.isEmpty()) {
        m_frameTile = tile;
        m_frameColumns = std::max(1, static_cast<int>(std::lround(clip.size.width / tile.width)));
        const int rows = std::max(1, static_cast<int>(std::lround(clip.size.height / tile.height)));
        tiles = static_cast<std::size_t>(m_frameColumns) * static_cast<std::size_t>(rows);
    }
    for (PaintBudget* budget : {&m_backgrounds, &m_borders}) {
        budget->frameArea = 0;
        budget->tileArea.assign(tiles, 0.0);
    }
    litehtml::position area(static_cast<int>(std::floor(clip.origin.x)),
                            static_cast<int>(std::floor(clip.origin.y)),
                            static_cast<int>(std::ceil(clip.size.width)) + 1,
                            static_cast<int>(std::ceil(clip.size.height)) + 1);
    m_canvas = &canvas;
    m_frameClip = clip;
    m_clipDepth = 0;
    canvas.save();
    canvas.clipToRect(clip);
    m_document->draw(reinterpret_cast<litehtml::uint_ptr>(&canvas), 0, 0, &area);
    while (m_clipDepth > 0) {
        del_clip();
    }
    canvas.restore();
    m_canvas = nullptr;
}

bool HtmlPageContainer::spend(PaintBudget& budget, const gfx::Rect& outer, const gfx::Rect& inner,
                              std::vector<gfx::Rect>& tiles, std::string_view what) {
    tiles.clear();
    const auto over = [&budget, what] {
        if (!budget.logged) {
            budget.logged = true;
            char screens[32];
            std::snprintf(screens, sizeof screens, "%g", budget.screens);
            base::Log::info(kHtmlViewLog, std::string(what) + " cover more than " + screens +
                                              " screens; the rest are left out");
        }
    };
    // The area of `outer` less `inner` within `region`.
    const auto area = [&outer, &inner](const gfx::Rect& region) {
        const gfx::Rect in = inner.intersection(region);
        const gfx::Rect out = outer.intersection(region);
        return out.size.width * out.size.height -
               (in.isEmpty() ? 0.0 : in.size.width * in.size.height);
    };
    const gfx::Rect visible = outer.intersection(m_frameClip);
    if (budget.tileArea.empty()) {
        const double taken = area(m_frameClip);
        const double limit =
            budget.screens * std::max(1.0, m_frameClip.size.width * m_frameClip.size.height);
        if (budget.frameArea + taken > limit) {
            over();
            return false;
        }
        budget.frameArea += taken;
        return true;
    }
    // A block painted in one pass: each tile spends from its own budget, as when drawn alone.
    const double tileWidth = m_frameTile.width;
    const double tileHeight = m_frameTile.height;
    const double limit = budget.screens * std::max(1.0, tileWidth * tileHeight);
    const int rows = static_cast<int>(budget.tileArea.size()) / m_frameColumns;
    const auto index = [](double offset, double side, int count) {
        return std::clamp(static_cast<int>(std::floor(offset / side)), 0, count - 1);
    };
    const int firstColumn = index(visible.minX() - m_frameClip.minX(), tileWidth, m_frameColumns);
    const int lastColumn = index(visible.maxX() - m_frameClip.minX(), tileWidth, m_frameColumns);
    const int firstRow = index(visible.minY() - m_frameClip.minY(), tileHeight, rows);
    const int lastRow = index(visible.maxY() - m_frameClip.minY(), tileHeight, rows);
    bool all = true;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const gfx::Rect tile(m_frameClip.minX() + column * tileWidth,
                                 m_frameClip.minY() + row * tileHeight, tileWidth, tileHeight);
            const double taken = area(tile);
            if (taken <= 0) {
                continue;
            }
            double& spent =
                budget.tileArea[static_cast<std::size_t>(row * m_frameColumns + column)];
            if (spent + taken > limit) {
                over();
                all = false;
                continue;
            }
            spent += taken;
            tiles.push_back(tile);
        }
    }
    if (tiles.empty()) {
        return false;
    }
    if (all) {
        tiles.clear();
    }
    return true;
}

std::string HtmlPageContainer::formSubmission(const litehtml::element::ptr& form) const {
    std::string query;
    htmlPageForEachDescendant(form, [&query](const litehtml::element::ptr& field) {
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
    std::string action = resolve(form->get_attr("action", ""));
    if (const auto hash = action.find('#'); hash != std::string::npos) {
        action.resize(hash);
    }
    if (!query.empty()) {
        action += (action.find('?') == std::string::npos ? "?" : "&") + query;
    }
    return action;
}

namespace {

/// The boxes of one link with those that touch on one line merged into one (a wrapped link
/// keeps a box a line; what it holds lies within them), top to bottom.
std::vector<gfx::Rect> htmlPageLineTapRects(std::vector<gfx::Rect> rects) {
    std::sort(rects.begin(), rects.end(), [](const gfx::Rect& a, const gfx::Rect& b) {
        return a.origin.y != b.origin.y ? a.origin.y < b.origin.y : a.origin.x < b.origin.x;
    });
    std::vector<gfx::Rect> merged;
    for (const gfx::Rect& rect : rects) {
        if (!merged.empty()) {
            gfx::Rect& last = merged.back();
            const double overlap =
                std::min(last.maxY(), rect.maxY()) - std::max(last.origin.y, rect.origin.y);
            const bool sameLine = overlap >= std::min(last.size.height, rect.size.height) / 2;
            const bool touching =
                rect.origin.x <= last.maxX() + 1 && rect.maxX() >= last.origin.x - 1;
            if (sameLine && touching) {
                last = last.unionWith(rect);
                continue;
            }
        }
        merged.push_back(rect);
    }
    return merged;
}

/// The boxes of every link, by their top, to find those a merged box would cover.
class HtmlPageTapBoxes {
public:
    struct Box {
        gfx::Rect rect;
        std::size_t owner;
    };

    void add(const gfx::Rect& rect, std::size_t owner) {
        m_boxes.push_back({rect, owner});
        m_tallest = std::max(m_tallest, rect.size.height);
    }
    void sort() {
        std::sort(m_boxes.begin(), m_boxes.end(),
                  [](const Box& a, const Box& b) { return a.rect.origin.y < b.rect.origin.y; });
    }
    /// Whether `rect` overlaps a box of a link other than `owner` (more than an edge); false
    /// too once `work` tests are spent (the caller then merges as it may).
    bool coversOther(const gfx::Rect& rect, std::size_t owner, std::size_t& work) const {
        constexpr double kEdge = 1e-6;
        auto box = std::lower_bound(m_boxes.begin(), m_boxes.end(), rect.origin.y - m_tallest,
                                    [](const Box& a, double y) { return a.rect.origin.y < y; });
        for (; box != m_boxes.end() && box->rect.origin.y < rect.maxY() - kEdge; ++box) {
            if (work == 0) {
                return false;
            }
            --work;
            if (box->owner != owner && box->rect.minX() < rect.maxX() - kEdge &&
                rect.minX() < box->rect.maxX() - kEdge && box->rect.minY() < rect.maxY() - kEdge &&
                rect.minY() < box->rect.maxY() - kEdge) {
                return true;
            }
        }
        return false;
    }

private:
    std::vector<Box> m_boxes;
    double m_tallest = 0;
};

/// At most `maxRects` boxes for a link's line boxes `rects` (top to bottom): neighbours are
/// merged into one box as long as it covers no other link's box (a long link's lines merged
/// across its first line covered the short links beside it, and took their taps); only when
/// that leaves too many are runs merged whatever they cover (a link over many lines then
/// answers a little beyond its text).
std::vector<gfx::Rect> htmlPageMergedTapRects(const std::vector<gfx::Rect>& rects,
                                              std::size_t maxRects, std::size_t owner,
                                              const HtmlPageTapBoxes& boxes, std::size_t& work) {
    if (rects.size() <= maxRects || maxRects == 0) {
        return rects;
    }
    std::vector<gfx::Rect> merged;
    for (const gfx::Rect& rect : rects) {
        if (!merged.empty()) {
            const gfx::Rect both = merged.back().unionWith(rect);
            if (!boxes.coversOther(both, owner, work)) {
                merged.back() = both;
                continue;
            }
        }
        merged.push_back(rect);
    }
    if (merged.size() <= maxRects) {
        return merged;
    }
    const std::size_t run = (merged.size() + maxRects - 1) / maxRects;
    std::vector<gfx::Rect> runs;
    for (std::size_t i = 0; i < merged.size(); i += run) {
        gfx::Rect box = merged[i];
        for (std::size_t j = i + 1; j < std::min(merged.size(), i + run); ++j) {
            box = box.unionWith(merged[j]);
        }
        runs.push_back(box);
    }
    return runs;
}

} // namespace

std::vector<HtmlPageContainer::TapTarget>
HtmlPageContainer::tapTargets(std::size_t maxLinks, std::size_t maxRects) const {
    std::vector<TapTarget> targets;
    if (!m_document || !m_document->root()) {
        return targets;
    }
    /// A link or submit button met in the walk: its entry in `targets` once it has a box.
    struct Target {
        TapOutcome outcome;
        std::optional<std::size_t> index;
    };
    struct Pending {
        litehtml::element::ptr element;
        /// The nearest link (or the nearest submit button in a form) around it.
        std::shared_ptr<Target> target;
        /// Inside an <a> element: its link, or none (an anchor without href ends the search).
        bool insideAnchor;
    };
    std::vector<Pending> pending{{m_document->root(), nullptr, false}};
    // Bounded by links, not boxes (a link has as many as it takes: one a line, and those of
    // what it holds): bounded by boxes, a page of many small links left every later link dead.
    const auto add = [&](const gfx::Rect& rect, Target& target) {
        if (rect.size.width <= 0 || rect.size.height <= 0) {
            return;
        }
        if (!target.index) {
            if (targets.size() >= maxLinks) {
                return;
            }
            target.index = targets.size();
            targets.push_back({{}, target.outcome});
        }
        targets[*target.index].rects.push_back(rect);
    };
    while (!pending.empty()) {
        Pending item = std::move(pending.back());
        pending.pop_back();
        const auto& element = item.element;
        const std::string_view tag = element->get_tagName() ? element->get_tagName() : "";
        if (tag == "a") {
            // The nearest anchor decides; litehtml follows its href alone.
            item.insideAnchor = true;
            const char* href = element->get_attr("href");
            item.target = href != nullptr && *href != '\0'
                              ? std::make_shared<Target>(
                                    Target{TapOutcome{TapOutcome::Kind::Link, resolve(href)}, {}})
                              : nullptr;
        } else if (!item.insideAnchor &&
                   (tag == "button" ||
                    (tag == "input" && (std::string_view(element->get_attr("type", "")) ==
                                            "submit" ||
                                        std::string_view(element->get_attr("type", "")) ==
                                            "image")))) {
            for (auto parent = element->parent(); parent; parent = parent->parent()) {
                if (parent->get_tagName() && std::string_view(parent->get_tagName()) == "form") {
                    item.target = std::make_shared<Target>(
                        Target{TapOutcome{TapOutcome::Kind::Form, formSubmission(parent)}, {}});
                    break;
                }
            }
        }
        if (item.target && element->is_visible() && !tag.empty()) {
            if (element->get_display() == litehtml::display_inline) {
                // Its boxes on each line, relative to its parent's content box.
                litehtml::position::vector boxes;
                element->get_inline_boxes(boxes);
                const auto parent = element->parent();
                const litehtml::position origin =
                    parent ? parent->get_placement() : litehtml::position();
                for (const auto& box : boxes) {
                    add(gfx::Rect(origin.x + box.x, origin.y + box.y, box.width, box.height),
                        *item.target);
                }
            } else {
                const litehtml::position p = element->get_placement();
                add(gfx::Rect(p.x - element->padding_left() - element->border_left(),
                              p.y - element->padding_top() - element->border_top(),
                              p.width + element->padding_left() + element->padding_right() +
                                  element->border_left() + element->border_right(),
                              p.height + element->padding_top() + element->padding_bottom() +
                                  element->border_top() + element->border_bottom()),
                    *item.target);
            }
        }
        for (std::size_t i = element->get_children_count(); i > 0; --i) {
            if (auto child = element->get_child(static_cast<int>(i - 1))) {
                pending.push_back({std::move(child), item.target, item.insideAnchor});
            }
        }
    }
    HtmlPageTapBoxes boxes;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        targets[i].rects = htmlPageLineTapRects(std::move(targets[i].rects));
        for (const gfx::Rect& rect : targets[i].rects) {
            boxes.add(rect, i);
        }
    }
    boxes.sort();
    // Tests of merged boxes against the others: a few per line of every long link of an
    // ordinary page; a page laid out to make them many merges the rest without looking.
    std::size_t work = kHtmlTapMergeWork;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        targets[i].rects = htmlPageMergedTapRects(targets[i].rects, maxRects, i, boxes, work);
    }
    return targets;
}

void HtmlPageContainer::refuse(const std::string& url, std::string_view why) {
    base::Log::info(kHtmlViewLog, "not reading " + url.substr(0, 200) + ": " + std::string(why));
    m_refused.push_back(url);
}

std::optional<base::Bytes> HtmlPageContainer::read(const std::string& url, std::size_t cap) {
    const std::string scheme = htmlURLScheme(url).value_or(std::string());
    if (scheme.empty()) {
        refuse(url, "not an absolute URL");
        return std::nullopt;
    }
    if (scheme == "data") {
        if (url.size() > HtmlCaps::kMaxDataURLBytes) {
            refuse(url, "data URL over the cap");
            return std::nullopt;
        }
        auto bytes = htmlPageDataURL(url);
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
    auto bytes = m_resolver(url, m_documentURL, cap);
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

std::optional<gfx::PixelSize>
HtmlPageContainer::pictureSize(const litehtml::tchar_t* src,
                               const litehtml::tchar_t* baseurl) const {
    if (src == nullptr || *src == '\0') {
        return std::nullopt;
    }
    return m_pictures.size(resolveAgainst(baseurl, src));
}

gfx::Image HtmlPageContainer::pictureAt(const litehtml::tchar_t* src,
                                        const litehtml::tchar_t* baseurl, double width,
                                        double height) {
    if (src == nullptr || *src == '\0' || !(width > 0) || !(height > 0)) {
        return {};
    }
    return m_pictures.drawn(resolveAgainst(baseurl, src),
                            htmlPageDrawnPixels(width, height, m_paintScale));
}

// --- litehtml::document_container ------------------------------------------------------------

litehtml::uint_ptr HtmlPageContainer::create_font(const litehtml::tchar_t* faceName, int size,
                                                  int weight, litehtml::font_style italic,
                                                  unsigned int decoration,
                                                  litehtml::font_metrics* fm) {
    auto entry = std::make_unique<FontEntry>();
    const double points = std::clamp(size, 1, 400);
    entry->font = typeset::FontRegistry::shared().font(
        htmlPageFaceName(faceName ? faceName : "", weight, italic == litehtml::fontStyleItalic),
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
        fm->draw_spaces = decoration != litehtml::font_decoration_none;
    }
    m_fonts.push_back(std::move(entry));
    return reinterpret_cast<litehtml::uint_ptr>(m_fonts.back().get());
}

void HtmlPageContainer::delete_font(litehtml::uint_ptr hFont) {
    std::erase_if(m_fonts, [hFont](const auto& entry) {
        return reinterpret_cast<litehtml::uint_ptr>(entry.get()) == hFont;
    });
}

const typeset::Line& HtmlPageContainer::lineFor(FontEntry& font, const char* text) {
    auto found = font.lines.find(text);
    if (found == font.lines.end()) {
        typeset::TextAttributes attributes;
        attributes.font = font.font;
        found = font.lines.emplace(text, typeset::Line(typeset::AttributedString(text, attributes)))
                    .first;
    }
    return found->second;
}

int HtmlPageContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
    auto* font = reinterpret_cast<FontEntry*>(hFont);
    if (font == nullptr || text == nullptr) {
        return 0;
    }
    return static_cast<int>(std::ceil(lineFor(*font, text).width()));
}

void HtmlPageContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text,
                                  litehtml::uint_ptr hFont, litehtml::web_color color,
                                  const litehtml::position& pos) {
    auto* canvas = reinterpret_cast<gfx::Canvas*>(hdc);
    auto* font = reinterpret_cast<FontEntry*>(hFont);
    if (canvas == nullptr || font == nullptr || text == nullptr) {
        return;
    }
    // Only what the frame shows is drawn: a run off screen costs nothing, and of a long run only
    // the glyphs over the visible part are filled.
    const double margin = font->font.size() * 2 + 4;
    if (pos.y > m_frameClip.maxY() + margin ||
        pos.y + font->ascent + font->descent < m_frameClip.minY() - margin ||
        pos.x > m_frameClip.maxX() + margin) {
        return;
    }
    const auto& line = lineFor(*font, text);
    if (pos.x + line.width() < m_frameClip.minX() - margin) {
        return;
    }
    const double baseline = pos.y + font->ascent;
    cairo_t* cr = canvas->cairo();
    typeset::CairoText::setSourceColor(cr, htmlPageColor(color));
    std::vector<typeset::CairoText::PlacedGlyph> placed;
    for (const auto& run : line.runs()) {
        placed.clear();
        for (const auto& glyph : run.glyphs()) {
            const double x = pos.x + glyph.position.x;
            if (glyph.visible && x > m_frameClip.minX() - margin &&
                x < m_frameClip.maxX() + margin) {
                placed.push_back({glyph.glyph, x, baseline - glyph.position.y});
            }
        }
        m_glyphMasks->fillGlyphs(cr, run.font(), placed.data(), placed.size());
    }
    const double thickness = std::max(1.0, std::round(font->font.size() / 14));
    const double width = line.width();
    auto stripe = [&](double y) {
        cairo_rectangle(cr, pos.x, y, width, thickness);
        cairo_fill(cr);
    };
    if (font->decoration & litehtml::font_decoration_underline) {
        stripe(baseline + std::max(1.0, font->descent / 3));
    }
    if (font->decoration & litehtml::font_decoration_linethrough) {
        stripe(baseline - font->ascent / 3);
    }
    if (font->decoration & litehtml::font_decoration_overline) {
        stripe(pos.y);
    }
}

int HtmlPageContainer::pt_to_px(int pt) const {
    return static_cast<int>(std::lround(pt * 4.0 / 3.0));
}

int HtmlPageContainer::get_default_font_size() const {
    return 16;
}

const litehtml::tchar_t* HtmlPageContainer::get_default_font_name() const {
    return "sans-serif";
}

void HtmlPageContainer::draw_list_marker(litehtml::uint_ptr hdc,
                                         const litehtml::list_marker& marker) {
    auto* canvas = reinterpret_cast<gfx::Canvas*>(hdc);
    if (canvas == nullptr) {
        return;
    }
    // A picture left out gives way to the marker its type names, as in a browser.
    if (pictureSize(marker.image.c_str(), marker.baseurl)) {
        if (const gfx::Image image = pictureAt(marker.image.c_str(), marker.baseurl,
                                               marker.pos.width, marker.pos.height);
            !image.isNull()) {
            canvas->drawImage(image, htmlPageRect(marker.pos));
            return;
        }
    }
    const gfx::Rect box = htmlPageRect(marker.pos);
    canvas->setFillColor(htmlPageColor(marker.color));
    canvas->setStrokeColor(htmlPageColor(marker.color));
    switch (marker.marker_type) {
    case litehtml::list_style_type_none:
        return;
    case litehtml::list_style_type_circle:
        canvas->setLineWidth(1);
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
    const std::string number = std::to_string(marker.index) + ".";
    const auto& line = lineFor(*font, number.c_str());
    litehtml::position at = marker.pos;
    at.x = static_cast<int>(std::lround(box.maxX() - line.width()));
    at.y = static_cast<int>(std::lround(box.maxY() - font->ascent));
    draw_text(hdc, number.c_str(), marker.font, marker.color, at);
}

void HtmlPageContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                   bool redraw_on_ready) {
    static_cast<void>(redraw_on_ready);
    if (src == nullptr || *src == '\0') {
        return;
    }
    const std::string url = resolveAgainst(baseurl, src);
    if (m_pictureURLs.contains(url)) {
        return;
    }
    if (m_pictureURLs.size() >= HtmlCaps::kMaxImages) {
        if (!m_pictureCountLogged) {
            m_pictureCountLogged = true;
            base::Log::warning(kHtmlViewLog, "the page names more than " +
                                                 std::to_string(HtmlCaps::kMaxImages) +
                                                 " pictures: leaving out " + url.substr(0, 200) +
                                                 " and those after it");
        }
        m_refused.push_back(url);
        return;
    }
    // Tried once, whatever comes of it, however many times the page names it.
    m_pictureURLs.insert(url);
    auto bytes = read(url, HtmlCaps::kMaxResourceBytes);
    if (!bytes) {
        return;
    }
    // Only its header is read now: layout needs its size, and a paint decodes it at the size
    // it is drawn.
    if (std::string why; !m_pictures.add(url, std::move(*bytes), why)) {
        base::Log::warning(kHtmlViewLog, "leaving out the picture " + url.substr(0, 200) + ": " +
                                             why);
        m_refused.push_back(url);
    }
}

void HtmlPageContainer::get_image_size(const litehtml::tchar_t* src,
                                       const litehtml::tchar_t* baseurl, litehtml::size& sz) {
    if (const auto size = pictureSize(src, baseurl)) {
        sz.width = size->width;
        sz.height = size->height;
    } else {
        sz.width = 0;
        sz.height = 0;
    }
}

void HtmlPageContainer::draw_background(litehtml::uint_ptr hdc,
                                        const litehtml::background_paint& bg) {
    auto* canvas = reinterpret_cast<gfx::Canvas*>(hdc);
    if (canvas == nullptr) {
        return;
    }
    const gfx::Rect clipBox = htmlPageRect(bg.clip_box);
    const gfx::Rect visible = clipBox.intersection(m_frameClip);
    if (visible.isEmpty()) {
        return;
    }
    const bool paintsImage = pictureSize(bg.image.c_str(), bg.baseurl.c_str()) &&
                             bg.image_size.width > 0 && bg.image_size.height > 0;
    const auto gradient = m_backgroundBeingDrawn != nullptr
                              ? m_gradients.find(m_backgroundBeingDrawn)
                              : m_gradients.end();
    const bool paintsGradient = gradient != m_gradients.end();
    if (bg.color.alpha == 0 && !paintsImage && !paintsGradient) {
        return;
    }
    // However many boxes overlap, one frame paints at most a few screens of background.
    std::vector<gfx::Rect> tiles;
    if (!spend(m_backgrounds, clipBox, gfx::Rect(), tiles, "backgrounds")) {
        return;
    }
    canvas->save();
    htmlPageClipToTiles(*canvas, tiles);
    canvas->beginPath();
    if (htmlPageHasRadius(bg.border_radius)) {
        htmlPageAddRoundedRect(*canvas, clipBox, bg.border_radius, 0);
    } else {
        canvas->addRect(clipBox);
    }
    canvas->clip();
    if (bg.color.alpha > 0) {
        canvas->setFillColor(htmlPageColor(bg.color));
        canvas->fillRect(visible);
    }
    if (paintsGradient) {
        drawGradient(*canvas, gradient->second, bg, visible);
    }
    // Decoded at the size of one repetition, once the box is known to be painted.
    const gfx::Image picture =
        paintsImage ? pictureAt(bg.image.c_str(), bg.baseurl.c_str(), bg.image_size.width,
                                bg.image_size.height)
                    : gfx::Image();
    if (!picture.isNull()) {
        const double w = bg.image_size.width;
        const double h = bg.image_size.height;
        const auto [repeatX, repeatY] = htmlPageRepeats(bg.repeat);
        const gfx::Rect tile(bg.position_x, bg.position_y, w, h);
        if (!repeatX && !repeatY) {
            canvas->drawImage(picture, tile);
        } else if (cairo_surface_t* surface = picture.createCairoSurface()) {
            // One fill with a repeating pattern: the work is the visible area, never the
            // number of tiles (a 1-point picture over a long page is millions of them).
            const gfx::Rect band(repeatX ? visible.minX() : tile.minX(),
                                 repeatY ? visible.minY() : tile.minY(),
                                 repeatX ? visible.size.width : w,
                                 repeatY ? visible.size.height : h);
            canvas->drawCustom([&](cairo_t* cr) {
                cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
                cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
                cairo_matrix_t matrix;
                cairo_matrix_init_scale(&matrix, picture.pixelWidth() / w,
                                        picture.pixelHeight() / h);
                cairo_matrix_translate(&matrix, -tile.minX(), -tile.minY());
                cairo_pattern_set_matrix(pattern, &matrix);
                cairo_set_source(cr, pattern);
                cairo_rectangle(cr, band.minX(), band.minY(), band.size.width, band.size.height);
                cairo_fill(cr);
                cairo_pattern_destroy(pattern);
            });
            cairo_surface_destroy(surface);
        }
    }
    canvas->restore();
}

void HtmlPageContainer::noteBackgroundGradient(const litehtml::background* owner,
                                               std::optional<HtmlStyleGradient> gradient,
                                               const HtmlStyleColor& current) {
    if (gradient) {
        m_gradients[owner] = BackgroundGradient{std::move(*gradient), current};
    } else {
        m_gradients.erase(owner);
    }
}

void HtmlPageContainer::drawGradient(gfx::Canvas& canvas, const BackgroundGradient& gradient,
                                     const litehtml::background_paint& bg, const gfx::Rect& area) {
    // The gradient is an image the size of the box's origin box (its padding box unless the
    // page says otherwise), repeated as the background repeats.
    const gfx::Rect origin = htmlPageRect(bg.origin_box);
    const auto line = htmlStyleGradientLine(gradient.gradient, origin.size.width,
                                            origin.size.height, gradient.current);
    if (!line) {
        return;
    }
    const auto [repeatX, repeatY] = htmlPageRepeats(bg.repeat);
    const double width = origin.size.width;
    const double height = origin.size.height;
    // The copies that reach into `area` (only beside the box, in its border: a few).
    const auto span = [](bool repeat, double from, double to, double start, double side) {
        if (!repeat) {
            return std::pair{0, 0};
        }
        const int first = static_cast<int>(std::floor((from - start) / side));
        const int last = static_cast<int>(std::ceil((to - start) / side)) - 1;
        return std::pair{std::max(first, -kHtmlViewGradientCopies),
                         std::min(last, kHtmlViewGradientCopies)};
    };
    const auto [firstColumn, lastColumn] =
        span(repeatX, area.minX(), area.maxX(), origin.minX(), width);
    const auto [firstRow, lastRow] = span(repeatY, area.minY(), area.maxY(), origin.minY(), height);
    canvas.drawCustom([&](cairo_t* cr) {
        cairo_pattern_t* pattern =
            cairo_pattern_create_linear(line->x0, line->y0, line->x1, line->y1);
        for (const auto& stop : line->stops) {
            cairo_pattern_add_color_stop_rgba(pattern, stop.offset, stop.color.red / 255.0,
                                              stop.color.green / 255.0, stop.color.blue / 255.0,
                                              stop.color.alpha / 255.0);
        }
        cairo_pattern_set_extend(pattern,
                                 line->repeating ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int column = firstColumn; column <= lastColumn; ++column) {
                const gfx::Rect copy(origin.minX() + column * width, origin.minY() + row * height,
                                     width, height);
                const gfx::Rect fill = copy.intersection(area);
                if (fill.isEmpty()) {
                    continue;
                }
                cairo_matrix_t matrix;
                cairo_matrix_init_translate(&matrix, -copy.minX(), -copy.minY());
                cairo_pattern_set_matrix(pattern, &matrix);
                cairo_set_source(cr, pattern);
                cairo_rectangle(cr, fill.minX(), fill.minY(), fill.size.width, fill.size.height);
                cairo_fill(cr);
            }
        }
        cairo_pattern_destroy(pattern);
    });
}

void HtmlPageContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                     const litehtml::position& draw_pos, bool root) {
    static_cast<void>(root);
    auto* canvas = reinterpret_cast<gfx::Canvas*>(hdc);
    if (canvas == nullptr) {
        return;
    }
    const gfx::Rect box = htmlPageRect(draw_pos);
    if (!box.intersects(m_frameClip)) {
        return;
    }
    const litehtml::border* sides[] = {&borders.top, &borders.right, &borders.bottom,
                                       &borders.left};
    const auto same = [&](const litehtml::border& a, const litehtml::border& b) {
        return a.width == b.width && a.style == b.style && a.color.red == b.color.red &&
               a.color.green == b.color.green && a.color.blue == b.color.blue &&
               a.color.alpha == b.color.alpha;
    };
    const bool uniform = same(borders.top, borders.right) && same(borders.top, borders.bottom) &&
                         same(borders.top, borders.left);
    // However many boxes overlap, one frame paints at most a few screens of border: the ring
    // between the outer edge and the inner one (the corners' curves left aside).
    const auto shown = [](const litehtml::border& border) {
        return htmlPageBorderShows(border) ? static_cast<double>(border.width) : 0.0;
    };
    const double top = shown(borders.top);
    const double right = shown(borders.right);
    const double bottom = shown(borders.bottom);
    const double left = shown(borders.left);
    if (top + right + bottom + left <= 0) {
        return;
    }
    const gfx::Rect inner(box.minX() + left, box.minY() + top,
                          std::max(0.0, box.size.width - left - right),
                          std::max(0.0, box.size.height - top - bottom));
    std::vector<gfx::Rect> tiles;
    if (!spend(m_borders, box, inner, tiles, "borders")) {
        return;
    }
    canvas->save();
    htmlPageClipToTiles(*canvas, tiles);
    canvas->setLineCap(gfx::LineCap::Butt);
    if (uniform) {
        const litehtml::border& border = borders.top;
        if (htmlPageBorderShows(border)) {
            const double width = border.width;
            canvas->setFillColor(htmlPageColor(border.color));
            canvas->setStrokeColor(htmlPageColor(border.color));
            const auto dashes = htmlPageDashes(border.style, width);
            if (dashes.empty() && border.style != litehtml::border_style_double) {
                // The ring between the outer edge and the inner one.
                canvas->beginPath();
                htmlPageAddRoundedRect(*canvas, box, borders.radius, 0);
                htmlPageAddRoundedRect(*canvas, box, borders.radius, width);
                canvas->fillPath(gfx::FillRule::EvenOdd);
            } else if (dashes.empty()) {
                // Double: two lines of a third of the width each.
                const double third = width / 3;
                canvas->setLineWidth(third);
                for (const double inset : {third / 2, width - third / 2}) {
                    canvas->beginPath();
                    htmlPageAddRoundedRect(*canvas, box, borders.radius, inset);
                    canvas->strokePath();
                }
            } else if (border.style == litehtml::border_style_dotted) {
                canvas->beginPath();
                htmlPageAddRoundedRect(*canvas, box, borders.radius, width / 2);
                htmlPageStrokeDots(*canvas, width);
            } else {
                canvas->setLineWidth(width);
                canvas->setLineDash(0, dashes);
                canvas->beginPath();
                htmlPageAddRoundedRect(*canvas, box, borders.radius, width / 2);
                canvas->strokePath();
            }
        }
        canvas->restore();
        return;
    }
    // Sides of their own kinds: each along its edge, inside the rounded outline.
    if (htmlPageHasRadius(borders.radius)) {
        canvas->beginPath();
        htmlPageAddRoundedRect(*canvas, box, borders.radius, 0);
        canvas->clip();
    }
    for (int i = 0; i < 4; ++i) {
        const litehtml::border& border = *sides[i];
        if (!htmlPageBorderShows(border)) {
            continue;
        }
        const double width = border.width;
        gfx::Rect strip;
        switch (i) {
        case 0:
            strip = gfx::Rect(box.minX(), box.minY(), box.size.width, width);
            break;
        case 1:
            strip = gfx::Rect(box.maxX() - width, box.minY(), width, box.size.height);
            break;
        case 2:
            strip = gfx::Rect(box.minX(), box.maxY() - width, box.size.width, width);
            break;
        default:
            strip = gfx::Rect(box.minX(), box.minY(), width, box.size.height);
            break;
        }
        const auto dashes = htmlPageDashes(border.style, width);
        if (dashes.empty()) {
            canvas->setFillColor(htmlPageColor(border.color));
            canvas->fillRect(strip);
            continue;
        }
        canvas->save();
        canvas->setStrokeColor(htmlPageColor(border.color));
        canvas->beginPath();
        if (i == 0 || i == 2) {
            canvas->moveTo({strip.minX(), strip.midY()});
            canvas->lineTo({strip.maxX(), strip.midY()});
        } else {
            canvas->moveTo({strip.midX(), strip.minY()});
            canvas->lineTo({strip.midX(), strip.maxY()});
        }
        if (border.style == litehtml::border_style_dotted) {
            htmlPageStrokeDots(*canvas, width);
        } else {
            canvas->setLineWidth(width);
            canvas->setLineDash(0, dashes);
            canvas->strokePath();
        }
        canvas->restore();
    }
    canvas->restore();
}

void HtmlPageContainer::set_caption(const litehtml::tchar_t* caption) {
    static_cast<void>(caption);
}

void HtmlPageContainer::set_base_url(const litehtml::tchar_t* base_url) {
    if (base_url != nullptr && *base_url != '\0') {
        m_baseURL = resolve(base_url);
    }
}

void HtmlPageContainer::link(const std::shared_ptr<litehtml::document>& doc,
                             const litehtml::element::ptr& el) {
    static_cast<void>(doc);
    static_cast<void>(el);
}

void HtmlPageContainer::on_anchor_click(const litehtml::tchar_t* url,
                                        const litehtml::element::ptr& el) {
    // Taps are answered from the link table (tapTargets), never through litehtml.
    static_cast<void>(url);
    static_cast<void>(el);
}

void HtmlPageContainer::set_cursor(const litehtml::tchar_t* cursor) {
    static_cast<void>(cursor);
}

void HtmlPageContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    if (text.empty() || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return;
    }
    gchar* changed = nullptr;
    switch (tt) {
    case litehtml::text_transform_uppercase:
        changed = g_utf8_strup(text.data(), static_cast<gssize>(text.size()));
        break;
    case litehtml::text_transform_lowercase:
        changed = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
        break;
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

void HtmlPageContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url,
                                   litehtml::tstring& baseurl) {
    text.clear();
    // "@import "x.css"" reaches here with its quotes.
    const std::string resolved =
        resolveAgainst(baseurl.c_str(), htmlPageUnquoted(url).c_str());
    // Imports may name each other in a circle: the count ends it.
    if (m_styleSheets >= HtmlCaps::kMaxStyleSheets) {
        refuse(resolved, "too many style sheets");
        return;
    }
    ++m_styleSheets;
    if (const auto bytes = read(resolved, HtmlCaps::kMaxStyleSheetBytes)) {
        // Every sheet and import of the document together stay within one cap.
        if (m_styleSheetBytes + bytes->size() > HtmlCaps::kMaxStyleSheetBytes) {
            refuse(resolved, "style sheets over their total cap");
            return;
        }
        m_styleSheetBytes += bytes->size();
        text = rewriteHtmlStyleSheet(std::string_view(reinterpret_cast<const char*>(bytes->data()),
                                                      bytes->size()));
        baseurl = resolved;
    }
}

void HtmlPageContainer::set_clip(const litehtml::position& pos,
                                 const litehtml::border_radiuses& bdr_radius, bool valid_x,
                                 bool valid_y) {
    static_cast<void>(bdr_radius);
    if (m_canvas == nullptr) {
        return;
    }
    constexpr double kUnbounded = 1e7;
    gfx::Rect box = htmlPageRect(pos);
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

void HtmlPageContainer::del_clip() {
    if (m_canvas == nullptr || m_clipDepth == 0) {
        return;
    }
    m_canvas->restore();
    --m_clipDepth;
}

void HtmlPageContainer::get_client_rect(litehtml::position& client) const {
    client.x = 0;
    client.y = 0;
    client.width = static_cast<int>(m_width);
    client.height = static_cast<int>(m_viewportHeight);
}

void HtmlPageContainer::split_text(const char* text,
                                   const std::function<void(const litehtml::tchar_t*)>& on_word,
                                   const std::function<void(const litehtml::tchar_t*)>& on_space) {
    if (text == nullptr) {
        return;
    }
    std::string run;
    forEachHtmlTextRun(text, HtmlCaps::kMaxRunCharacters,
                       [&](std::string_view piece, HtmlTextRun kind) {
                           run.assign(piece);
                           (kind == HtmlTextRun::Space ? on_space : on_word)(run.c_str());
                       });
}

std::shared_ptr<litehtml::element>
HtmlPageContainer::create_element(const litehtml::tchar_t* tag_name,
                                  const litehtml::string_map& attributes,
                                  const std::shared_ptr<litehtml::document>& doc) {
    static_cast<void>(attributes);
    const std::string_view tag = tag_name != nullptr ? tag_name : "";
    // Every element that matches style rules or lays out children counts that work. (script
    // and style are left to litehtml: they do neither.)
    if (tag == "td" || tag == "th") {
        return std::make_shared<HtmlPageElement<HtmlPageTableCell>>(doc, m_work, *this);
    }
    if (tag == "br") {
        return std::make_shared<HtmlPageElement<litehtml::el_break>>(doc, m_work, *this);
    }
    if (tag == "p") {
        return std::make_shared<HtmlPageElement<litehtml::el_para>>(doc, m_work, *this);
    }
    if (tag == "img") {
        return std::make_shared<HtmlPageElement<litehtml::el_image>>(doc, m_work, *this);
    }
    if (tag == "table") {
        return std::make_shared<HtmlPageElement<litehtml::el_table>>(doc, m_work, *this);
    }
    if (tag == "link") {
        return std::make_shared<HtmlPageElement<litehtml::el_link>>(doc, m_work, *this);
    }
    if (tag == "title") {
        return std::make_shared<HtmlPageElement<litehtml::el_title>>(doc, m_work, *this);
    }
    if (tag == "a") {
        return std::make_shared<HtmlPageElement<litehtml::el_anchor>>(doc, m_work, *this);
    }
    if (tag == "tr") {
        return std::make_shared<HtmlPageElement<litehtml::el_tr>>(doc, m_work, *this);
    }
    if (tag == "base") {
        return std::make_shared<HtmlPageElement<litehtml::el_base>>(doc, m_work, *this);
    }
    if (tag == "body") {
        return std::make_shared<HtmlPageElement<litehtml::el_body>>(doc, m_work, *this);
    }
    if (tag == "div") {
        return std::make_shared<HtmlPageElement<litehtml::el_div>>(doc, m_work, *this);
    }
    if (tag == "font") {
        return std::make_shared<HtmlPageElement<litehtml::el_font>>(doc, m_work, *this);
    }
    if (tag == "style") {
        return std::make_shared<HtmlPageStyleSheet>(doc);
    }
    if (tag == "script") {
        return nullptr;
    }
    return std::make_shared<HtmlPageElement<litehtml::html_tag>>(doc, m_work, *this);
}

void HtmlPageContainer::get_media_features(litehtml::media_features& media) const {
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

void HtmlPageContainer::get_language(litehtml::tstring& language,
                                     litehtml::tstring& culture) const {
    language = "en";
    culture.clear();
}

} // namespace kit
