#include "platform/base/PropertyList.h"

#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/Strings.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <string_view>
#include <vector>

namespace base {

namespace {

/// Seconds from 1970-01-01 to 2001-01-01, the epoch of property-list dates.
constexpr double kPlistEpoch = 978307200.0;

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPointer = std::unique_ptr<void, PlistDeleter>;

Error malformed(const std::string& message) {
    return Error(DataError::Malformed, message);
}

// ---- Checks before parsing -----------------------------------------------------------------

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.compare(at, prefix.size(), prefix) == 0;
}

/// Nesting of <array> and <dict> elements; comments, CDATA, declarations and self-closing
/// elements do not count.
std::optional<Error> checkXml(std::string_view text) {
    std::size_t depth = 0;
    std::size_t i = 0;
    auto skipPast = [&](std::string_view end) {
        const std::size_t found = text.find(end, i);
        i = found == std::string_view::npos ? text.size() : found + end.size();
    };
    while (i < text.size()) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        if (startsWith(text, i, "<!--")) {
            skipPast("-->");
        } else if (startsWith(text, i, "<![CDATA[")) {
            skipPast("]]>");
        } else if (startsWith(text, i, "<?") || startsWith(text, i, "<!")) {
            skipPast(">");
        } else if (startsWith(text, i, "</array") || startsWith(text, i, "</dict")) {
            if (depth > 0) {
                --depth;
            }
            skipPast(">");
        } else if (startsWith(text, i, "<array") || startsWith(text, i, "<dict")) {
            const std::size_t close = text.find('>', i);
            if (close == std::string_view::npos) {
                break;
            }
            const bool selfClosing = close > i && text[close - 1] == '/';
            i = close + 1;
            if (!selfClosing && ++depth > PropertyList::kMaxDepth) {
                return malformed("property list nested deeper than " +
                                 std::to_string(PropertyList::kMaxDepth) + " levels");
            }
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

/// Reads the object graph of a binary list ("bplist00") far enough to know its nesting depth
/// and the number of objects libplist would build (shared references are expanded), and
/// refuses cycles.
class BinaryPlistChecker {
public:
    explicit BinaryPlistChecker(std::span<const std::uint8_t> data) : m_data(data) {}

    std::optional<Error> check() {
        constexpr std::size_t kHeader = 8;
        constexpr std::size_t kTrailer = 32;
        if (m_data.size() < kHeader + kTrailer + 1) {
            return malformed("binary property list too short");
        }
        const std::size_t trailer = m_data.size() - kTrailer;
        m_offsetSize = m_data[trailer + 6];
        m_refSize = m_data[trailer + 7];
        const std::uint64_t objectCount = readNumber(trailer + 8, 8);
        const std::uint64_t top = readNumber(trailer + 16, 8);
        m_tableOffset = readNumber(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8 ||
            objectCount == 0 || top >= objectCount || m_tableOffset < kHeader ||
            m_tableOffset > trailer) {
            return malformed("binary property list trailer is invalid");
        }
        if (objectCount > PropertyList::kMaxObjects) {
            return malformed("binary property list has too many objects");
        }
        if ((trailer - m_tableOffset) / m_offsetSize < objectCount) {
            return malformed("binary property list offset table is truncated");
        }
        m_objectCount = objectCount;
        m_state.assign(objectCount, State::Unvisited);
        m_depth.assign(objectCount, 0);
        m_expanded.assign(objectCount, 0);
        return walk(top);
    }

private:
    enum class State : std::uint8_t { Unvisited, Open, Done };

    struct Frame {
        std::uint64_t object;
        std::uint64_t refsAt;   // position of the first reference
        std::uint64_t refCount; // references still to visit come after `next`
        std::uint64_t next = 0;
        std::uint32_t deepestChild = 0;
        std::uint64_t expanded = 1;
    };

    std::uint64_t readNumber(std::uint64_t at, std::size_t size) const {
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < size; ++k) {
            value = (value << 8) | m_data[at + k];
        }
        return value;
    }

    /// Where object `index` starts, or nullopt when the offset points outside the object area.
    std::optional<std::uint64_t> objectOffset(std::uint64_t index) const {
        const std::uint64_t offset = readNumber(m_tableOffset + index * m_offsetSize, m_offsetSize);
        if (offset < 8 || offset >= m_tableOffset) {
            return std::nullopt;
        }
        return offset;
    }

    /// True when the string object whose characters start at `at` holds no NUL character
    /// (libplist aborts on strings and keys with one inside) and, in UTF-16, no unpaired
    /// surrogate (libplist would drop it silently, where XML refuses it). Strings that run past
    /// the object area are left to libplist, which refuses them.
    bool stringIsText(unsigned type, std::uint64_t at, std::uint64_t count) const {
        const std::uint64_t unit = type == 0x6 ? 2 : 1;
        if (count > (m_tableOffset - at) / unit) {
            return true;
        }
        if (unit == 1) {
            return std::find(m_data.begin() + static_cast<std::ptrdiff_t>(at),
                             m_data.begin() + static_cast<std::ptrdiff_t>(at + count),
                             0) == m_data.begin() + static_cast<std::ptrdiff_t>(at + count);
        }
        bool expectLow = false;
        for (std::uint64_t k = 0; k < count; ++k) {
            const auto value = static_cast<std::uint16_t>(readNumber(at + 2 * k, 2));
            const bool high = value >= 0xD800 && value <= 0xDBFF;
            const bool low = value >= 0xDC00 && value <= 0xDFFF;
            if (value == 0 || low != expectLow) {
                return false;
            }
            expectLow = high;
        }
        return !expectLow;
    }

    /// For containers, the position and number of references; {0, 0} for leaves. Nothing for
    /// an object that cannot be read, or a string holding a NUL character.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> references(std::uint64_t index) const {
        const auto offset = objectOffset(index);
        if (!offset) {
            return std::nullopt;
        }
        const std::uint8_t marker = m_data[*offset];
        const unsigned type = marker >> 4;
        const bool string = type == 0x5 || type == 0x6 || type == 0x7;
        if (type != 0xA && type != 0xC && type != 0xD && !string) {
            return std::make_pair(std::uint64_t{0}, std::uint64_t{0});
        }
        std::uint64_t count = marker & 0x0F;
        std::uint64_t at = *offset + 1;
        if (count == 0x0F) {
            // The count follows as an integer object: 0x1n then 2^n bytes.
            if (at >= m_tableOffset || (m_data[at] >> 4) != 0x1) {
                return std::nullopt;
            }
            const std::size_t size = std::size_t{1} << (m_data[at] & 0x0F);
            if (size > 8 || at + 1 + size > m_tableOffset) {
                return std::nullopt;
            }
            count = readNumber(at + 1, size);
            at += 1 + size;
        }
        if (string) {
            if (!stringIsText(type, at, count)) {
                return std::nullopt;
            }
            return std::make_pair(std::uint64_t{0}, std::uint64_t{0});
        }
        // References may repeat (writers share equal objects), so a container can hold more
        // of them than there are objects; they must fit in the data.
        const std::uint64_t room = at <= m_tableOffset ? (m_tableOffset - at) / m_refSize : 0;
        if (count > room || (type == 0xD && count > room / 2)) {
            return std::nullopt;
        }
        const std::uint64_t refs = type == 0xD ? count * 2 : count;
        return std::make_pair(at, refs);
    }

    std::optional<Error> enter(std::uint64_t index, std::vector<Frame>& stack) {
        const auto refs = references(index);
        if (!refs) {
            return malformed("binary property list object " + std::to_string(index) +
                             " is invalid");
        }
        if (stack.size() >= PropertyList::kMaxDepth) {
            return malformed("property list nested deeper than " +
                             std::to_string(PropertyList::kMaxDepth) + " levels");
        }
        m_state[index] = State::Open;
        stack.push_back(Frame{index, refs->first, refs->second});
        return std::nullopt;
    }

    std::optional<Error> walk(std::uint64_t top) {
        std::vector<Frame> stack;
        if (auto error = enter(top, stack)) {
            return error;
        }
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next < frame.refCount) {
                const std::uint64_t child =
                    readNumber(frame.refsAt + frame.next * m_refSize, m_refSize);
                ++frame.next;
                if (child >= m_objectCount) {
                    return malformed("binary property list reference out of range");
                }
                switch (m_state[child]) {
                case State::Open:
                    return malformed("binary property list refers to itself");
                case State::Done:
                    frame.deepestChild = std::max(frame.deepestChild, m_depth[child]);
                    frame.expanded += m_expanded[child];
                    break;
                case State::Unvisited:
                    if (auto error = enter(child, stack)) {
                        return error;
                    }
                    continue;
                }
            } else {
                const Frame done = frame;
                stack.pop_back();
                m_state[done.object] = State::Done;
                m_depth[done.object] = done.deepestChild + 1;
                m_expanded[done.object] = done.expanded;
                if (done.expanded > PropertyList::kMaxObjects) {
                    return malformed("binary property list expands to too many objects");
                }
                if (!stack.empty()) {
                    Frame& parent = stack.back();
                    parent.deepestChild = std::max(parent.deepestChild, m_depth[done.object]);
                    parent.expanded += done.expanded;
                }
            }
            if (!stack.empty() && stack.back().expanded > PropertyList::kMaxObjects) {
                return malformed("binary property list expands to too many objects");
            }
        }
        if (m_depth[top] > PropertyList::kMaxDepth) {
            return malformed("property list nested too deeply");
        }
        return std::nullopt;
    }

    std::span<const std::uint8_t> m_data;
    std::size_t m_offsetSize = 0;
    std::size_t m_refSize = 0;
    std::uint64_t m_tableOffset = 0;
    std::uint64_t m_objectCount = 0;
    std::vector<State> m_state;
    std::vector<std::uint32_t> m_depth;
    std::vector<std::uint64_t> m_expanded;
};

