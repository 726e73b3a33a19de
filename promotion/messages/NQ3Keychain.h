#pragma once

// Where the in-app messages client keeps small values that outlive the install (the version
// history): one item per service and key. Two stores:
//
// - the desktop's Secret Service (libsecret), used when a session keyring answers;
// - otherwise a JSON file of mode 0600 in the data folder, rewritten whole and atomically on every
//   write (a damaged file is replaced, never merged into).
//
// Reading gives nullopt for a missing item and an error for one that cannot be read. Any thread,
// but the Secret Service may take a while: never call it on the main thread.

#include "platform/base/Expected.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

class NQ3KeychainStore {
public:
    virtual ~NQ3KeychainStore() = default;
    virtual base::Expected<std::optional<std::string>> read(const std::string& key) = 0;
    virtual std::error_code write(const std::string& key, const std::string& value) = 0;
};

class NQ3FileKeychainStore final : public NQ3KeychainStore {
public:
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

    explicit NQ3FileKeychainStore(std::filesystem::path file) : m_file(std::move(file)) {}
    base::Expected<std::optional<std::string>> read(const std::string& key) override;
    std::error_code write(const std::string& key, const std::string& value) override;
    const std::filesystem::path& file() const { return m_file; }

private:
    std::filesystem::path m_file;
};

/// The Secret Service as the store sees it (libsecret's; tests put a fake one).
class NQ3SecretServiceInterface {
public:
    virtual ~NQ3SecretServiceInterface() = default;
    /// Whether a session keyring answers now (its default collection can be read).
    virtual bool isAvailable() = 0;
    virtual base::Expected<std::optional<std::string>> lookup(const std::string& service,
                                                              const std::string& key) = 0;
    virtual std::error_code store(const std::string& service, const std::string& key,
                                  const std::string& value) = 0;
};

/// libsecret's Secret Service (password items of the schema "org.tessivane.NQ3Keychain").
std::shared_ptr<NQ3SecretServiceInterface> nq3LibsecretInterface();

class NQ3SecretServiceStore final : public NQ3KeychainStore {
public:
    NQ3SecretServiceStore(std::string service, std::shared_ptr<NQ3SecretServiceInterface> secrets)
        : m_service(std::move(service)), m_secrets(std::move(secrets)) {}
    base::Expected<std::optional<std::string>> read(const std::string& key) override {
        return m_secrets->lookup(m_service, key);
    }
    std::error_code write(const std::string& key, const std::string& value) override {
        return m_secrets->store(m_service, key, value);
    }

private:
    std::string m_service;
    std::shared_ptr<NQ3SecretServiceInterface> m_secrets;
};

/// The Secret Service store for `service` when `secrets` is available, otherwise the file store at
/// `file`.
std::unique_ptr<NQ3KeychainStore>
nq3OpenKeychainStore(const std::string& service,
                     const std::shared_ptr<NQ3SecretServiceInterface>& secrets,
                     const std::filesystem::path& file);
