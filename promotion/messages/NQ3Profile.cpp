/*
 * Keeps the install id in user defaults. make accepts a stored id only if it is exactly 32
 * characters of 0-9 and a-f. Otherwise it stores the hex text of 16 fresh random bytes. resetStore
 * removes the id, so the next make creates a new one.
 */
#include "promotion/messages/NQ3Profile.h"

#include "platform/base/UserDefaults.h"
#include "platform/crypto/Digest.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <random>

namespace {

bool isNQ3InstallId(const std::string& text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string makeNQ3InstallId() {
    std::array<std::uint8_t, 16> bytes{};
    // If OpenSSL fails, std::random_device fills the bytes instead.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        std::random_device device;
        for (auto& byte : bytes) {
            byte = static_cast<std::uint8_t>(device());
        }
    }
    return crypto::hexString(bytes);
}

} // namespace

std::shared_ptr<NQ3Profile> NQ3Profile::make(std::string sdkKey, base::UserDefaults& defaults) {
    std::string installId = defaults.stringForKey(kInstallIdKey).value_or("");
    if (!isNQ3InstallId(installId)) {
        installId = makeNQ3InstallId();
        defaults.setString(installId, kInstallIdKey);
        defaults.synchronize();
    }
    return std::shared_ptr<NQ3Profile>(new NQ3Profile(std::move(sdkKey), std::move(installId)));
}

void NQ3Profile::resetStore(base::UserDefaults& defaults) {
    defaults.removeObject(kInstallIdKey);
    defaults.synchronize();
}