// ---- libplist nodes <-> Value --------------------------------------------------------------

std::string takeString(char* text) {
    std::string result = text != nullptr ? text : "";
    std::free(text);
    return result;
}

/// Dates are kept to the millisecond: libplist passes them through a double of seconds since
/// 2001 and reads back whole seconds (truncated) and the magnitude of the rest in truncated
/// microseconds, so finer parts do not survive a round trip.
double toMilliseconds(double seconds) {
    return std::round(seconds * 1000) / 1000;
}

/// A date as libplist takes it: seconds since 2001 in 32 bits (towards zero) and microseconds
/// of the same sign. Nothing out of range. A date less than a second before 2001 becomes a
/// whole second: libplist would read it back after 2001.
std::optional<std::pair<std::int32_t, std::int32_t>> plistDateParts(const Date& date) {
    double since = toMilliseconds(date.secondsSince1970 - kPlistEpoch);
    if (since > -1 && since < 0) {
        since = std::round(since);
    }
    const double seconds = std::trunc(since);
    if (!std::isfinite(since) || seconds < std::numeric_limits<std::int32_t>::min() ||
        seconds > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    const auto microseconds = std::lround((since - seconds) * 1e6);
    return std::make_pair(static_cast<std::int32_t>(seconds),
                          static_cast<std::int32_t>(microseconds));
}

/// The date libplist read as whole seconds (truncated) and the magnitude of the rest.
Date dateFromPlist(std::int32_t seconds, std::int32_t microseconds) {
    const double rest = std::abs(static_cast<double>(microseconds)) / 1e6;
    const double since = seconds < 0 ? seconds - rest : seconds + rest;
    return Date(kPlistEpoch + toMilliseconds(since));
}

/// Text of a string or key must be UTF-8 without NUL characters, in both formats, so that every
/// list read can be written again and read back to the same value.
bool isPlistText(std::string_view text) {
    return text.find('\0') == std::string_view::npos && isValidUtf8(text);
}

Error badText(std::string_view what) {
    return malformed(std::string("property list ") + std::string(what) +
                     " is not UTF-8 text without NUL characters");
}

/// Converts libplist's tree. The documents reaching here hold no NUL inside strings or keys
/// (checked on the bytes before parsing), so libplist's asserting string getters are safe;
/// strings are still read by pointer and length and checked again.
class NodeReader {
public:
    std::optional<Error> error;

    Value read(plist_t node, std::size_t depth) {
        if (error) {
            return Value();
        }
        if (depth > PropertyList::kMaxDepth) {
            error = malformed("property list nested too deeply");
            return Value();
        }
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return Value(flag != 0);
        }
        case PLIST_UINT: {
            std::uint64_t number = 0;
            plist_get_uint_val(node, &number);
            // Property lists store signed 64-bit integers; libplist hands them over as raw bits.
            return Value(static_cast<std::int64_t>(number));
        }
        case PLIST_UID: {
            std::uint64_t number = 0;
            plist_get_uid_val(node, &number);
            return Value(static_cast<std::int64_t>(number));
        }
        case PLIST_REAL: {
            double number = 0;
            plist_get_real_val(node, &number);
            return Value(number);
        }
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            const std::string_view view =
                text != nullptr ? std::string_view(text, length) : std::string_view();
            if (!isPlistText(view)) {
                error = badText("string");
                return Value();
            }
            return Value(std::string(view));
        }
        case PLIST_KEY: {
            char* text = nullptr;
            plist_get_key_val(node, &text);
            std::string key = takeString(text);
            if (!isPlistText(key)) {
                error = badText("key");
                return Value();
            }
            return Value(std::move(key));
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            Bytes data;
            if (bytes != nullptr && length > 0) {
                const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
                data.assign(begin, begin + length);
            }
            return Value(std::move(data));
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0;
            std::int32_t microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            const Date date = dateFromPlist(seconds, microseconds);
            // libplist turns a date it cannot hold (NaN, before 1933 or after 2069, in either
            // format) into the least 32-bit value or another one out of range: refused, as is
            // anything that could not be written back.
            if (seconds == std::numeric_limits<std::int32_t>::min() || microseconds <= -1000000 ||
                microseconds >= 1000000 || !plistDateParts(date)) {
                error = malformed("property list date out of range");
                return Value();
            }
            return Value(date);
        }
        case PLIST_ARRAY: {
            Value::Array array;
            const std::uint32_t count = plist_array_get_size(node);
            array.reserve(count);
            for (std::uint32_t i = 0; i < count && !error; ++i) {
                array.push_back(read(plist_array_get_item(node, i), depth + 1));
            }
            return Value(std::move(array));
        }
        case PLIST_DICT: {
            Value::Dictionary dictionary;
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            while (!error) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iterator, &key, &item);
                if (item == nullptr) {
                    std::free(key);
                    break;
                }
                std::string name = takeString(key);
                if (!isPlistText(name)) {
                    error = badText("key");
                    break;
                }
                Value member = read(item, depth + 1);
                dictionary.insert_or_assign(std::move(name), std::move(member));
            }
            std::free(iterator);
            return Value(std::move(dictionary));
        }
        case PLIST_NONE:
            break;
        }
        return Value();
    }
};

