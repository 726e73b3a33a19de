/*
 * Checks that property lists in XML and binary form read into the same Value tree and write back
 * to bytes that read again, and that bad input comes back as an error value instead of ending the
 * process. binaryList and binaryDictionary build binary lists by hand: the header, the objects,
 * the offset table and the 32-byte trailer. Each test can then bend one part, such as a reference,
 * a string's bytes or a date's bits. expectedSample is the tree that the XML text, the bundled
 * binary bytes and a file on disk must all match. Limits are tested through parse's size cap and
 * PropertyList::kMaxDepth.
 */
#include "platform/base/PropertyList.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::PropertyList;
using base::Value;

/// The dictionary both sample lists below hold.
Value expectedSample() {
    // Each key has a matching element in kSampleXml. big is 2^53 + 1, which a double cannot hold,
    // so it only compares equal if integers are kept as integers all the way through.
    return Value(Value::Dictionary{
        {"big", 9007199254740993},
        {"blob", base::Bytes{0x00, 0xff, 0x10}},
        {"count", -42},
        {"flag", true},
        {"list", Value::Array{1, "two", false}},
        {"name", "caf\xc3\xa9"},
        {"nested", Value::Dictionary{{"k", "v"}}},
        {"ratio", 0.25},
        {"when", base::Date(1577934245)}, // 2020-01-02T03:04:05Z
    });
}

// The comment holds array tags, so a reader that counted tags inside comments would see unclosed
// nesting; the sample reads only if comments are skipped whole.
constexpr const char* kSampleXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<!-- <array><array> in a comment does not nest -->
<dict>
  <key>big</key><integer>9007199254740993</integer>
  <key>blob</key><data>AP8Q</data>
  <key>count</key><integer>-42</integer>
  <key>flag</key><true/>
  <key>list</key><array><integer>1</integer><string>two</string><false/></array>
  <key>name</key><string>café</string>
  <key>nested</key><dict><key>k</key><string>v</string></dict>
  <key>ratio</key><real>0.25</real>
  <key>when</key><date>2020-01-02T03:04:05Z</date>
</dict>
</plist>
)";

// The same dictionary as a binary list written by another implementation.
const std::vector<std::uint8_t> kSampleBinary = {
    0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd9, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
    0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x12, 0x13, 0x16, 0x17, 0x53, 0x62, 0x69, 0x67, 0x54,
    0x62, 0x6c, 0x6f, 0x62, 0x55, 0x63, 0x6f, 0x75, 0x6e, 0x74, 0x54, 0x66, 0x6c, 0x61, 0x67, 0x54,
    0x6c, 0x69, 0x73, 0x74, 0x54, 0x6e, 0x61, 0x6d, 0x65, 0x56, 0x6e, 0x65, 0x73, 0x74, 0x65, 0x64,
    0x55, 0x72, 0x61, 0x74, 0x69, 0x6f, 0x54, 0x77, 0x68, 0x65, 0x6e, 0x13, 0x00, 0x20, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01, 0x43, 0x00, 0xff, 0x10, 0x13, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xd6, 0x09, 0xa3, 0x0f, 0x10, 0x11, 0x10, 0x01, 0x53, 0x74, 0x77, 0x6f, 0x08, 0x64, 0x00, 0x63,
    0x00, 0x61, 0x00, 0x66, 0x00, 0xe9, 0xd1, 0x14, 0x15, 0x51, 0x6b, 0x51, 0x76, 0x23, 0x3f, 0xd0,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0x41, 0xc1, 0xde, 0xca, 0x92, 0x80, 0x00, 0x00, 0x08,
    0x1b, 0x1f, 0x24, 0x2a, 0x2f, 0x34, 0x39, 0x40, 0x46, 0x4b, 0x54, 0x58, 0x61, 0x62, 0x66, 0x68,
    0x6c, 0x6d, 0x76, 0x79, 0x7b, 0x7d, 0x86, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x8f};

base::Bytes bytesOf(const std::string& text) {
    return base::bytesFromString(text);
}

