#pragma once

// A help page as the wall's content service ships it: about 20 KB of HTML with a style sheet,
// headings, paragraphs, lists, a table, links and ten pictures (PNG, each a few solid bands),
// served from a map of URLs like the page's cache; and a long article of as many words as
// asked, with tables and pictures, served the same way. The HtmlView tests and the help page
// benchmarks use them.

#include "platform/base/Bytes.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/ImageCodec.h"
#include "platform/kit/htmlwire/HtmlLoad.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace htmlviewtest {

inline constexpr const char* kHelpPageURL = "kgcontentread-https://content.example/about/Help.html";
inline constexpr int kHelpPagePictures = 10;

/// A picture of `width` x `height` in three horizontal bands of colours picked by `seed`.
inline base::Bytes bandedPng(int width, int height, int seed) {
    gfx::BitmapContext context(width, height);
    auto& canvas = context.canvas();
    for (int band = 0; band < 3; ++band) {
        const double hue = std::fmod(seed * 0.13 + band * 0.31, 1.0);
        canvas.setFillColor(gfx::Color::fromHSB(hue, 0.7, 0.85));
        canvas.fillRect(gfx::Rect(0, band * height / 3.0, width, height / 3.0 + 1));
    }
    return gfx::encodePng(context.makeImage()).valueOr(base::Bytes{});
}

struct HelpPage {
    std::string html;
    /// The page's cache: absolute URL (without the content-read prefix) → bytes.
    std::map<std::string, base::Bytes, std::less<>> resources;

    /// The bytes of `url`; nothing when the page has none or more than `maxBytes`.
    std::optional<base::Bytes> read(const std::string& url,
                                    std::size_t maxBytes = kit::HtmlCaps::kMaxResourceBytes) const {
        constexpr std::string_view prefix = "kgcontentread-";
        const std::string_view key = std::string_view(url).starts_with(prefix)
                                         ? std::string_view(url).substr(prefix.size())
                                         : std::string_view(url);
        const auto found = resources.find(key);
        if (found == resources.end() || found->second.size() > maxBytes) {
            return std::nullopt;
        }
        return found->second;
    }
};

