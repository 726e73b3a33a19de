#pragma once

// Errors as values: the file, data and archive helpers of base never throw out of their
// interface; they return an error code (for operations without a result) or an Expected<T>.

#include <cassert>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

/// Failures of our own that have no errno equivalent.
enum class DataError {
    /// The input is larger than the cap the caller allowed.
    TooLarge = 1,
    /// The path names something that is not a regular file (a folder, a device, a FIFO...).
    NotRegularFile,
    /// The bytes do not parse (JSON, property list, archive document...).
    Malformed,
    /// The input parsed but holds something else than the caller asked for.
    TypeMismatch,
    /// An archive written by another format version.
    VersionMismatch,
    /// A name that could escape its folder or is otherwise unusable.
    InvalidName,
    /// A failure injected by a test.
    Injected,
};

const std::error_category& dataErrorCategory();

inline std::error_code make_error_code(DataError error) {
    return {static_cast<int>(error), dataErrorCategory()};
}

/// An error code with a sentence for the log.
struct Error {
    std::error_code code;
    std::string message;

    Error() = default;
    Error(std::error_code errorCode, std::string text)
        : code(errorCode), message(std::move(text)) {}
    Error(DataError error, std::string text)
        : code(make_error_code(error)), message(std::move(text)) {}

    /// "message (code text)", or the code's own text when there is no message.
    std::string describe() const;
};

/// Either a value or an Error. Access the value only after checking.
template <typename T> class Expected {
    static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>, "Expected<Error> is ambiguous");

public:
    Expected(T value) : m_storage(std::in_place_index<0>, std::move(value)) {}
    Expected(Error error) : m_storage(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return m_storage.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() & {
        assert(hasValue());
        return std::get<0>(m_storage);
    }
    const T& value() const& {
        assert(hasValue());
        return std::get<0>(m_storage);
    }
    T&& value() && {
        assert(hasValue());
        return std::get<0>(std::move(m_storage));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    T valueOr(T fallback) const& { return hasValue() ? value() : std::move(fallback); }

    /// The error; only valid when there is no value.
    const Error& error() const {
        assert(!hasValue());
        return std::get<1>(m_storage);
    }

private:
    std::variant<T, Error> m_storage;
};

} // namespace base

template <> struct std::is_error_code_enum<base::DataError> : std::true_type {};
