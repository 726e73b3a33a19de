/*
 * Builds configurations from a key pair, picking the pad or phone pair by the active device's
 * idiom, and derives the services host and a hash from the stored fields.
 */
#include "promotion/messages/NQ3Config.h"

#include "platform/kit/DeviceProfile.h"
#include "platform/net/Url.h"

#include <functional>

NQ3Config NQ3Config::configWithSDKKey(std::string sdkKey, std::string secretKey) {
    NQ3Config config;
    config.m_sdkKey = std::move(sdkKey);
    config.m_secretKey = std::move(secretKey);
    return config;
}

NQ3Config NQ3Config::configWithPhoneSDKKey(std::string phoneSDKKey, std::string phoneSecretKey,
                                           std::string padSDKKey, std::string padSecretKey) {
    if (kit::DeviceProfile::active().idiom == kit::UserInterfaceIdiom::Pad) {
        return configWithSDKKey(std::move(padSDKKey), std::move(padSecretKey));
    }
    return configWithSDKKey(std::move(phoneSDKKey), std::move(phoneSecretKey));
}

std::string NQ3Config::servicesHost() const {
    const auto url = net::Url::parse(m_baseServicesURL);
    // An unparsable services root gives an empty host.
    return url ? url->host : std::string();
}

std::size_t NQ3Config::hash() const {
    // Only the two keys are hashed, matching operator==, so equal configurations hash alike.
    return std::hash<std::string>()(m_sdkKey) ^ std::hash<std::string>()(m_secretKey);
}
