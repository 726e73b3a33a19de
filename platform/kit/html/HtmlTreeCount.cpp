#include "platform/kit/html/HtmlTreeCount.h"

#include <gumbo.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace kit {

namespace {

/// The parser's memory: every block is linked into one list, so that the whole tree can be
/// freed without walking it, and a parse abandoned half-way leaves nothing behind.
class HtmlParseArena {
public:
    explicit HtmlParseArena(const HtmlParseLimits& limits)
        : m_maxBytes(limits.maxParseBytes), m_maxSeconds(limits.maxParseSeconds),
          m_startSeconds(threadSeconds()) {}
    HtmlParseArena(const HtmlParseArena&) = delete;
    HtmlParseArena& operator=(const HtmlParseArena&) = delete;
    ~HtmlParseArena() {
        while (m_head != nullptr) {
            Block* next = m_head->next;
            std::free(m_head);
            m_head = next;
        }
    }

    /// Where an allocation over the limits jumps to (set by the parse's only frame with setjmp).
    std::jmp_buf* escape = nullptr;

    static void* allocate(void* userdata, std::size_t size) {
        auto& arena = *static_cast<HtmlParseArena*>(userdata);
        // Every allocation is a step of the parse: the time is read at every 64th.
        if (arena.m_liveBytes + size > arena.m_maxBytes ||
            ((++arena.m_allocations & 63U) == 0 &&
             threadSeconds() - arena.m_startSeconds > arena.m_maxSeconds)) {
            std::longjmp(*arena.escape, 1);
        }
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
        if (block == nullptr) {
            std::longjmp(*arena.escape, 1);
        }
        block->previous = nullptr;
        block->next = arena.m_head;
        block->size = size;
        if (arena.m_head != nullptr) {
            arena.m_head->previous = block;
        }
        arena.m_head = block;
        arena.m_liveBytes += size;
        return block + 1;
    }

    static void deallocate(void* userdata, void* pointer) {
        if (pointer == nullptr) {
            return;
        }
        auto& arena = *static_cast<HtmlParseArena*>(userdata);
        Block* block = static_cast<Block*>(pointer) - 1;
        (block->previous != nullptr ? block->previous->next : arena.m_head) = block->next;
        if (block->next != nullptr) {
            block->next->previous = block->previous;
        }
        arena.m_liveBytes -= block->size;
        std::free(block);
    }

private:
    // 32 bytes: what follows keeps malloc's alignment.
    struct alignas(16) Block {
        Block* previous;
        Block* next;
        std::size_t size;
    };

    static double threadSeconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    }

    Block* m_head = nullptr;
    std::size_t m_liveBytes = 0;
    std::size_t m_maxBytes;
    double m_maxSeconds;
    double m_startSeconds;
    unsigned m_allocations = 0;
};

/// The parse, or nothing when it was abandoned. The only frame the arena jumps to: it holds
/// nothing that needs destroying.
GumboOutput* htmlParseInArena(HtmlParseArena& arena, const char* text, std::size_t length,
                              int maxErrors) {
    std::jmp_buf escape;
    arena.escape = &escape;
    if (setjmp(escape) != 0) {
        return nullptr;
    }
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &HtmlParseArena::allocate;
    options.deallocator = &HtmlParseArena::deallocate;
    options.userdata = &arena;
    options.max_errors = maxErrors;
    return gumbo_parse_with_options(&options, text, length);
}

bool htmlParseIsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

/// The length of the UTF-8 sequence starting with `lead` (1 for a stray byte).
std::size_t htmlParseSequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) {
        return 4;
    }
    if (lead >= 0xE0) {
        return lead < 0xF0 ? 3 : 1;
    }
    return lead >= 0xC0 ? 2 : 1;
}

