#pragma once

// Base64 is implemented in base (defaults and archives need it); crypto callers find it here too.
#include "platform/base/Base64.h"

namespace crypto {
using base::base64Decode;
using base::Base64Decoding;
using base::base64Encode;
using base::Base64Lines;
} // namespace crypto
