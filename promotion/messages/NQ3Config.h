#pragma once

// The in-app messages client's configuration: the application's key pair and the service's two
// roots. Two configurations are equal when their keys are; the roots take no part. A value.

#include <cstddef>
#include <string>

class NQ3Config {
public:
    NQ3Config() = default;

    /// A configuration with the two keys and no roots.
    static NQ3Config configWithSDKKey(std::string sdkKey, std::string secretKey);
    /// The pad pair on a device of the pad idiom, otherwise the phone pair.
    static NQ3Config configWithPhoneSDKKey(std::string phoneSDKKey, std::string phoneSecretKey,
                                           std::string padSDKKey, std::string padSecretKey);

    const std::string& sdkKey() const { return m_sdkKey; }
    /// Signs requests; never sent, logged or stored.
    const std::string& secretKey() const { return m_secretKey; }
    const std::string& baseContentURL() const { return m_baseContentURL; }
    const std::string& baseServicesURL() const { return m_baseServicesURL; }
    void setBaseContentURL(std::string url) { m_baseContentURL = std::move(url); }
    void setBaseServicesURL(std::string url) { m_baseServicesURL = std::move(url); }
    /// The host the reachability monitor watches: that of the services root.
    std::string servicesHost() const;

    /// Seconds a request may take in all (not part of equality; tests shorten it).
    double requestTimeout() const { return m_requestTimeout; }
    void setRequestTimeout(double seconds) { m_requestTimeout = seconds; }

    friend bool operator==(const NQ3Config& a, const NQ3Config& b) {
        return a.m_sdkKey == b.m_sdkKey && a.m_secretKey == b.m_secretKey;
    }
    std::size_t hash() const;

private:
    std::string m_sdkKey;
    std::string m_secretKey;
    std::string m_baseContentURL;
    std::string m_baseServicesURL;
    double m_requestTimeout = 15.0;
};

template <> struct std::hash<NQ3Config> {
    std::size_t operator()(const NQ3Config& config) const { return config.hash(); }
};
