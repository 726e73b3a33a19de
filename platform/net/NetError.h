#pragma once

// Failures of the HTTP layer as error codes in their own category, so that callers can tell a
// refused address from a timeout or an over-long body without parsing messages.

#include "platform/base/Expected.h"

#include <system_error>

namespace net {

enum class NetError {
    /// Not a URL we can parse.
    InvalidUrl = 1,
    /// A scheme other than https (plain http is allowed for loopback hosts only).
    InsecureUrl,
    /// A redirect to anything but https.
    InsecureRedirect,
    TooManyRedirects,
    /// No connection (refused, unreachable, name not resolved).
    ConnectFailed,
    /// The connect or total timeout passed.
    TimedOut,
    /// The body was larger than the request's cap.
    BodyTooLarge,
    /// The connection ended before the announced body was complete.
    Truncated,
    /// Certificate or TLS handshake failure.
    TlsFailed,
    /// An answer whose status is not 2xx where only 2xx is usable (downloads).
    HttpStatus,
    /// The caller cancelled the transfer.
    Cancelled,
    /// Writing the downloaded file failed (disk full, folder gone...).
    FileError,
    /// Any other transfer failure.
    TransferFailed,
    /// The answer has no valid status line (not HTTP, or a status outside 100...599).
    BadResponse,
    /// A 2xx answer with no body where a file is expected.
    EmptyBody,
};

const std::error_category& netErrorCategory();

inline std::error_code make_error_code(NetError error) {
    return {static_cast<int>(error), netErrorCategory()};
}

inline bool isNetError(const base::Error& error, NetError which) {
    return error.code == make_error_code(which);
}

} // namespace net

template <> struct std::is_error_code_enum<net::NetError> : std::true_type {};
