/*
 * Turns the text of a filter file into a list of operations and applies that list to a recipe.
 * `parse` checks the top level, then hands each entry of "filters" to `readFilter`, which uses a
 * `FilterReader` to check that filter's keys and values. The first problem found anywhere ends the
 * parse with an error naming where it happened, and no partial file is kept. `load` adds reading
 * from disk and logging. `applyTo` chains the operations onto a recipe and crops the result back
 * to the input's extent.
 */
#include "platform/imaging/FilterFile.h"

#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace imaging {

namespace {

using nlohmann::json;

// "%g" keeps at most six significant digits, so 0.1 prints as "0.1" and 100 as "100"; 32
// characters hold any double in this form.
std::string formatFilterNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Every schema error that is not about size, JSON syntax or format/version uses TypeMismatch with
// the same prefix.
base::Error invalid(const std::string& message) {
    return base::Error(base::DataError::TypeMismatch, "filter file: " + message);
}

// Reads the keys of one filter object, remembering the first problem.
class FilterReader {
public:
    // Holds a reference to `object`, so the reader must not outlive the JSON it reads;
    // `readFilter` keeps both in one scope.
    FilterReader(const json& object, std::string where)
        : m_object(object), m_where(std::move(where)) {}

    // Only the first failure is stored, so later checks in the same filter cannot hide the
    // earliest problem.
    const std::optional<base::Error>& error() const { return m_error; }

    /// Fails on any key not in `allowed` (besides "name").
    void allowOnly(std::initializer_list<std::string_view> allowed) {
        // "name" is always allowed; the scan stops at the first unknown key in the object's
        // iteration order.
        for (const auto& [key, value] : m_object.items()) {
            if (key == "name") {
                continue;
            }
            bool known = false;
            for (std::string_view name : allowed) {
                known = known || key == name;
            }
            if (!known) {
                fail("unknown key \"" + key + "\"");
                return;
            }
        }
    }

    /// An optional number within [low, high].
    float number(const char* key, double low, double high, double fallback) {
        // An absent key gives `fallback` with no error; a present value of the wrong type or out
        // of range records a failure and yields 0.
        const json* value = base::Json::get(m_object, key);
        if (value == nullptr) {
            return static_cast<float>(fallback);
        }
        return checkedNumber(*value, key, low, high);
    }

    /// A required array of numbers within [low, high]; `count` 0 accepts any length up to
    /// `maxCount`.
    std::vector<float> numbers(const char* key, std::size_t count, std::size_t maxCount, double low,
                               double high) {
        // Unlike `number`, absence is an error here, because the array is required.
        const json* value = base::Json::get(m_object, key);
        if (value == nullptr) {
            fail(std::string("missing \"") + key + "\"");
            return {};
        }
        if (!value->is_array()) {
            fail(std::string("\"") + key + "\" must be an array of numbers");
            return {};
        }
        // With count 20 and maxCount 20 the length must be exactly 20; with count 0 and maxCount
        // 16, any length from 0 to 16 passes. The message names `count` when it is set, else
        // `maxCount`.
        if ((count != 0 && value->size() != count) || value->size() > maxCount) {
            fail(std::string("\"") + key + "\" has " + std::to_string(value->size()) +
                 " values, expected " + std::to_string(count != 0 ? count : maxCount));
            return {};
        }
        std::vector<float> out;
        out.reserve(value->size());
        for (const json& element : *value) {
            out.push_back(checkedNumber(element, key, low, high));
            // Stops at the first bad element and returns an empty vector, so callers that check
            // the size never copy partial data.
            if (m_error) {
                return {};
            }
        }
        return out;
    }

    /// A required integer within [low, high].
    int integer(const char* key, int low, int high) {
        // Every failure returns `low`, so a caller that goes on anyway still holds an in-range
        // value.
        const json* value = base::Json::get(m_object, key);
        if (value == nullptr) {
            fail(std::string("missing \"") + key + "\"");
            return low;
        }
        const auto number = base::Json::asInt(*value);
        // Booleans are rejected even when `asInt` yields a number for them.
        if (!number || value->is_boolean()) {
            fail(std::string("\"") + key + "\" must be an integer");
            return low;
        }
        if (*number < low || *number > high) {
            fail(std::string("\"") + key + "\" " + std::to_string(*number) + " is outside [" +
                 std::to_string(low) + ", " + std::to_string(high) + "]");
            return low;
        }
        return static_cast<int>(*number);
    }

