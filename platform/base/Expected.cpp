/*
 * Supplies the error category behind DataError codes and builds the log text of an Error.
 */
#include "platform/base/Expected.h"

namespace base {

namespace {

class DataErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "base.data"; }
    std::string message(int value) const override {
        // Values outside the enum, such as 0, fall through to the generic text after the switch.
        switch (static_cast<DataError>(value)) {
        case DataError::TooLarge:
            return "input too large";
        case DataError::NotRegularFile:
            return "not a regular file";
        case DataError::Malformed:
            return "malformed data";
        case DataError::TypeMismatch:
            return "unexpected type";
        case DataError::VersionMismatch:
            return "unsupported format version";
        case DataError::InvalidName:
            return "invalid name";
        case DataError::Injected:
            return "injected failure";
        }
        return "unknown data error";
    }
};

} // namespace

const std::error_category& dataErrorCategory() {
    // A single function-local instance: categories compare by address, so every DataError code
    // shares it. Its initialisation runs once, even under concurrent first calls.
    static const DataErrorCategory category;
    return category;
}

std::string Error::describe() const {
    // Three cases. A code alone gives its own text, a zero code gives the message alone, and both
    // give for example "read failed (input too large)".
    if (message.empty()) {
        return code.message();
    }
    if (!code) {
        return message;
    }
    return message + " (" + code.message() + ")";
}

} // namespace base
