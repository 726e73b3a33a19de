/*
 * Tests base::Value, a variant over null, bool, integer, double, string, bytes, date, array and
 * dictionary. The main check builds one sample of every type and edge value, converts it with
 * toJson, dumps it to text, parses it and converts back with fromJson, and requires the result to
 * equal the original. The other tests pin down the rest of the contract. Each typed accessor
 * answers only for its own type. find reads dictionary members only. Plain JSON and malformed "$"
 * tags come back as ordinary values.
 */
#include "platform/base/Value.h"

#include "platform/base/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using base::Value;

// Each key names the case its entry covers, so the text streamed on a failed round trip shows
// which entry broke.
Value sampleOfEveryType() {
    Value::Dictionary dictionary;
    dictionary["null"] = Value();
    dictionary["true"] = true;
    dictionary["false"] = false;
    dictionary["zero"] = 0;
    // The 64-bit extremes must come back as integers; passing them through a double would round
    // them.
    dictionary["min"] = std::numeric_limits<std::int64_t>::min();
    dictionary["max"] = std::numeric_limits<std::int64_t>::max();
    // These doubles are the ones a JSON text form can lose: 2.0 must stay a double rather than
    // become integer 2, one third needs every significant digit, 4.9e-324 is the smallest
    // subnormal, and infinity has no JSON number.
    dictionary["two as double"] = 2.0;
    dictionary["third"] = 1.0 / 3.0;
    dictionary["tiny"] = 4.9e-324;
    dictionary["infinity"] = std::numeric_limits<double>::infinity();
    dictionary["text"] = "caf\xc3\xa9 \"quoted\" \\ \n";
    dictionary["empty text"] = "";
    dictionary["data"] = base::Bytes{0x00, 0xff, 0x10, 0x80};
    dictionary["empty data"] = base::Bytes{};
    // A fractional date and a negative one.
    dictionary["date"] = base::Date(784111777.25);
    dictionary["old date"] = base::Date(-1e9);
    // Dictionaries that look like the tags of the JSON form must come back as dictionaries.
    dictionary["looks like data"] = Value::Dictionary{{"$data", "AAE="}};
    // A tag-like key whose value has the wrong type for that tag.
    dictionary["looks like date"] = Value::Dictionary{{"$date", 5}};
    dictionary["looks like wrapper"] = Value::Dictionary{{"$dictionary", Value::Dictionary{}}};
    // A dictionary holding two tag-like keys at once.
    dictionary["two dollar keys"] = Value::Dictionary{{"$data", 1}, {"$date", 2}};
    // Mixed element types, an empty array and a null inside an array.
    dictionary["array"] = Value::Array{1, "two", base::Bytes{3}, Value::Array{}, Value()};
    dictionary["nested"] = Value::Dictionary{{"inner", Value::Array{Value::Dictionary{}}}};
    return Value(std::move(dictionary));
}

TEST(Value, TypedAccessorsAnswerOnlyForTheirOwnType) {
    const Value values[] = {Value(),
                            Value(true),
                            Value(7),
                            Value(2.5),
                            Value("text"),
                            Value(base::Bytes{1}),
                            Value(base::Date(3)),
                            Value(Value::Array{}),
                            Value(Value::Dictionary{})};
    // For every value exactly one accessor family answers: the optional-returning ones hold a
    // value, and the pointer-returning ones give non-null.
    for (const auto& value : values) {
        const auto type = value.type();
        SCOPED_TRACE(Value::typeName(type));
        EXPECT_EQ(value.isNull(), type == Value::Type::Null);
        EXPECT_EQ(value.asBool().has_value(), type == Value::Type::Bool);
        EXPECT_EQ(value.asInteger().has_value(), type == Value::Type::Integer);
        EXPECT_EQ(value.asDouble().has_value(), type == Value::Type::Double);
        EXPECT_EQ(value.asNumber().has_value(),
                  type == Value::Type::Integer || type == Value::Type::Double);
        EXPECT_EQ(value.asString() != nullptr, type == Value::Type::String);
        EXPECT_EQ(value.asData() != nullptr, type == Value::Type::Data);
        EXPECT_EQ(value.asDate().has_value(), type == Value::Type::Date);
        EXPECT_EQ(value.asArray() != nullptr, type == Value::Type::Array);
        EXPECT_EQ(value.asDictionary() != nullptr, type == Value::Type::Dictionary);
    }
    // A date is not a number, and an integer is not equal to the same double.
    EXPECT_FALSE(Value(base::Date(3)).asNumber().has_value());
    // Equality compares the type first, so integer 1 and double 1.0 differ, and so do a date and a
    // double.
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value(base::Date(1)), Value(1.0));
    // asNumber widens an integer, so 7 reads as 7.0.
    EXPECT_EQ(Value(7).asNumber(), 7.0);
    // Sizes and other unsigned values stay integers while they fit.
    EXPECT_EQ(Value(std::size_t{42}), Value(42));
    // The uint64 maximum 18446744073709551615 is above the int64 maximum 9223372036854775807, so
    // it is stored as a Double.
    EXPECT_EQ(Value(std::numeric_limits<std::uint64_t>::max()).type(), Value::Type::Double);
}

