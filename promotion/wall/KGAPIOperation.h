#pragma once

// The banner wall's five service calls. Each is one POST to the configured API address with the
// "KGAPPLICATIONCODE" header and a body that is the Base64 text of the AES-128-ECB encryption
// (zero padding) of one compact JSON object: the device and application facts common to every
// call ("method", "applicationLocale", "sdkVersion", "ios", "device", "hwModel", "screen",
// "applicationScreen", "deviceScreen", "adsIdentifier") and the call's own parameters.
//
// Without an API address or without the device family's key pair nothing is sent: the call
// finishes with CannotLoad and one log line, never a request under an empty key. Nobody waits
// for a call's outcome; the only answer used is "download" being accepted (a non-empty body),
// after which "download" is never sent again.

#include "promotion/wall/KGWebserviceOperation.h"

#include <nlohmann/json.hpp>

#include <string>

class KGAPIOperation : public KGKitegridOperation {
public:
    /// The call's argument (a banner id, a list of them, or nothing).
    explicit KGAPIOperation(nlohmann::json param = nullptr) : m_param(std::move(param)) {}

    virtual std::string method() const = 0;
    /// The call's own parameters.
    virtual nlohmann::json paramDictionary() const { return nlohmann::json::object(); }
    /// The whole JSON object of the body.
    nlohmann::json bodyObject() const;

    /// The largest answer read.
    static constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

protected:
    std::string constructURL() const override;
    net::HttpRequest makeURLRequest() override;
    void processData(base::Bytes data) override;

    const nlohmann::json& param() const { return m_param; }

private:
    nlohmann::json m_param;
};

class KGDownloadAPIOperation final : public KGAPIOperation {
public:
    std::string method() const override { return "download"; }

protected:
    /// Cancelled before sending once the service accepted a download.
    void main() override;
    void processData(base::Bytes data) override;
};

class KGRegisterVersionAPIOperation final : public KGAPIOperation {
public:
    std::string method() const override { return "registerVersion"; }
    nlohmann::json paramDictionary() const override;
};

class KGSessionAPIOperation final : public KGAPIOperation {
public:
    std::string method() const override { return "session"; }
};

class KGImpressionAPIOperation final : public KGAPIOperation {
public:
    /// `bannerIds`: a list holding the banner's id.
    using KGAPIOperation::KGAPIOperation;
    std::string method() const override { return "impression"; }
    nlohmann::json paramDictionary() const override;
};

class KGClickAPIOperation final : public KGAPIOperation {
public:
    /// `bannerId`: the banner's id.
    using KGAPIOperation::KGAPIOperation;
    std::string method() const override { return "click"; }
    nlohmann::json paramDictionary() const override;
};