/// The code point of the UTF-8 sequence of `length` bytes at `at` (0 for a stray byte).
unsigned htmlParseCodePoint(std::string_view text, std::size_t at, std::size_t length) {
    if (length < 2 || at + length > text.size()) {
        return 0;
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    unsigned codePoint = byte(0) & (0x7FU >> length);
    for (std::size_t i = 1; i < length; ++i) {
        codePoint = (codePoint << 6) | (byte(i) & 0x3FU);
    }
    return codePoint;
}

/// Whether a line may break before and after `codePoint`, as between the characters of Chinese
/// and Japanese text: ideographs (and their extensions), kana, and the punctuation and full-width
/// forms set among them.
bool htmlParseBreaksAround(unsigned codePoint) {
    return (codePoint >= 0x2E80 && codePoint <= 0x2FDF) ||  // radicals
           (codePoint >= 0x3000 && codePoint <= 0x30FF) ||  // punctuation, hiragana, katakana
           (codePoint >= 0x31F0 && codePoint <= 0x31FF) ||  // katakana extensions
           (codePoint >= 0x3400 && codePoint <= 0x4DBF) ||  // ideographs, extension A
           (codePoint >= 0x4E00 && codePoint <= 0x9FFF) ||  // ideographs
           (codePoint >= 0xF900 && codePoint <= 0xFAFF) ||  // compatibility ideographs
           (codePoint >= 0xFF00 && codePoint <= 0xFFEF) ||  // full- and half-width forms
           (codePoint >= 0x20000 && codePoint <= 0x3FFFF);  // ideographs, extensions B on
}

/// Whether `codePoint` is punctuation that never starts a line of Chinese or Japanese text (a
/// comma, a full stop, a closing bracket): it stays with the character before it.
bool htmlParseClosesAfter(unsigned codePoint) {
    switch (codePoint) {
    case 0x3001: // 、
    case 0x3002: // 。
    case 0x3009: // 〉
    case 0x300B: // 》
    case 0x300D: // 」
    case 0x300F: // 』
    case 0x3011: // 】
    case 0x30FC: // ー
    case 0xFF01: // ！
    case 0xFF09: // ）
    case 0xFF0C: // ，
    case 0xFF0E: // ．
    case 0xFF1A: // ：
    case 0xFF1B: // ；
    case 0xFF1F: // ？
        return true;
    default:
        return false;
    }
}

/// Notes the resource `element` names, if it is one litehtml reads (see HtmlTreeCount).
void htmlParseNoteResource(const GumboElement& element, const HtmlParseLimits& limits,
                           HtmlTreeCount& count) {
    const auto attribute = [&element](const char* name) -> const char* {
        const GumboAttribute* found = gumbo_get_attribute(&element.attributes, name);
        return found != nullptr ? found->value : nullptr;
    };
    switch (element.tag) {
    case GUMBO_TAG_BASE:
        if (const char* href = attribute("href"); href != nullptr && count.baseHref.empty()) {
            count.baseHref = href;
        }
        break;
    case GUMBO_TAG_LINK: {
        const char* rel = attribute("rel");
        const char* href = attribute("href");
        if (rel != nullptr && std::strcmp(rel, "stylesheet") == 0 && href != nullptr &&
            *href != '\0' && count.styleSheets.size() < limits.maxStyleSheetLinks) {
            count.styleSheets.emplace_back(href);
        }
        break;
    }
    case GUMBO_TAG_IMG:
        if (const char* src = attribute("src");
            src != nullptr && *src != '\0' && count.pictures.size() < limits.maxPictureLinks) {
            count.pictures.emplace_back(src);
        }
        break;
    default:
        break;
    }
}

} // namespace

void forEachHtmlTextRun(std::string_view text, std::size_t maxRunCharacters,
                        const std::function<void(std::string_view run, HtmlTextRun kind)>& visit) {
    std::size_t wordStart = 0;
    std::size_t wordCharacters = 0;
    auto flush = [&](std::size_t end) {
        if (end > wordStart) {
            visit(text.substr(wordStart, end - wordStart), HtmlTextRun::Word);
        }
        wordStart = end;
        wordCharacters = 0;
    };
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (htmlParseIsSpace(lead)) {
            // A run of white space is one element (as many as a word of its length takes):
            // where it collapses it is one space on screen, and where it is kept as written the
            // container cuts it as it is drawn (HtmlPageContainer).
            flush(at);
            std::size_t end = at + 1;
            while (end < text.size() && htmlParseIsSpace(static_cast<unsigned char>(text[end])) &&
                   (maxRunCharacters == 0 || end - at < maxRunCharacters)) {
                ++end;
            }
            visit(text.substr(at, end - at), HtmlTextRun::Space);
            at = end;
            wordStart = at;
            continue;
        }
        const std::size_t length = std::min(htmlParseSequenceLength(lead), text.size() - at);
        if (htmlParseBreaksAround(htmlParseCodePoint(text, at, length))) {
            flush(at);
            std::size_t end = at + length;
            while (end < text.size()) {
                const std::size_t next = std::min(
                    htmlParseSequenceLength(static_cast<unsigned char>(text[end])), text.size() - end);
                if (!htmlParseClosesAfter(htmlParseCodePoint(text, end, next))) {
                    break;
                }
                end += next;
            }
            visit(text.substr(at, end - at), HtmlTextRun::Character);
            at = end;
            wordStart = at;
            continue;
        }
        if (maxRunCharacters > 0 && wordCharacters == maxRunCharacters) {
            flush(at);
        }
        at += length;
        ++wordCharacters;
    }
    flush(text.size());
}

