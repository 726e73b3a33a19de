#pragma once

// Text with attribute runs, the stand-in for the phone's attributed strings.
//
// Indices and lengths count Unicode code points: a character above U+FFFF (an emoji, U+1D11E)
// is one character. Runs cover the whole text without gaps; neighbouring runs with equal
// attributes are merged. Ranges that reach past the end are clipped (with a log line).

#include "platform/typeset/TextAttributes.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace typeset {

struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;

    constexpr std::size_t end() const { return location + length; }
    friend constexpr bool operator==(const TextRange&, const TextRange&) = default;
};

struct AttributeRun {
    TextRange range;
    TextAttributes attributes;

    friend bool operator==(const AttributeRun&, const AttributeRun&) = default;
};

class AttributedString {
public:
    AttributedString() = default;
    /// UTF-8 text (malformed bytes become U+FFFD) with one set of attributes.
    explicit AttributedString(std::string_view utf8, const TextAttributes& attributes = {});
    explicit AttributedString(std::u32string text, const TextAttributes& attributes = {});

    /// Number of characters (code points).
    std::size_t length() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }
    const std::u32string& characters() const { return m_text; }
    /// The text as UTF-8.
    std::string string() const;

    /// The attributes of the character at `index` and, if asked, the range of its run. An
    /// index at or past the end answers the last character's attributes (empty attributes for
    /// an empty string).
    const TextAttributes& attributesAt(std::size_t index,
                                       TextRange* effectiveRange = nullptr) const;
    const std::vector<AttributeRun>& runs() const { return m_runs; }

    AttributedString substring(TextRange range) const;

    /// Replaces every attribute in the range.
    void setAttributes(const TextAttributes& attributes, TextRange range);
    /// Sets the attributes present in `attributes`, keeping the others.
    void addAttributes(const TextAttributes& attributes, TextRange range);
    void setFont(const Font& font, TextRange range);
    void setForegroundColor(const gfx::Color& color, TextRange range);
    void setParagraphStyle(const ParagraphStyle& style, TextRange range);
    void setKern(double kern, TextRange range);
    void setShadow(const TextShadow& shadow, TextRange range);
    void setCustom(const std::string& key, const AttributeValue& value, TextRange range);
    void removeCustom(std::string_view key, TextRange range);
    /// Sets the size of every font in the text (characters without a font get the default
    /// font at that size).
    void setFontSize(double size);

    void append(const AttributedString& other);
    /// Replaces a range with UTF-8 text, which takes the attributes of the first replaced
    /// character (of the character before it when the range is empty).
    void replaceCharacters(TextRange range, std::string_view utf8);

    friend bool operator==(const AttributedString&, const AttributedString&) = default;

    /// The whole text.
    TextRange fullRange() const { return {0, m_text.size()}; }

private:
    TextRange clipped(TextRange range) const;
    /// Splits runs so that one starts at `index` (< length); returns its position in m_runs.
    std::size_t splitAt(std::size_t index);
    void modify(TextRange range, const std::function<void(TextAttributes&)>& change);
    void coalesce();

    std::u32string m_text;
    std::vector<AttributeRun> m_runs;
};

} // namespace typeset