inline HelpPage makeHelpPage() {
    HelpPage page;
    page.resources["https://content.example/about/help.css"] = [] {
        const std::string css = R"(
body { margin: 0; padding: 12px 16px; background: #f4f4f6; color: #222; font-size: 15px; }
h1 { font-size: 24px; color: #1d3c78; margin: 4px 0 12px 0; }
h2 { font-size: 18px; color: #1d3c78; border-bottom: 2px solid #c9d3e6; padding-bottom: 4px; }
.card { background: #ffffff; border: 1px solid #d7d7de; padding: 10px; margin: 0 0 14px 0; }
.card img { float: left; margin: 0 10px 6px 0; width: 72px; height: 72px; }
.clear { clear: both; }
table { border-collapse: collapse; width: 100%; }
td { border: 1px solid #cccccc; padding: 4px; }
a.button { display: block; background: #2a6cd6; color: #ffffff; text-align: center;
           padding: 8px; margin: 8px 0; text-decoration: none; }
)";
        return base::Bytes(css.begin(), css.end());
    }();
    std::string body = "<h1>Help</h1>\n<p>Answers to what people ask most about captions, "
                       "fonts, filters and sharing. Tap a question to read more.</p>\n";
    const char* topics[] = {"Captions", "Fonts",    "Filters", "Sharing", "Albums",
                            "Cropping", "Stickers", "Colours", "Saving",  "Contact"};
    for (int i = 0; i < kHelpPagePictures; ++i) {
        const std::string picture = "pictures/topic" + std::to_string(i) + ".png";
        page.resources["https://content.example/about/" + picture] = bandedPng(96, 96, i);
        body += "<div class=\"card\">\n<h2>" + std::string(topics[i]) + "</h2>\n<img src=\"" +
                picture + "\" alt=\"\">\n";
        body += "<p>To change the " + std::string(topics[i]) +
                " of a picture, open it from the roll, then pick the tool in the column on the "
                "right. Every change can be undone with a swipe of two fingers to the left, and "
                "redone to the right. Changes are kept while you edit other pictures.</p>\n";
        body += "<p>The " + std::string(topics[i]) +
                " you pick stays with the picture when you share it or save it to Pictures; "
                "the picture you started from is never changed. To start again, choose "
                "Restart in the menu: every change made since the picture was opened is taken "
                "back at once, and the tools return to where they were.</p>\n"
                "<blockquote>Good to know: the " +
                std::string(topics[i]) +
                " tool remembers the last setting you used, so the next picture starts where "
                "you left off. Hold the tool's button to go back to its default.</blockquote>\n";
        body += "<h3>Questions about " + std::string(topics[i]) +
                "</h3>\n<dl><dt>Why does nothing change?</dt><dd>Make sure the picture is "
                "selected: a thin frame shows around it. Tap the picture once if it is not.</dd>"
                "<dt>Can I use it on several pictures at once?</dt><dd>Not yet. Each picture "
                "keeps its own settings, which you can copy with a long press and paste on the "
                "next one.</dd><dt>Where did my change go?</dt><dd>Changes are kept until you "
                "leave the editor; Save keeps them for good.</dd></dl>\n";
        body += "<ul><li>Tap once to choose.</li><li>Tap twice to edit the text.</li>"
                "<li>Pinch to make it larger or smaller.</li><li>Turn two fingers to rotate."
                "</li></ul>\n<div class=\"clear\"></div>\n";
        body += "<table><tr><td>Phone</td><td>Two fingers</td><td>Swipe</td></tr>"
                "<tr><td>Pad</td><td>Three fingers</td><td>Drag</td></tr></table>\n";
        body += "<p>Still stuck? <a href=\"social://cu?to=help%40example.com&subject=" +
                std::string(topics[i]) +
                "\">Write to us</a> or read <a href=\"https://example.com/faq#" +
                std::to_string(i) +
                "\">the long answers</a>. <b>Tip:</b> <i>hold a caption to "
                "see its guides.</i></p>\n</div>\n";
    }
    body += "<h2>All topics</h2>\n<ol>";
    for (const char* topic : topics) {
        body += "<li><a href=\"#" + std::string(topic) + "\">" + topic +
                ": questions and answers</a></li>";
    }
    body += "</ol>\n<p><small>This help is updated with the application and read from its "
            "cache, so it works without a connection. Names of other products belong to their "
            "owners. Send us your questions from the Contact card; we read every message and "
            "answer within two working days, in English or in your language when we can. "
            "Thank you for captioning with us.</small></p>\n";
    body += "<a class=\"button\" href=\"social://tw?text=I%20caption%20my%20photos&link=https"
            "%3A%2F%2Fexample.com\">Tell your friends</a>\n";
    page.html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Help</title>"
                "<link rel=\"stylesheet\" href=\"help.css\"></head><body>\n" +
                body + "</body></html>\n";
    return page;
}

/// The words the articles below are written in.
inline constexpr const char* kArticleVocabulary[] = {
    "the",   "caption", "stays",   "with",  "every", "picture",  "shared", "from",    "roll",
    "editor", "keeps",  "changes", "until", "saved", "colour", "stickers", "album", "friends",
    "written", "answers"};

/// An article of `words` words (each paragraph a hundred, a few words in bold or in links),
/// indented as an editor writes it, with a table after every 20 paragraphs and a picture after
/// every 10 (eight pictures at most), and the help page's style sheet.
inline HelpPage makeArticle(std::size_t words) {
    HelpPage page = makeHelpPage();
    const auto& vocabulary = kArticleVocabulary;
    std::string body = "<h1>A long article</h1>\n";
    std::size_t written = 3;
    for (std::size_t paragraph = 0; written < words; ++paragraph) {
        body += "    <p>\n      ";
        for (std::size_t i = 0; i < 100 && written < words; ++i, ++written) {
            const std::string word = vocabulary[(written * 7 + paragraph) % 20];
            body += i % 31 == 5 ? "<b>" + word + "</b>"
                    : i % 47 == 9
                        ? "<a href=\"part" + std::to_string(paragraph) + ".html\">" + word + "</a>"
                        : word;
            body += i % 12 == 11 ? "\n      " : " ";
        }
        body += "\n    </p>\n";
        if (paragraph % 20 == 19) {
            body += "    <table>\n";
            for (int row = 0; row < 4 && written + 4 <= words; ++row, written += 4) {
                body += "      <tr><td>row " + std::to_string(row) + "</td><td>" + vocabulary[row] +
                        "</td><td>" + vocabulary[row + 4] + "</td></tr>\n";
            }
            body += "    </table>\n";
        }
        if (paragraph % 10 == 9 && paragraph < 80) {
            body += "    <img src=\"pictures/topic" + std::to_string(paragraph / 10) +
                    ".png\" alt=\"\" style=\"width:100%\">\n";
        }
    }
    page.html = "<!DOCTYPE html>\n<html>\n  <head>\n    <meta charset=\"utf-8\">\n"
                "    <title>Article</title>\n    <link rel=\"stylesheet\" href=\"help.css\">\n"
                "  </head>\n  <body>\n" +
                body + "  </body>\n</html>\n";
    return page;
}

/// A plain article of `words` words in paragraphs of a hundred, as editors and generators write
/// its source: every line indented by `indent` and holding at most `columns` characters (0: a
/// paragraph a line; 1: a word a line).
inline std::string makeFormattedArticle(std::size_t words, const std::string& indent,
                                        std::size_t columns) {
    const auto& vocabulary = kArticleVocabulary;
    std::string html = "<!DOCTYPE html>\n<html>\n<body>\n";
    std::size_t written = 0;
    for (std::size_t paragraph = 0; written < words; ++paragraph) {
        html += indent + "<p>\n" + indent;
        std::size_t line = indent.size();
        for (std::size_t i = 0; i < 100 && written < words; ++i, ++written) {
            const std::string word = vocabulary[(written * 7 + paragraph) % 20];
            if (i > 0 && columns > 0 && line + word.size() + 1 > columns) {
                html += "\n" + indent;
                line = indent.size();
            } else if (i > 0) {
                html += " ";
                ++line;
            }
            html += word;
            line += word.size();
        }
        html += "\n" + indent + "</p>\n";
    }
    return html + "</body>\n</html>\n";
}

/// `characters` characters of Chinese text (with kana among them: Japanese), a comma or a full
/// stop every dozen, in paragraphs of 200, a line of the source each.
inline std::string makeEastAsianText(std::size_t characters, bool kana) {
    std::string html = "<!DOCTYPE html>\n<html>\n<body>\n";
    std::size_t written = 0;
    unsigned ideograph = 0;
    const auto append = [&html](unsigned codePoint) {
        html += static_cast<char>(0xE0 | (codePoint >> 12));
        html += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        html += static_cast<char>(0x80 | (codePoint & 0x3F));
    };
    while (written < characters) {
        html += "<p>";
        for (std::size_t i = 0; i < 200 && written < characters; ++i, ++written) {
            if (i % 13 == 12) {
                append(i % 39 == 38 ? 0x3002 : 0xFF0C);
            } else if (kana && i % 3 == 1) {
                append(0x3042 + static_cast<unsigned>(written % 80));
            } else {
                ideograph = (ideograph * 31 + 7) % 3000;
                append(0x4E00 + ideograph);
            }
        }
        html += "</p>\n";
    }
    return html + "</body>\n</html>\n";
}

} // namespace htmlviewtest
