#pragma once

// The ordinary pages bench_html_worst loads on a busy machine (HtmlBusyPages.h): the pages
// people open every day, written as sites serve them. The wall's help page
// (HtmlViewHelpPage.h); a wall page of 30 cards, each a 640 x 360 photograph, a title, a few
// words and a button; a 15,000-word English article, a 15,000-character Chinese article and an
// 8,000-word Arabic article, each in sections with headings, paragraphs, a few pictures
// (1024 x 576), tables, lists and quotations, under a site's header and navigation, with the
// site's style sheet.
//
// Each is written deterministically (the same in every run): real words of its script, put
// together in sentences (not one word repeated); markup indented by its depth, paragraphs
// wrapped at about 100 columns as editors write them (a Chinese paragraph on one line, with no
// spaces between its words); pictures drawn as scenes with detail (a sky, hills, houses,
// foliage) and encoded as JPEG, so that their files and their decoding cost what a
// photograph's do. A page's resources live in its cache (HelpPage::read), read from memory.

#include "tests/platform/kit/HtmlViewHelpPage.h"

#include <string>
#include <vector>

namespace htmlbench {

/// A page as a site serves it.
struct HtmlOrdinaryPage {
    std::string name;
    /// The document's URL; the resources it names are in `page`'s cache under their absolute
    /// URLs.
    std::string url;
    htmlviewtest::HelpPage page;
    /// What it holds (words or Chinese characters, pictures, bytes), printed beside its figures.
    std::string description;
};

/// The help page, the wall page, the English, Chinese and Arabic articles, in that order.
std::vector<HtmlOrdinaryPage> makeHtmlOrdinaryPages();

} // namespace htmlbench