/// A binary list of arrays (by their references) and integer leaves (no references given).
base::Bytes binaryList(const std::vector<std::vector<std::uint16_t>>& objects, std::uint64_t top) {
    // Every object gets a 4-byte offset and every reference takes 2 bytes. An empty inner vector
    // becomes the leaf integer 1 instead of an empty array, so leaves need no references.
    base::Bytes out = bytesOf("bplist00");
    std::vector<std::uint32_t> offsets;
    for (const auto& refs : objects) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        if (refs.empty()) {
            out.insert(out.end(), {0x10, 0x01}); // the integer 1
            continue;
        }
        // Counts under 15 fit in the marker's low four bits. From 15 on, those bits are all ones
        // and the count follows as a 2-byte integer object, so one array can list up to 65535
        // references.
        if (refs.size() < 15) {
            out.push_back(static_cast<std::uint8_t>(0xA0 | refs.size()));
        } else {
            out.insert(out.end(), {0xAF, 0x11, static_cast<std::uint8_t>(refs.size() >> 8),
                                   static_cast<std::uint8_t>(refs.size() & 0xFF)});
        }
        // References are written big-endian, high byte first; for example, 2000 becomes 0x07,
        // 0xD0.
        for (const auto ref : refs) {
            out.push_back(static_cast<std::uint8_t>(ref >> 8));
            out.push_back(static_cast<std::uint8_t>(ref & 0xFF));
        }
    }
    // The offset table starts right after the last object, and its position becomes the third
    // number in the trailer.
    const std::uint64_t table = out.size();
    for (const auto offset : offsets) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(offset >> shift));
        }
    }
    // Six unused bytes come first, then offset size 4 and reference size 2, matching how the loops
    // above wrote offsets and references.
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 4, 2});
    // The object count, the index of the top object and the table position follow, each as 8 bytes
    // big-endian. This completes the 32-byte trailer.
    for (const std::uint64_t number : {static_cast<std::uint64_t>(objects.size()), top, table}) {
        for (int shift = 56; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(number >> shift));
        }
    }
    return out;
}

// No format is passed, so parse must tell XML from binary on its own. The tree must be the same
// from text, from the bundled bytes and from a file on disk.
TEST(PropertyList, ReadsXmlAndBinaryLists) {
    const auto xml = PropertyList::parse(bytesOf(kSampleXml));
    ASSERT_TRUE(xml) << xml.error().describe();
    EXPECT_EQ(*xml, expectedSample());
    const auto binary = PropertyList::parse(kSampleBinary);
    ASSERT_TRUE(binary) << binary.error().describe();
    EXPECT_EQ(*binary, expectedSample());

    testsupport::TempDir folder;
    const auto file = folder.write("colors.plist", kSampleXml);
    const auto fromFile = PropertyList::parseFile(file);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(*fromFile, expectedSample());
}

TEST(PropertyList, MalformedInputIsAnErrorValue) {
    struct Case {
        const char* name;
        base::Bytes bytes;
        std::size_t cap;
        base::DataError expected;
    };
    // Dropping the last ten bytes cuts into the 32-byte trailer, so its counts and table position
    // can no longer be read.
    std::vector<std::uint8_t> truncated(kSampleBinary.begin(), kSampleBinary.end() - 10);
    std::vector<std::uint8_t> badTrailer = kSampleBinary;
    // The trailer is the last 32 bytes and its seventh byte is the offset size, so it sits at size
    // - 32 + 6 = size - 26.
    badTrailer[badTrailer.size() - 26] = 0; // offset size 0
    // cap is parse's size limit. The sample XML is longer than 100 bytes, so the last case must
    // report TooLarge rather than Malformed; every other case uses the default cap.
    const Case cases[] = {
        {"empty", {}, PropertyList::kDefaultMaxBytes, base::DataError::Malformed},
        {"text", bytesOf("hello"), PropertyList::kDefaultMaxBytes, base::DataError::Malformed},
        {"unclosed XML", bytesOf("<plist><dict><key>a</key>"), PropertyList::kDefaultMaxBytes,
         base::DataError::Malformed},
        {"truncated binary", truncated, PropertyList::kDefaultMaxBytes, base::DataError::Malformed},
        {"bad trailer", badTrailer, PropertyList::kDefaultMaxBytes, base::DataError::Malformed},
        {"over the cap", bytesOf(kSampleXml), 100, base::DataError::TooLarge},
    };
    for (const auto& c : cases) {
        const auto result = PropertyList::parse(c.bytes, c.cap);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().code, base::make_error_code(c.expected)) << c.name;
    }
    testsupport::TempDir folder;
    // A folder is not a readable list, so parseFile must fail for it as well.
    EXPECT_FALSE(PropertyList::parseFile(folder.path()));
}