    /// A required array of [x, y] pairs for a tone curve.
    std::vector<ToneCurve::Point> points(const char* key) {
        const json* value = base::Json::get(m_object, key);
        if (value == nullptr) {
            fail(std::string("missing \"") + key + "\"");
            return {};
        }
        // The length bounds come from ToneCurve; whether x strictly increases is left to
        // `ToneCurve::fromPoints`.
        if (!value->is_array() || value->size() < ToneCurve::kMinPoints ||
            value->size() > ToneCurve::kMaxPoints) {
            fail(std::string("\"") + key + "\" must be an array of 2 to 16 [x, y] pairs");
            return {};
        }
        std::vector<ToneCurve::Point> out;
        for (const json& pair : *value) {
            if (!pair.is_array() || pair.size() != 2) {
                fail(std::string("\"") + key + "\" must be an array of [x, y] pairs");
                return {};
            }
            // Both coordinates are read before the error test; if both are bad, `fail` keeps only
            // the x problem.
            const float x = checkedNumber(pair[0], key, 0.0, 1.0);
            const float y = checkedNumber(pair[1], key, 0.0, 1.0);
            if (m_error) {
                return {};
            }
            out.push_back({x, y});
        }
        return out;
    }

    // Calls after the first failure are ignored.
    void fail(const std::string& message) {
        if (!m_error) {
            m_error = invalid(m_where + ": " + message);
        }
    }

private:
    float checkedNumber(const json& value, const char* key, double low, double high) {
        if (!value.is_number()) {
            fail(std::string("\"") + key + "\" must be a number");
            return 0.0f;
        }
        const double number = value.get<double>();
        // Written as a negated range test, so a NaN also counts as outside the range.
        if (!(number >= low && number <= high)) {
            fail(std::string("\"") + key + "\" " + formatFilterNumber(number) + " is outside [" +
                 formatFilterNumber(low) + ", " + formatFilterNumber(high) + "]");
            return 0.0f;
        }
        return static_cast<float>(number);
    }

    const json& m_object;
    std::string m_where;
    std::optional<base::Error> m_error;
};

base::Expected<Operation> readFilter(const json& object, std::size_t index) {
    // Messages read like "filters[2] (Gamma): ...", with the name appended once it is known.
    std::string where = "filters[" + std::to_string(index) + "]";
    if (!object.is_object()) {
        return invalid(where + " must be an object");
    }
    const auto name = base::Json::getString(object, "name");
    if (!name) {
        return invalid(where + " needs a \"name\" string");
    }
    where += " (" + *name + ")";
    FilterReader reader(object, where);
    // Left empty only on the ToneCurve and ColorCube failure paths, and those always record an
    // error; so the final dereference runs only when a value is set.
    std::optional<Operation> operation;

    if (*name == "ColorControls") {
        reader.allowOnly({"saturation", "brightness", "contrast"});
        ColorControls op;
        op.saturation = reader.number("saturation", 0.0, 4.0, 1.0);
        op.brightness = reader.number("brightness", -1.0, 1.0, 0.0);
        op.contrast = reader.number("contrast", 0.0, 4.0, 1.0);
        operation = op;
    } else if (*name == "ColorMatrix") {
        reader.allowOnly({"matrix"});
        const std::vector<float> values = reader.numbers("matrix", 20, 20, -16.0, 16.0);
        ColorMatrix op;
        // If `numbers` failed, `values` is empty and the matrix keeps its defaults, but the stored
        // error is returned below anyway.
        if (values.size() == op.m.size()) {
            std::copy(values.begin(), values.end(), op.m.begin());
        }
        operation = op;
    } else if (*name == "Exposure") {
        reader.allowOnly({"ev"});
        operation = Exposure{reader.number("ev", -10.0, 10.0, 0.0)};
    } else if (*name == "Gamma") {
        reader.allowOnly({"power"});
        operation = Gamma{reader.number("power", 0.1, 10.0, 1.0)};
    } else if (*name == "ToneCurve") {
        reader.allowOnly({"points"});
        std::vector<ToneCurve::Point> points = reader.points("points");
        if (!reader.error()) {
            std::string problem;
            auto curve = ToneCurve::fromPoints(std::move(points), &problem);
            if (!curve) {
                reader.fail(problem);
            } else {
                operation = ToneCurveOperation{std::move(*curve)};
            }
        }
    } else if (*name == "Sepia") {
        reader.allowOnly({"intensity"});
        operation = Sepia{reader.number("intensity", 0.0, 1.0, 1.0)};
    } else if (*name == "Vignette") {
        reader.allowOnly({"radius", "intensity"});
        Vignette op;
        op.radius = reader.number("radius", 0.0, 2.0, 1.0);
        op.intensity = reader.number("intensity", -1.0, 1.0, 0.0);
        operation = op;
    } else if (*name == "ColorCube") {
        reader.allowOnly({"size", "data"});
        const int size = reader.integer("size", ColorCube::kMinSize, ColorCube::kMaxSize);
        // `integer` returns the lower bound on failure, so `data` is read only when `size` was
        // valid; otherwise the error would be about the wrong count.
        if (!reader.error()) {
            // Each grid point has three numbers: size 2 needs 24 values, size 32 needs 98304.
            const std::size_t count = static_cast<std::size_t>(size) * size * size * 3;
            std::vector<float> data = reader.numbers("data", count, count, 0.0, 1.0);
            if (!reader.error()) {
                std::string problem;
                auto cube = ColorCube::fromData(size, std::move(data), &problem);
                if (!cube) {
                    reader.fail(problem);
                } else {
                    operation = ColorCubeOperation{std::move(*cube)};
                }
            }
        }
    } else if (*name == "GaussianBlur") {
        reader.allowOnly({"radius"});
        // The header documents "radius" as the standard deviation in pixels; `applyTo` scales it
        // by `blurScale`.
        operation = GaussianBlur{reader.number("radius", 0.0, 100.0, 10.0)};
    } else {
        return invalid(where + ": unknown filter name");
    }
    if (reader.error()) {
        return *reader.error();
    }
    return std::move(*operation);
}

} // namespace