Expected<PlistPointer> nodeFromValue(const Value& value, std::size_t depth) {
    if (depth > PropertyList::kMaxDepth) {
        return malformed("value nested too deeply for a property list");
    }
    if (const auto flag = value.asBool()) {
        return PlistPointer(plist_new_bool(*flag ? 1 : 0));
    }
    if (const auto integer = value.asInteger()) {
        return PlistPointer(plist_new_uint(static_cast<std::uint64_t>(*integer)));
    }
    if (const auto number = value.asDouble()) {
        return PlistPointer(plist_new_real(*number));
    }
    if (const auto* text = value.asString()) {
        if (!isPlistText(*text)) {
            return badText("string");
        }
        return PlistPointer(plist_new_string(text->c_str()));
    }
    if (const auto* data = value.asData()) {
        return PlistPointer(
            plist_new_data(reinterpret_cast<const char*>(data->data()), data->size()));
    }
    if (const auto date = value.asDate()) {
        const auto parts = plistDateParts(*date);
        if (!parts) {
            return malformed("date out of the range of a property list");
        }
        return PlistPointer(plist_new_date(parts->first, parts->second));
    }
    if (const auto* elements = value.asArray()) {
        PlistPointer array(plist_new_array());
        for (const auto& element : *elements) {
            auto node = nodeFromValue(element, depth + 1);
            if (!node) {
                return node.error();
            }
            plist_array_append_item(array.get(), node->release());
        }
        return array;
    }
    if (const auto* members = value.asDictionary()) {
        PlistPointer dictionary(plist_new_dict());
        for (const auto& [key, element] : *members) {
            if (!isPlistText(key)) {
                return badText("key");
            }
            auto node = nodeFromValue(element, depth + 1);
            if (!node) {
                return node.error();
            }
            plist_dict_set_item(dictionary.get(), key.c_str(), node->release());
        }
        return dictionary;
    }
    return malformed("a property list cannot hold null");
}

} // namespace