// find gives a pointer to the member, or nullptr for a missing key or a value that is not a
// dictionary.
TEST(Value, FindLooksUpDictionaryMembersOnly) {
    const Value value(Value::Dictionary{{"a", 1}});
    ASSERT_NE(value.find("a"), nullptr);
    EXPECT_EQ(*value.find("a"), Value(1));
    EXPECT_EQ(value.find("b"), nullptr);
    EXPECT_EQ(Value(Value::Array{1}).find("a"), nullptr);
}

// The round trip goes through dumped text, not only the JSON tree, so number formatting and string
// escaping are exercised too.
TEST(Value, JsonFormRoundTripsExactlyThroughText) {
    const Value original = sampleOfEveryType();
    const std::string text = base::Json::dump(original.toJson());
    const auto parsed = base::Json::parse(text);
    ASSERT_TRUE(parsed) << parsed.error().describe();
    // The dumped text is streamed on failure to show which entry did not survive.
    EXPECT_EQ(Value::fromJson(*parsed), original) << text;
}

// NaN never equals itself, so the array cannot be compared as a whole; each element is checked on
// its own.
TEST(Value, NonFiniteDoublesSurviveTheJsonForm) {
    const Value value(Value::Array{std::numeric_limits<double>::quiet_NaN(),
                                   -std::numeric_limits<double>::infinity()});
    const auto parsed = base::Json::parse(base::Json::dump(value.toJson()));
    ASSERT_TRUE(parsed);
    const Value back = Value::fromJson(*parsed);
    const Value::Array* array = back.asArray();
    // FAIL returns from the test, so the indexing below runs only on a two-element array.
    if (array == nullptr || array->size() != 2) {
        FAIL() << base::Json::dump(back.toJson());
    }
    // value_or(0.0) makes a non-double element fail the isnan check instead of throwing.
    EXPECT_TRUE(std::isnan((*array)[0].asDouble().value_or(0.0)));
    EXPECT_EQ((*array)[1].asDouble(), -std::numeric_limits<double>::infinity());
}

TEST(Value, ReadsPlainJsonAndMalformedTagsAsOrdinaryValues) {
    const auto parsed = base::Json::parse(R"({
        "big": 18446744073709551615, "int": 5, "float": 5.0,
        "bad data": {"$data": "not base64!"}, "bad date": {"$date": "yesterday"},
        "unknown tag": {"$other": 1}
    })");
    ASSERT_TRUE(parsed);
    const Value value = Value::fromJson(*parsed);
    // The literal overflows int64, so it is read as a double; "5" and "5.0" keep their types by
    // how they are spelled.
    EXPECT_EQ(*value.find("big"), Value(18446744073709551615.0));
    EXPECT_EQ(*value.find("int"), Value(5));
    EXPECT_EQ(*value.find("float"), Value(5.0));
    // Invalid base64 under "$data", a non-number under "$date" and an unknown "$" key all fall
    // back to plain dictionaries.
    EXPECT_EQ(*value.find("bad data"), Value(Value::Dictionary{{"$data", "not base64!"}}));
    EXPECT_EQ(*value.find("bad date"), Value(Value::Dictionary{{"$date", "yesterday"}}));
    EXPECT_EQ(*value.find("unknown tag"), Value(Value::Dictionary{{"$other", 1}}));
}

} // namespace
