#pragma once

// The affiliate URL templates: "vexora_url_template" for cross-promotion store links (those with
// "datatag"), "thirdparty_url_template" for every other store link. Creation restores them from
// the user defaults (both keys non-empty), else from the bundled "affiliate_url_templates.json";
// update() fetches the template file (one fetch at a time) and a JSON object replaces each
// non-empty string member; anything else keeps the templates and logs one line.
//
// ALConfigFetcher: one GET of the template file with "?app_key=<md5 of the bundle id>", no cache,
// a 30 s timeout, a 64 KB cap. Mended: only a 2xx answer's body is parsed (an error page that
// happens to be JSON no longer replaces the templates). Main thread.

#include "platform/net/HttpClient.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class ALConfigFetcher : public std::enable_shared_from_this<ALConfigFetcher> {
public:
    static constexpr std::size_t kMaxTemplateBytes = 64 * 1024;
    static constexpr double kTimeoutSeconds = 30.0;
    using Completion = std::function<void(std::optional<nlohmann::json> json)>;

    /// `fileURL`: the template file; empty: no file is configured and a fetch gives nothing.
    ALConfigFetcher(std::string appKey, std::string fileURL);

    void fetchWithCompletionBlock(Completion completion);
    /// The file URL with "?app_key=<key>" (the bare URL without a key).
    std::string buildURLWithAppKey(const std::string& appKey) const;
    void setTimeoutForTesting(double seconds) { m_timeout = seconds; }

private:
    std::string m_appKey;
    std::string m_fileURL;
    double m_timeout = kTimeoutSeconds;
};

class ALConfig {
public:
    static constexpr const char* kVexoraStoreKey = "VexoraURLTemplateStoreKey";
    static constexpr const char* kThirdpartyStoreKey = "ThirdpartyURLTemplateStoreKey";
    static constexpr const char* kResourceName = "affiliate_url_templates.json";

    /// Restores the templates (see the header); `fileURL` is where update() fetches from.
    explicit ALConfig(std::string fileURL);

    void update();
    void updateWithJson(const nlohmann::json& json);
    bool isUpdating() const { return m_isUpdating; }
    std::string appKey() const;

    const std::optional<std::string>& vexoraURLTemplate() const { return m_vexora; }
    const std::optional<std::string>& thirdpartyURLTemplate() const { return m_thirdparty; }
    ALConfigFetcher& fetcher() { return *m_fetcher; }

private:
    void restoreConfig();
    void restoreFromEmbeddedJson();
    void saveConfig();

    std::optional<std::string> m_vexora;
    std::optional<std::string> m_thirdparty;
    bool m_isUpdating = false;
    std::shared_ptr<ALConfigFetcher> m_fetcher;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