Expected<Value> PropertyList::parse(std::span<const std::uint8_t> data, std::size_t maxBytes) {
    if (data.size() > maxBytes || data.size() > std::numeric_limits<std::uint32_t>::max()) {
        return Error(DataError::TooLarge, "property list of " + std::to_string(data.size()) +
                                              " bytes exceeds the cap of " +
                                              std::to_string(maxBytes));
    }
    if (data.empty()) {
        return malformed("empty property list");
    }
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    const bool binary = text.starts_with("bplist00");
    if (!binary && text.find('\0') != std::string_view::npos) {
        // libplist keeps a NUL inside a string or key and then asserts on it.
        return malformed("XML property list holds a NUL byte");
    }
    if (auto error = binary ? BinaryPlistChecker(data).check() : checkXml(text)) {
        return *error;
    }
    plist_t root = nullptr;
    if (binary) {
        plist_from_bin(text.data(), static_cast<std::uint32_t>(text.size()), &root);
    } else {
        plist_from_xml(text.data(), static_cast<std::uint32_t>(text.size()), &root);
    }
    if (root == nullptr) {
        return malformed(binary ? "malformed binary property list" : "malformed XML property list");
    }
    const PlistPointer owner(root);
    NodeReader reader;
    Value value = reader.read(root, 0);
    if (reader.error) {
        return *reader.error;
    }
    return value;
}

