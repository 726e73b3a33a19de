/*
 * Builds the banner wall's service calls: a common JSON body merged with each call's parameters,
 * encrypted into a POST body. A request whose URL is cleared carries no body and is not sent. The
 * download call skips itself once a download has been reported and marks it reported when an
 * answer is processed.
 */
#include "promotion/wall/KGAPIOperation.h"

#include "platform/base/Log.h"
#include "platform/kit/Device.h"
#include "promotion/wall/KGCipher.h"
#include "promotion/wall/KGConfig.h"
#include "ui/UIDevice+VXRAdditions.h"

namespace {

constexpr std::string_view kKGAPIOperationLog = "promotion.wall.api";

} // namespace

nlohmann::json KGAPIOperation::bodyObject() const {
    auto& config = KGConfig::instance();
    nlohmann::json body = {
        {"method", method()},
        {"applicationLocale", config.locale()},
        {"sdkVersion", config.kitegridVersion()},
        {"ios", kit::Device::current().systemVersion()},
        {"device", vxr_modelName()},
        {"hwModel", vxr_internalModelIdentifier()},
        {"screen", kg_screenString()},
        {"applicationScreen", kg_screenString()},
        {"deviceScreen", kg_nativeScreenString()},
        {"adsIdentifier", config.advertisingIdentifier()},
    };
    const auto parameters = paramDictionary();
    // Call parameters are written last, so a parameter with the same name as a common field
    // replaces that field.
    for (const auto& [key, value] : parameters.items()) {
        body[key] = value;
    }
    return body;
}

std::string KGAPIOperation::constructURL() const {
    return KGConfig::instance().baseAPIAddress();
}

net::HttpRequest KGAPIOperation::makeURLRequest() {
    auto request = KGKitegridOperation::makeURLRequest();
    // Caps the bytes read from any answer at 64 KiB.
    request.maxBodyBytes = kMaxAnswerBytes;
    auto& config = KGConfig::instance();
    // Without the key pair nothing is sent (an empty address makes no request either).
    if (!config.hasApplicationCodes()) {
        base::Log::warning(kKGAPIOperationLog,
                           "\"" + method() + "\" not sent: no wall key pair configured");
        // Clearing the URL, rather than failing, is how the call is dropped before any byte leaves
        // the device.
        request.url.clear();
        return request;
    }
    // An encoding failure leaves the request without a body, so it is cleared the same way as a
    // missing key pair.
    const auto body = kgEncodeEncryptedJSON(bodyObject(), config.applicationAESKey());
    if (!body) {
        base::Log::warning(kKGAPIOperationLog,
                           "\"" + method() + "\" not sent: the AES key is unusable");
        request.url.clear();
        return request;
    }
    request.postBody = base::Bytes(body->begin(), body->end());
    return request;
}

void KGAPIOperation::processData(base::Bytes) {
    // The answer's contents are not read; every call completes the same way.
    completeDataProcess(std::nullopt);
}

void KGDownloadAPIOperation::main() {
    // The reported flag is checked when the operation runs, not when it is queued, so a download
    // queued twice is sent at most once after a success.
    if (KGConfig::instance().isDownloadReported()) {
        cancel();
        finish();
        return;
    }
    KGAPIOperation::main();
}

void KGDownloadAPIOperation::processData(base::Bytes data) {
    // Any processed answer marks the download reported before completion.
    KGConfig::instance().setIsDownloadReported(true);
    KGAPIOperation::processData(std::move(data));
}

nlohmann::json KGRegisterVersionAPIOperation::paramDictionary() const {
    return {{"bundleVersion", KGConfig::instance().applicationBundleVersion()}};
}

nlohmann::json KGImpressionAPIOperation::paramDictionary() const {
    // A null argument adds no key, leaving only the common fields.
    if (param().is_null()) {
        return nlohmann::json::object();
    }
    return {{"bannersList", param()}};
}

nlohmann::json KGClickAPIOperation::paramDictionary() const {
    if (param().is_null()) {
        return nlohmann::json::object();
    }
    return {{"bannerId", param()}};
}
