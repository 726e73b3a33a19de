/*
 * Keeps the text as code points plus a sorted vector of runs that cover it end to end. Attribute
 * edits clip the range, cut runs at its ends with splitAt, apply the change to the runs in
 * between, then coalesce drops empty runs and merges equal neighbours. Structural edits rebuild
 * the string from substring pieces joined by append, whose coalesce restores the run rules.
 */
#include "platform/typeset/AttributedString.h"

#include "platform/base/Log.h"
#include "platform/typeset/Utf8.h"

#include <algorithm>
#include <utility>

namespace typeset {

namespace {

// One shared empty set, so attributesAt can return a reference even when the string has no runs.
const TextAttributes& emptyAttributes() {
    static const TextAttributes empty;
    return empty;
}

} // namespace

AttributedString::AttributedString(std::string_view utf8, const TextAttributes& attributes)
    : AttributedString(Utf8::decode(utf8), attributes) {}

AttributedString::AttributedString(std::u32string text, const TextAttributes& attributes)
    : m_text(std::move(text)) {
    // Empty text gets no run at all, because coalesce never keeps a zero-length run; runs exist
    // only when the text is non-empty.
    if (!m_text.empty()) {
        m_runs.push_back({{0, m_text.size()}, attributes});
    }
}

std::string AttributedString::string() const {
    return Utf8::encode(m_text);
}

const TextAttributes& AttributedString::attributesAt(std::size_t index,
                                                     TextRange* effectiveRange) const {
    if (m_runs.empty()) {
        if (effectiveRange != nullptr) {
            *effectiveRange = {};
        }
        return emptyAttributes();
    }
    // Clamps to the last character: with length 5, index 9 becomes 4. The subtraction cannot wrap
    // because runs exist only for non-empty text.
    index = std::min(index, m_text.size() - 1);
    // upper_bound finds the first run that starts after index, and the run before it holds index.
    // With runs starting at 0 and 3, index 4 gives end(), which steps back to the run at 3. The
    // first run starts at 0, so stepping back never leaves the vector.
    auto run =
        std::upper_bound(m_runs.begin(), m_runs.end(), index,
                         [](std::size_t i, const AttributeRun& r) { return i < r.range.location; });
    --run;
    if (effectiveRange != nullptr) {
        *effectiveRange = run->range;
    }
    return run->attributes;
}

TextRange AttributedString::clipped(TextRange range) const {
    const std::size_t size = m_text.size();
    // Compares against size minus location so that location plus length cannot overflow. For size
    // 5 and range 3+4, 4 > 2, so the result is 3+2.
    if (range.location > size || range.length > size - range.location) {
        base::Log::warning("typeset", "attributed string range " + std::to_string(range.location) +
                                          "+" + std::to_string(range.length) +
                                          " clipped to length " + std::to_string(size));
        const std::size_t location = std::min(range.location, size);
        return {location, std::min(range.length, size - location)};
    }
    return range;
}

AttributedString AttributedString::substring(TextRange range) const {
    range = clipped(range);
    AttributedString result;
    result.m_text = m_text.substr(range.location, range.length);
    for (const AttributeRun& run : m_runs) {
        // Intersects each run with the range and shifts it so the range starts at 0. For run 2+4
        // and range 3+5 the result gets 0+3; runs outside the range give start >= end and are
        // skipped.
        const std::size_t start = std::max(run.range.location, range.location);
        const std::size_t end = std::min(run.range.end(), range.end());
        if (start < end) {
            result.m_runs.push_back({{start - range.location, end - start}, run.attributes});
        }
    }
    return result;
}

std::size_t AttributedString::splitAt(std::size_t index) {
    // Linear scan. A run that already starts at index is returned as it is. An index inside a run
    // cuts that run: 0+5 split at 2 becomes 0+2 and 2+3, and 1 is returned. An index at or past
    // the end matches no run and returns the run count.
    for (std::size_t i = 0; i < m_runs.size(); ++i) {
        AttributeRun& run = m_runs[i];
        if (run.range.location == index) {
            return i;
        }
        if (index > run.range.location && index < run.range.end()) {
            AttributeRun tail{{index, run.range.end() - index}, run.attributes};
            run.range.length = index - run.range.location;
            m_runs.insert(m_runs.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
            return i + 1;
        }
    }
    return m_runs.size();
}

void AttributedString::modify(TextRange range, const std::function<void(TextAttributes&)>& change) {
    range = clipped(range);
    if (range.length == 0) {
        return;
    }
    const std::size_t first = splitAt(range.location);
    // The start split happens first; the end split only inserts after it, so first stays valid.
    // When the range reaches the end of the text, no cut is needed and the loop runs to the last
    // run.
    const std::size_t last = range.end() < m_text.size() ? splitAt(range.end()) : m_runs.size();
    for (std::size_t i = first; i < last; ++i) {
        change(m_runs[i].attributes);
    }
    // After the change, split pieces may equal their neighbours again, so runs are re-merged.
    coalesce();
}

void AttributedString::coalesce() {
    std::vector<AttributeRun> merged;
    merged.reserve(m_runs.size());
    for (AttributeRun& run : m_runs) {
        // Adding lengths to the previous run is enough because runs are in order and contiguous.
        if (run.range.length == 0) {
            continue;
        }
        if (!merged.empty() && merged.back().attributes == run.attributes) {
            merged.back().range.length += run.range.length;
        } else {
            merged.push_back(std::move(run));
        }
    }
    m_runs = std::move(merged);
}

void AttributedString::setAttributes(const TextAttributes& attributes, TextRange range) {
    modify(range, [&attributes](TextAttributes& a) { a = attributes; });
}

void AttributedString::addAttributes(const TextAttributes& attributes, TextRange range) {
    modify(range, [&attributes](TextAttributes& a) { a.merge(attributes); });
}

void AttributedString::setFont(const Font& font, TextRange range) {
    modify(range, [&font](TextAttributes& a) { a.font = font; });
}

void AttributedString::setForegroundColor(const gfx::Color& color, TextRange range) {
    modify(range, [&color](TextAttributes& a) { a.foregroundColor = color; });
}

void AttributedString::setParagraphStyle(const ParagraphStyle& style, TextRange range) {
    modify(range, [&style](TextAttributes& a) { a.paragraphStyle = style; });
}

void AttributedString::setKern(double kern, TextRange range) {
    modify(range, [kern](TextAttributes& a) { a.kern = kern; });
}

void AttributedString::setShadow(const TextShadow& shadow, TextRange range) {
    modify(range, [&shadow](TextAttributes& a) { a.shadow = shadow; });
}

void AttributedString::setCustom(const std::string& key, const AttributeValue& value,
                                 TextRange range) {
    modify(range, [&key, &value](TextAttributes& a) { a.custom.insert_or_assign(key, value); });
}

void AttributedString::removeCustom(std::string_view key, TextRange range) {
    modify(range, [key](TextAttributes& a) {
        auto found = a.custom.find(key);
        if (found != a.custom.end()) {
            a.custom.erase(found);
        }
    });
}

void AttributedString::setFontSize(double size) {
    // On an empty text fullRange has length zero, so modify returns without changing anything.
    modify(fullRange(), [size](TextAttributes& a) { a.font = a.fontOrDefault().withSize(size); });
}

void AttributedString::append(const AttributedString& other) {
    // Shifts the other string's runs by this text's length: after 3 characters, its run 0+2
    // becomes 3+2. coalesce then joins it to the last run if the attributes match.
    const std::size_t offset = m_text.size();
    m_text += other.m_text;
    for (const AttributeRun& run : other.m_runs) {
        m_runs.push_back({{run.range.location + offset, run.range.length}, run.attributes});
    }
    coalesce();
}

void AttributedString::replaceCharacters(TextRange range, std::string_view utf8) {
    range = clipped(range);
    const std::u32string inserted = Utf8::decode(utf8);
    TextAttributes attributes;
    if (!m_runs.empty()) {
        // Takes the first replaced character, or with an empty range the one before it, or index 0
        // at the start. For example, an insertion at 4 that replaces nothing takes the attributes
        // at 3. Text with no runs falls back to default attributes.
        const std::size_t source =
            range.length > 0 ? range.location : (range.location > 0 ? range.location - 1 : 0);
        attributes = attributesAt(source);
    }
    // The range is already clipped, so both pieces are valid. Empty inserted text adds no run, and
    // each append re-merges equal neighbours.
    AttributedString head = substring({0, range.location});
    AttributedString tail = substring({range.end(), m_text.size() - range.end()});
    head.append(AttributedString(inserted, attributes));
    head.append(tail);
    *this = std::move(head);
}

} // namespace typeset