Expected<Value> PropertyList::parseFile(const std::filesystem::path& path, std::size_t maxBytes) {
    auto bytes = Files::readFile(path, maxBytes);
    if (!bytes) {
        return bytes.error();
    }
    auto value = parse(*bytes, maxBytes);
    if (!value) {
        return Error(value.error().code, path.string() + ": " + value.error().message);
    }
    return value;
}

Expected<Bytes> PropertyList::serialize(const Value& value, Format format) {
    auto root = nodeFromValue(value, 0);
    if (!root) {
        return root.error();
    }
    char* output = nullptr;
    std::uint32_t length = 0;
    if (format == Format::Xml) {
        plist_to_xml(root->get(), &output, &length);
    } else {
        plist_to_bin(root->get(), &output, &length);
    }
    if (output == nullptr) {
        return malformed("libplist could not write the property list");
    }
    Bytes bytes(reinterpret_cast<const std::uint8_t*>(output),
                reinterpret_cast<const std::uint8_t*>(output) + length);
    if (format == Format::Xml) {
        plist_to_xml_free(output);
    } else {
        plist_to_bin_free(output);
    }
    return bytes;
}

std::error_code PropertyList::writeFile(const std::filesystem::path& path, const Value& value,
                                        Format format) {
    auto bytes = serialize(value, format);
    if (!bytes) {
        Log::warning("plist", "cannot write " + path.string() + ": " + bytes.error().describe());
        return bytes.error().code;
    }
    return Files::writeAtomically(path, *bytes);
}

} // namespace base