base::Expected<FilterFile> FilterFile::parse(std::string_view text) {
    // The size is checked before parsing, and the same limit is passed to the JSON parser.
    if (text.size() > kMaxBytes) {
        return base::Error(base::DataError::TooLarge,
                           "filter file: " + std::to_string(text.size()) + " bytes, more than " +
                               std::to_string(kMaxBytes));
    }
    auto document = base::Json::parse(text, kMaxBytes);
    if (!document) {
        return base::Error(base::DataError::Malformed,
                           "filter file: not JSON (" + document.error().describe() + ")");
    }
    const json& root = *document;
    if (!root.is_object()) {
        return invalid("the document must be an object");
    }
    // Unknown keys are checked first, so a file with an extra key fails with TypeMismatch even if
    // its format or version is also wrong.
    for (const auto& [key, value] : root.items()) {
        if (key != "format" && key != "version" && key != "filters") {
            return invalid("unknown top-level key \"" + key + "\"");
        }
    }
    // An absent or non-string "format" gives no string, which never equals "tsn-fx".
    if (base::Json::getString(root, "format") != std::optional<std::string>("tsn-fx")) {
        return base::Error(base::DataError::VersionMismatch,
                           "filter file: \"format\" must be \"tsn-fx\"");
    }
    const json* version = base::Json::get(root, "version");
    // A boolean is rejected before `asInt`; anything else must convert to exactly 1.
    if (version == nullptr || version->is_boolean() ||
        base::Json::asInt(*version) != std::optional<std::int64_t>(1)) {
        return base::Error(base::DataError::VersionMismatch, "filter file: \"version\" must be 1");
    }
    const json* filters = base::Json::getArray(root, "filters");
    if (filters == nullptr) {
        return invalid("\"filters\" must be an array");
    }
    // The count is checked before any entry is read, so a 33-entry array fails without parsing
    // filters.
    if (filters->size() > kMaxFilters) {
        return invalid("more than " + std::to_string(kMaxFilters) + " filters");
    }
    FilterFile file;
    for (std::size_t i = 0; i < filters->size(); ++i) {
        // The first invalid filter's error is returned as is, and the operations read so far are
        // dropped.
        auto operation = readFilter((*filters)[i], i);
        if (!operation) {
            return operation.error();
        }
        file.m_operations.push_back(std::move(*operation));
    }
    return file;
}

base::Expected<FilterFile> FilterFile::load(const std::filesystem::path& path) {
    // The read is capped at kMaxBytes, the same limit `parse` enforces.
    auto bytes = base::Files::readFile(path, kMaxBytes);
    if (!bytes) {
        base::Log::warning("imaging", "filter file " + path.string() +
                                          " unreadable: " + bytes.error().describe());
        return bytes.error();
    }
    // A view over the read bytes, not a copy; it is valid only while `bytes` lives, which covers
    // the `parse` call.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    auto file = parse(text);
    if (!file) {
        // A parse failure is logged and still returned, so callers see the same error `parse`
        // gives.
        base::Log::warning("imaging",
                           "filter file " + path.string() + " invalid: " + file.error().describe());
    }
    return file;
}

Recipe FilterFile::applyTo(const Recipe& input, double blurScale) const {
    // The extent is taken before any filter runs, so the final crop restores the input's rectangle
    // even if a blur would grow it.
    const Extent extent = input.extent();
    Recipe recipe = input;
    for (const Operation& operation : m_operations) {
        if (const auto* blur = std::get_if<GaussianBlur>(&operation)) {
            // For example, sigma 10 with blurScale 4 blurs with sigma 40.
            recipe = recipe.blurred(blur->sigma * blurScale);
        } else {
            recipe = recipe.applying(operation);
        }
    }
    // An infinite extent has an empty `rect()`, so cropping to it would erase the image; such
    // recipes are left uncropped.
    if (!extent.isInfinite()) {
        recipe = recipe.croppedTo(extent.rect());
    }
    return recipe;
}

} // namespace imaging
