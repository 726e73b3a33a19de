#pragma once

// What the HTML parser really builds from a document, counted in the page helper before anything
// styles it or lays it out. litehtml builds its element tree from the same parser (gumbo) and the same text, node
// for node, so the count here is what litehtml will hold: HtmlView's caps on depth, elements and
// text runs hold on it, never on a second reading of the text (which disagrees with the parser
// wherever HTML's rules are subtle: comments such as "<!-->", foreign content, implied table
// rows, formatting elements the parser clones).
//
// The parse itself is bounded, as the parser's work grows with the depth of what it holds open
// (a document of 10,000 unclosed elements takes it seconds):
// - its memory comes from an arena of at most `maxParseBytes`, freed whole afterwards (the
//   parser frees a tree recursively, so a deep tree must never be freed by it);
// - it is abandoned when it has used more than `maxParseSeconds` of its thread's processor time;
// - its errors are counted up to `maxParseErrors`: litehtml's own parse records each error with
//   a copy of the elements open at that point, so a document with more would cost that much.
//
// Any thread; nothing is shared.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

struct HtmlParseLimits {
    std::size_t maxParseBytes = 0;
    double maxParseSeconds = 0;
    std::size_t maxParseErrors = 0;
    /// A word longer than this many characters is cut into pieces (see forEachHtmlTextRun).
    std::size_t maxRunCharacters = 0;
    /// How many style sheet links and pictures to note (see HtmlTreeCount::styleSheets).
    std::size_t maxStyleSheetLinks = 0;
    std::size_t maxPictureLinks = 0;
};

struct HtmlTreeCount {
    enum class Outcome {
        /// The parser finished; the counts below are those of its tree.
        Counted,
        /// The parser needed more memory or time than the limits allow.
        OverParseWork,
        /// The parser met more errors than litehtml can be given.
        OverParseErrors,
    };
    Outcome outcome = Outcome::Counted;
    /// Element nesting, the root element (html) at 1.
    std::size_t depth = 0;
    /// Elements (tags, implied and cloned ones included).
    std::size_t elements = 0;
    /// The leaves of text litehtml makes an element of: words, Chinese and Japanese characters,
    /// runs of white space (one a run, in a text or between tags; inside pre, listing and
    /// textarea as many as it is cut into, see forEachHtmlKeptSpace), comments, a script's text.
    std::size_t textRuns = 0;
    /// Of textRuns, the pieces beyond one a run that the white space inside pre, listing and
    /// textarea is cut into (the container counts them again as it cuts them).
    std::size_t keptSpaceCuts = 0;
    /// Those of the leaves that are words (and the pieces of a long one): what is shaped.
    std::size_t words = 0;
    /// Those that are Chinese or Japanese characters (see forEachHtmlTextRun).
    std::size_t characters = 0;
    std::size_t parseErrors = 0;
    /// The first `href` of a base element, and, in document order, the `href` of the first
    /// link elements whose `rel` is "stylesheet" and the `src` of the first img elements (as
    /// written, not resolved), at most the limits' many: what litehtml will read first.
    std::string baseHref;
    std::vector<std::string> styleSheets;
    std::vector<std::string> pictures;
};

/// Parses `html` (up to its first NUL, as litehtml reads it) and counts the tree.
HtmlTreeCount countHtmlTree(std::string_view html, const HtmlParseLimits& limits);

enum class HtmlTextRun {
    Word,
    /// A Chinese or Japanese character (ideograph, kana, their punctuation and full-width
    /// forms), with the commas, full stops and closing brackets that follow it.
    Character,
    /// A run of white space (space, tab, line feed, carriage return, form feed).
    Space,
};

/// Cuts text as HtmlView hands it to litehtml: a run for every word, every run of white space
/// and every Chinese or Japanese character (so that lines may break between them), a word or a
/// run of white space longer than `maxRunCharacters` characters cut into pieces of that many (a
/// line never has to shape, measure or draw one enormous word at once).
void forEachHtmlTextRun(std::string_view text, std::size_t maxRunCharacters,
                        const std::function<void(std::string_view run, HtmlTextRun kind)>& visit);

/// Cuts a run of white space kept as written (white-space: pre, pre-wrap, pre-line) as litehtml
/// draws it: a line feed alone (a line break), a tab alone unless spaces collapse (pre-line;
/// litehtml widens a tab), the other characters between them together.
void forEachHtmlKeptSpace(std::string_view run, bool collapseSpaces,
                          const std::function<void(std::string_view piece)>& visit);

} // namespace kit