/// A binary list of one dictionary {key: value}; `key` and `value` are whole string objects
/// (marker byte first).
base::Bytes binaryDictionary(const base::Bytes& key, const base::Bytes& value) {
    // Every offset is a single byte, so the whole list must stay under 256 bytes; the keys and
    // values passed in are a few bytes each.
    base::Bytes out = bytesOf("bplist00");
    const std::uint8_t dictionary = static_cast<std::uint8_t>(out.size());
    // 0xD1 marks a dictionary with one entry, whose key is object 1 and whose value is object 2,
    // in one-byte references.
    out.insert(out.end(), {0xD1, 0x01, 0x02});
    const std::uint8_t keyAt = static_cast<std::uint8_t>(out.size());
    out.insert(out.end(), key.begin(), key.end());
    const std::uint8_t valueAt = static_cast<std::uint8_t>(out.size());
    out.insert(out.end(), value.begin(), value.end());
    const std::uint8_t table = static_cast<std::uint8_t>(out.size());
    out.insert(out.end(), {dictionary, keyAt, valueAt});
    // Offset size 1 and reference size 1 come first. Then come three objects, top object 0 and the
    // table's position, each as an 8-byte big-endian number.
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 1, 1});
    for (const std::uint8_t number : {std::uint8_t{3}, std::uint8_t{0}, table}) {
        out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, number});
    }
    return out;
}

base::Bytes asciiObject(const std::string& text) {
    // The length sits in the marker's low four bits, so this helper suits texts of at most 14
    // bytes.
    base::Bytes out{static_cast<std::uint8_t>(0x50 | text.size())};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

base::Bytes utf16Object(const std::vector<std::uint16_t>& units) {
    // The low four bits hold the length in UTF-16 units, not bytes, and each unit is written
    // big-endian.
    base::Bytes out{static_cast<std::uint8_t>(0x60 | units.size())};
    for (const auto unit : units) {
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    }
    return out;
}

// libplist asserts on a NUL inside a string or key, and keeps bytes that are not UTF-8, which
// its binary writer then cannot encode: both are refused when read, in either format.
TEST(PropertyList, TextMustBeUtf8WithoutNul) {
    using namespace std::string_literals;
    // Each XML case continues this head and closes the dictionary itself, so only the bad text
    // differs from a valid list.
    const std::string head = "<plist version=\"1.0\"><dict><key>";
    struct Case {
        const char* name;
        base::Bytes bytes;
    };
    // The s suffix keeps an embedded \0 inside the std::string; a plain literal would stop at the
    // NUL when appended.
    const Case cases[] = {
        {"XML string with NUL", bytesOf(head + "k</key><string>a\0b"s + "</string></dict></plist>")},
        {"XML key with NUL", bytesOf(head + "k\0"s + "</key><string>v</string></dict></plist>")},
        {"XML CDATA with NUL",
         bytesOf(head + "k</key><string><![CDATA[a\0]]>"s + "</string></dict></plist>")},
        {"XML string not UTF-8", bytesOf(head + "k</key><string>a\xff</string></dict></plist>")},
        {"XML key not UTF-8", bytesOf(head + "\xc3(</key><string>v</string></dict></plist>")},
        {"XML surrogate reference",
         bytesOf(head + "k</key><string>&#xD800;</string></dict></plist>")},
        {"binary string with NUL", binaryDictionary(asciiObject("k"), asciiObject("a\0b"s))},
        {"binary key with NUL", binaryDictionary(asciiObject("k\0"s), asciiObject("v"))},
        {"binary UTF-16 with NUL", binaryDictionary(asciiObject("k"), utf16Object({0x61, 0}))},
        {"binary string not UTF-8", binaryDictionary(asciiObject("k"), asciiObject("a\xff"))},
        {"binary key not UTF-8", binaryDictionary(asciiObject("\xe9"), asciiObject("v"))},
        {"binary lone surrogate", binaryDictionary(asciiObject("k"), utf16Object({0xD800, 0x61}))},
    };
    for (const auto& c : cases) {
        const auto result = PropertyList::parse(c.bytes);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().code, base::make_error_code(base::DataError::Malformed)) << c.name;
    }
    // The same builder with good text reads, so the cases above fail for their text only.
    const auto good = PropertyList::parse(
        binaryDictionary(asciiObject("k"), utf16Object({0x63, 0x61, 0x66, 0xE9, 0xD83D, 0xDE00})));
    // The units are c, a, f, é and the surrogate pair D83D DE00. The pair joins to U+1F600, which
    // becomes the four UTF-8 bytes f0 9f 98 80 in the expected text.
    ASSERT_TRUE(good) << good.error().describe();
    EXPECT_EQ(*good, Value(Value::Dictionary{{"k", "caf\xc3\xa9\xf0\x9f\x98\x80"}}));

    // Nothing is written that could not be read back.
    for (const auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        // In both formats, serialize refuses the same text that parse refuses: an embedded NUL, a
        // byte that is not UTF-8, and such a byte in a key.
        EXPECT_FALSE(PropertyList::serialize(Value("a\0b"s), format));
        EXPECT_FALSE(PropertyList::serialize(Value("a\xff"), format));
        EXPECT_FALSE(PropertyList::serialize(Value(Value::Dictionary{{"\xff", 1}}), format));
    }
}

