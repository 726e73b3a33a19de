/*
 * Tests Archive, which wraps a JSON payload in an envelope holding a format marker, a type name
 * and a version, and reads it back only when the type and version match exactly. SectionState
 * supplies its type name and version as static members and converts through nlohmann's to_json and
 * from_json. The cases cover round trips through bytes and files, the error code for each kind of
 * bad envelope, payloads that do not fit the type, the read size cap, and a failed write that must
 * keep the old file. WarningCounter checks how many warnings each failure logs.
 */
#include "platform/base/Archive.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::Archive;

struct SectionState {
    static constexpr std::string_view kArchiveTypeName = "TSNSectionState";
    // The archive writes kArchiveTypeName and kArchiveVersion into the envelope, and reading
    // requires exactly these values. The decoded document shows this pair.
    static constexpr std::int64_t kArchiveVersion = 2;

    std::vector<int> closed;
    std::string title;

    bool operator==(const SectionState&) const = default;
};

void to_json(nlohmann::json& json, const SectionState& state) {
    json = {{"closed", state.closed}, {"title", state.title}};
}

// at() throws on a missing key and get_to throws on a wrong type. The payload-mismatch test shows
// that each such failure becomes nullopt with one warning.
void from_json(const nlohmann::json& json, SectionState& state) {
    json.at("closed").get_to(state.closed);
    json.at("title").get_to(state.title);
}

/// Counts warnings for the lifetime of the object.
class WarningCounter {
public:
    // The sink lambda captures this. Members are destroyed in reverse order, so m_sink goes before
    // m_count and no log call reaches a destroyed counter.
    WarningCounter()
        : m_sink([this](base::LogLevel level, std::string_view, std::string_view) {
              m_count += level >= base::LogLevel::Warning ? 1 : 0;
          }) {}
    int count() const { return m_count; }

private:
    int m_count = 0;
    base::ScopedLogSink m_sink;
};

TEST(Archive, RoundTripsThroughBytesAndFiles) {
    const SectionState state{{0, 3, 7}, "Artworks"};
    EXPECT_EQ(Archive::unarchive<SectionState>(Archive::archive(state)), state);

    testsupport::TempDir folder;
    const auto file = folder / "sections.backup";
    // archiveToFile returns an error value that is empty on success, so a false result means the
    // write succeeded.
    ASSERT_FALSE(Archive::archiveToFile(state, file));
    EXPECT_EQ(Archive::unarchiveFromFile<SectionState>(file), state);

    const auto document = Archive::decodeDocument(Archive::archive(state));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->typeName, "TSNSectionState");
    EXPECT_EQ(document->version, 2);
    EXPECT_EQ(document->payload.at("title"), "Artworks");
}

// Only an exact type and version pass, so both older and newer versions are refused. The envelope
// must be a JSON object with the right format marker, a numeric version and a payload.
TEST(Archive, RefusesEverythingButTheExpectedTypeAndVersion) {
    const nlohmann::json payload = {{"closed", {1}}, {"title", "t"}};
    struct Case {
        const char* name;
        std::string bytes;
        base::DataError expected;
    };
    const Case cases[] = {
        {"another type", base::stringFromBytes(Archive::encode("TSNColor", 2, payload)),
         base::DataError::TypeMismatch},
        {"an older version", base::stringFromBytes(Archive::encode("TSNSectionState", 1, payload)),
         base::DataError::VersionMismatch},
        {"a newer version", base::stringFromBytes(Archive::encode("TSNSectionState", 3, payload)),
         base::DataError::VersionMismatch},
        {"malformed JSON", R"({"format": "tessivane-archive", "type": )",
         base::DataError::Malformed},
        {"plain JSON", R"({"closed": [1], "title": "t"})", base::DataError::Malformed},
        {"another format", R"({"format": "x", "type": "TSNSectionState", "version": 2,
                              "payload": {}})",
         base::DataError::Malformed},
        {"a version that is text", R"({"format": "tessivane-archive", "type": "TSNSectionState",
                                      "version": "2", "payload": {}})",
         base::DataError::Malformed},
        {"no payload", R"({"format": "tessivane-archive", "type": "TSNSectionState",
                          "version": 2})",
         base::DataError::Malformed},
        {"not an object", "[1, 2]", base::DataError::Malformed},
        {"binary junk", std::string("\x00\x01\xff\xfe", 4), base::DataError::Malformed},
    };
    for (const auto& c : cases) {
        WarningCounter warnings;
        const auto bytes = base::bytesFromString(c.bytes);
        // decode returns the payload or an error whose code maps to a DataError value, compared
        // here through make_error_code.
        const auto payloadResult = Archive::decode(bytes, "TSNSectionState", 2);
        ASSERT_FALSE(payloadResult) << c.name;
        EXPECT_EQ(payloadResult.error().code, base::make_error_code(c.expected)) << c.name;
        EXPECT_EQ(Archive::unarchive<SectionState>(bytes), std::nullopt) << c.name;
        // At least two warnings are expected, since both decode and unarchive are called on the
        // same bad bytes.
        EXPECT_GE(warnings.count(), 2) << c.name;
    }
}

TEST(Archive, APayloadThatDoesNotFitTheTypeIsRefused) {
    WarningCounter warnings;
    // Each of the four envelopes is valid, so only from_json can reject them: a missing key, a
    // wrong type, a mixed list, or a payload that is not an object.
    for (const nlohmann::json& payload :
         {nlohmann::json{{"title", "no closed list"}},
          nlohmann::json{{"closed", "not a list"}, {"title", "t"}},
          nlohmann::json{{"closed", {1, "two"}}, {"title", "t"}}, nlohmann::json(42)}) {
        const auto bytes = Archive::encode("TSNSectionState", 2, payload);
        EXPECT_EQ(Archive::unarchive<SectionState>(bytes), std::nullopt) << payload.dump();
    }
    EXPECT_EQ(warnings.count(), 4);
}

TEST(Archive, FilesAreCappedAndWrittenAtomically) {
    testsupport::TempDir folder;
    const auto file = folder / "big.backup";
    const SectionState state{std::vector<int>(1000, 1), "big"};
    ASSERT_FALSE(Archive::archiveToFile(state, file));
    {
        WarningCounter warnings;
        // A thousand encoded ints exceed the 100-byte limit given to read, so read refuses the
        // file as TooLarge with exactly one warning.
        const auto result = Archive::read(file, "TSNSectionState", 2, 100);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, base::make_error_code(base::DataError::TooLarge));
        EXPECT_EQ(warnings.count(), 1);
    }
    EXPECT_EQ(Archive::unarchiveFromFile<SectionState>(folder / "missing.backup"), std::nullopt);

    // A failed write keeps the previous archive.
    base::Files::injectWriteFailureForTesting(base::Files::InjectedFailure::Write);
    {
        base::ScopedLogSink quiet([](base::LogLevel, std::string_view, std::string_view) {});
        // Under the injected failure, archiveToFile returns an error. The file read afterwards
        // still holds the earlier state, so the write never replaced the old contents in place.
        EXPECT_TRUE(Archive::archiveToFile(SectionState{{}, "new"}, file));
    }
    // The injected failure is cleared before the read so that later writes in the process behave
    // normally.
    base::Files::injectWriteFailureForTesting(base::Files::InjectedFailure::None);
    EXPECT_EQ(Archive::unarchiveFromFile<SectionState>(file), state);
}

} // namespace