void forEachHtmlKeptSpace(std::string_view run, bool collapseSpaces,
                          const std::function<void(std::string_view piece)>& visit) {
    std::size_t start = 0;
    for (std::size_t at = 0; at < run.size(); ++at) {
        if (run[at] == '\n' || (run[at] == '\t' && !collapseSpaces)) {
            if (at > start) {
                visit(run.substr(start, at - start));
            }
            visit(run.substr(at, 1));
            start = at + 1;
        }
    }
    if (start < run.size()) {
        visit(run.substr(start));
    }
}

HtmlTreeCount countHtmlTree(std::string_view html, const HtmlParseLimits& limits) {
    html = html.substr(0, html.find('\0'));
    HtmlTreeCount count;
    HtmlParseArena arena(limits);
    // One error more than allowed shows that there are too many.
    const int maxErrors = static_cast<int>(std::min<std::size_t>(limits.maxParseErrors + 1, 1 << 30));
    GumboOutput* output = htmlParseInArena(arena, html.data(), html.size(), maxErrors);
    if (output == nullptr) {
        count.outcome = HtmlTreeCount::Outcome::OverParseWork;
        return count;
    }
    count.parseErrors = output->errors.length;
    if (count.parseErrors > limits.maxParseErrors) {
        count.outcome = HtmlTreeCount::Outcome::OverParseErrors;
        return count;
    }
    // Depth first without recursion; text inside a script is one run (litehtml keeps it whole).
    struct Pending {
        const GumboNode* node;
        std::size_t depth;
        bool inScript;
        /// Inside an element whose white space is kept as written by default.
        bool keepsSpace;
    };
    std::vector<Pending> pending{{output->root, 1, false, false}};
    // The elements a run of white space ends as: one, or as many pieces as it is cut into.
    const auto spaceRuns = [&count](std::string_view run, bool keepsSpace) {
        std::size_t runs = 0;
        if (keepsSpace) {
            forEachHtmlKeptSpace(run, false, [&runs](std::string_view) { ++runs; });
            count.keptSpaceCuts += runs - 1;
        } else {
            runs = 1;
        }
        return runs;
    };
    while (!pending.empty()) {
        const Pending item = pending.back();
        pending.pop_back();
        const GumboNode* node = item.node;
        switch (node->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            ++count.elements;
            count.depth = std::max(count.depth, item.depth);
            const GumboTag tag = node->v.element.tag;
            const bool inScript = item.inScript || tag == GUMBO_TAG_SCRIPT;
            const bool keepsSpace = item.keepsSpace || tag == GUMBO_TAG_PRE ||
                                    tag == GUMBO_TAG_LISTING || tag == GUMBO_TAG_TEXTAREA;
            htmlParseNoteResource(node->v.element, limits, count);
            const GumboVector& children = node->v.element.children;
            // Last child first on the stack: elements are met in document order.
            for (unsigned i = children.length; i > 0; --i) {
                pending.push_back({static_cast<const GumboNode*>(children.data[i - 1]),
                                   item.depth + 1, inScript, keepsSpace});
            }
            break;
        }
        case GUMBO_NODE_TEXT:
            if (item.inScript) {
                // Kept whole, never shaped or drawn.
                ++count.textRuns;
            } else {
                forEachHtmlTextRun(node->v.text.text, limits.maxRunCharacters,
                                   [&](std::string_view run, HtmlTextRun kind) {
                                       count.textRuns += kind == HtmlTextRun::Space
                                                             ? spaceRuns(run, item.keepsSpace)
                                                             : 1;
                                       count.words += kind == HtmlTextRun::Word ? 1 : 0;
                                       count.characters += kind == HtmlTextRun::Character ? 1 : 0;
                                   });
            }
            break;
        case GUMBO_NODE_WHITESPACE:
            // As the container joins the white space between tags: runs of at most as many
            // characters as a piece of a word.
            forEachHtmlTextRun(node->v.text.text, limits.maxRunCharacters,
                               [&](std::string_view run, HtmlTextRun) {
                                   count.textRuns += spaceRuns(run, item.keepsSpace);
                               });
            break;
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_COMMENT:
            ++count.textRuns;
            break;
        case GUMBO_NODE_DOCUMENT:
            break;
        }
    }
    return count;
}

} // namespace kit