// libplist reads dates back as truncated seconds and the magnitude of the rest: dates are kept
// to the millisecond, before 2001 as after, and a date it cannot hold is refused.
TEST(PropertyList, DatesReadBackToTheMillisecond) {
    // This is the count of seconds from 1970 to the start of 2001. Each case is written relative
    // to it, and a failure prints the offset from it.
    constexpr double k2001 = 978307200.0;
    struct Case {
        double written;
        double read;
    };
    // Each case pairs a written date with the one expected back. For example, 0.1234567 s after
    // 2001 comes back as 0.123, cut to the millisecond, while -1.5 and -86400.25 come back whole.
    for (const Case c : {Case{k2001 - 1.5, k2001 - 1.5}, Case{k2001 - 86400.25, k2001 - 86400.25},
                         Case{k2001 + 0.1234567, k2001 + 0.123}, Case{k2001 - 0.25, k2001},
                         Case{k2001 + 2e9 + 0.5, k2001 + 2e9 + 0.5}}) {
        const Value value(Value::Dictionary{{"when", base::Date(c.written)}});
        const auto bytes = PropertyList::serialize(value, PropertyList::Format::Binary);
        ASSERT_TRUE(bytes);
        const auto back = PropertyList::parse(*bytes);
        ASSERT_TRUE(back) << back.error().describe();
        // find's result is used unchecked, so the written dictionary must keep the key "when".
        const auto date = back->find("when")->asDate();
        ASSERT_TRUE(date);
        EXPECT_NEAR(date->secondsSince1970, c.read, 1e-6) << c.written - k2001;
        // And again: what was read writes the same bytes.
        EXPECT_EQ(*PropertyList::serialize(*back, PropertyList::Format::Binary), *bytes);
    }
    // A binary date of NaN: libplist would hand over any 32-bit number of seconds.
    const auto nan = PropertyList::parse(binaryDictionary(
        asciiObject("k"), base::Bytes{0x33, 0x7F, 0xF8, 0, 0, 0, 0, 0, 0}));
    // The eight bytes after the date marker 0x33 are the date's double, here a NaN pattern, which
    // must be refused as Malformed.
    ASSERT_FALSE(nan);
    EXPECT_EQ(nan.error().code, base::make_error_code(base::DataError::Malformed));
    // XML dates past libplist's range came out as 1932.
    for (const char* when : {"9999-12-31T23:59:59Z", "1800-01-01T00:00:00Z"}) {
        // Both dates lie outside what a signed 32-bit count of seconds since 1970 can hold, and
        // both must be refused.
        const auto far = PropertyList::parse(bytesOf(std::string("<plist><dict><key>d</key><date>") +
                                                     when + "</date></dict></plist>"));
        EXPECT_FALSE(far) << when;
    }
    // This is one second past the largest signed 32-bit count of seconds since 1970, so it must
    // still read.
    EXPECT_TRUE(PropertyList::parse(
        bytesOf("<plist><dict><key>d</key><date>2038-01-19T03:14:08Z</date></dict></plist>")));
}

