#pragma once

// A cheap pass over HTML text, before the parser builds anything, that bounds how deep the
// element tree can become and how many elements it can hold. The parser and the layout walk the
// tree recursively, so a document nested a hundred thousand levels deep would exhaust the stack;
// this pass lets HtmlView refuse such a document first.
//
// The bound errs on the high side: a start tag opens an element (void elements and "/>" do
// not); an end tag closes up to its element when that is open; p, li, dt, dd, option, tr, td and
// th close an open element of their own name directly above. Formatting elements (b, i, a, ...)
// that an end tag of another element closes stay counted, as the parser may open them again
// (clones) further down; an end tag of a formatting element that is not the innermost one
// closes nothing. Comments, doctype and the text of script, style, textarea, title, xmp and
// noembed are skipped; after "<plaintext>" everything is text.

#include <cstddef>
#include <string_view>

namespace kit {

struct HtmlStructureBound {
    /// The deepest element nesting the document can reach.
    std::size_t depth = 0;
    /// The most elements the parser can make from it (clones included).
    std::size_t elements = 0;
};

HtmlStructureBound scanHtmlStructure(std::string_view html);

} // namespace kit
