/*
 * Supplies the "net" std::error_category that make_error_code attaches to NetError values, so that
 * each enumerator carries a fixed English message.
 */
#include "platform/net/NetError.h"

#include <string>

namespace net {
namespace {

class NetErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "net"; }

    // Each enumerator has its own case. Any other integer, such as 0 or a value cast from outside
    // the enum, falls through to "network error".
    std::string message(int value) const override {
        switch (static_cast<NetError>(value)) {
        case NetError::InvalidUrl: return "invalid URL";
        case NetError::InsecureUrl: return "only https addresses are allowed";
        case NetError::InsecureRedirect: return "redirect to an address that is not https";
        case NetError::TooManyRedirects: return "too many redirects";
        case NetError::ConnectFailed: return "could not connect";
        case NetError::TimedOut: return "timed out";
        case NetError::BodyTooLarge: return "answer larger than allowed";
        case NetError::Truncated: return "answer ended early";
        case NetError::TlsFailed: return "TLS failure";
        case NetError::HttpStatus: return "unusable HTTP status";
        case NetError::Cancelled: return "cancelled";
        case NetError::FileError: return "could not write the file";
        case NetError::TransferFailed: return "transfer failed";
        case NetError::BadResponse: return "the answer has no valid HTTP status line";
        case NetError::EmptyBody: return "empty answer where a file was expected";
        }
        return "network error";
    }
};

} // namespace

// One static instance: std::error_category compares by address, so isNetError only matches codes
// made with this same object.
const std::error_category& netErrorCategory() {
    static const NetErrorCategory category;
    return category;
}

} // namespace net