// Inputs built to exhaust the stack or memory of a naive reader.
TEST(PropertyList, HostileNestingAndSharingAreRefused) {
    // Builds depth nested arrays around one empty array, so the innermost array sits at level
    // depth + 1.
    auto nestedXml = [](std::size_t depth) {
        std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
        for (std::size_t i = 0; i < depth; ++i) {
            text += "<array>";
        }
        text += "<array/>";
        for (std::size_t i = 0; i < depth; ++i) {
            text += "</array>";
        }
        return text + "</plist>";
    };
    EXPECT_TRUE(PropertyList::parse(bytesOf(nestedXml(100))));
    // One level past kMaxDepth is refused. So is a depth of 200000, which must come back as an
    // error instead of ending the process.
    EXPECT_FALSE(PropertyList::parse(bytesOf(nestedXml(PropertyList::kMaxDepth + 1))));
    EXPECT_FALSE(PropertyList::parse(bytesOf(nestedXml(200000))));

    // Sanity of the builder: [1, 1] through a shared reference.
    const auto shared = PropertyList::parse(binaryList({{}, {0, 0}}, 1));
    ASSERT_TRUE(shared) << shared.error().describe();
    EXPECT_EQ(*shared, Value(Value::Array{1, 1}));

    // Each level refers twice to the level below: 2^40 objects once expanded.
    std::vector<std::vector<std::uint16_t>> bomb = {{}};
    // Object 0 is the leaf, and object i refers twice to object i - 1. Expanding object 40 would
    // give 2^40 leaves, though the list holds only 41 objects.
    for (std::uint16_t i = 1; i <= 40; ++i) {
        bomb.push_back({static_cast<std::uint16_t>(i - 1), static_cast<std::uint16_t>(i - 1)});
    }
    // A chain deeper than the cap.
    std::vector<std::vector<std::uint16_t>> chain = {{}};
    // There are 2001 objects, each referring to the one before, so top object 2000 sits 2000
    // levels above the leaf.
    for (std::uint16_t i = 1; i <= 2000; ++i) {
        chain.push_back({static_cast<std::uint16_t>(i - 1)});
    }
    struct Case {
        const char* name;
        base::Bytes bytes;
    };
    // Self and mutual references form cycles, while reference 7 and top 3 point past lists that
    // hold only one or two objects. Each case must be refused.
    const Case cases[] = {
        {"expansion bomb", binaryList(bomb, 40)},
        {"deep chain", binaryList(chain, 2000)},
        {"self reference", binaryList({{0}}, 0)},
        {"mutual reference", binaryList({{1}, {0}}, 0)},
        {"reference out of range", binaryList({{7}}, 0)},
        {"top out of range", binaryList({{}}, 3)},
    };
    for (const auto& c : cases) {
        const auto result = PropertyList::parse(c.bytes);
        EXPECT_FALSE(result) << c.name;
    }
}

TEST(PropertyList, WritesListsThatReadBack) {
    // The smallest int64 checks that sign and full width survive both formats, and the whole
    // sample sits one level down.
    Value::Dictionary members{{"negative big", std::numeric_limits<std::int64_t>::min()},
                              {"sample", expectedSample()}};
    const Value value(std::move(members));
    for (const auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        const auto bytes = PropertyList::serialize(value, format);
        ASSERT_TRUE(bytes);
        const auto back = PropertyList::parse(*bytes);
        ASSERT_TRUE(back) << back.error().describe();
        EXPECT_EQ(*back, value) << (format == PropertyList::Format::Xml ? "XML" : "binary");
    }
    // libplist writes equal values once and refers to them many times: a container may hold
    // more references than the list has objects.
    const Value repeated(Value::Array(40, Value("same")));
    // The array holds 40 references, though the written list may hold as few as two objects.
    const auto shared = PropertyList::serialize(repeated, PropertyList::Format::Binary);
    ASSERT_TRUE(shared);
    const auto sharedBack = PropertyList::parse(*shared);
    ASSERT_TRUE(sharedBack) << sharedBack.error().describe();
    EXPECT_EQ(*sharedBack, repeated);
    // A null Value has no property-list form. A date 1e12 seconds after 1970 is outside the range
    // dates are held to. Both serializations must fail.
    EXPECT_FALSE(PropertyList::serialize(Value(Value::Array{Value()})));
    EXPECT_FALSE(PropertyList::serialize(Value(base::Date(1e12))));

    testsupport::TempDir folder;
    const auto file = folder / "out.plist";
    // writeFile's result is false on success, since the read that follows expects the file to
    // exist.
    ASSERT_FALSE(PropertyList::writeFile(file, value));
    EXPECT_EQ(*PropertyList::parseFile(file), value);
}

} // namespace
