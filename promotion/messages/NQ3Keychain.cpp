/*
 * Keeps small text values, one per service and key, either in the desktop Secret Service through
 * libsecret or in a JSON object file. nq3OpenKeychainStore makes the choice once: it probes the
 * interface's isAvailable, which needs a session bus address and a readable default collection,
 * and falls back to the file store when either is missing. The libsecret class stores each value
 * as a password item found by two string attributes, "service" and "key". takeNQ3GError turns each
 * GError into text and frees it.
 */
#include "promotion/messages/NQ3Keychain.h"

#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

#include <libsecret/secret.h>

#include <cstdlib>

namespace {

constexpr const char* kNQ3KeychainLog = "promotion.messages";

// Built once as a function-local static, and the same address is passed to every libsecret call,
// so lookups and stores match items by the same two attributes. The entry with a null name ends
// the attribute list, and the trailing zero and null members fill the remaining fields.
const SecretSchema* nq3KeychainSchema() {
    static const SecretSchema schema = {"org.tessivane.NQ3Keychain",
                                        SECRET_SCHEMA_NONE,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// Takes ownership of `error`. It returns the message, or "unknown error" when the error or its
// message is null, and then frees the error, so callers must not use it afterwards. A null
// argument is accepted.
std::string takeNQ3GError(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) {
        g_error_free(error);
    }
    return text;
}

class LibsecretInterface final : public NQ3SecretServiceInterface {
public:
    // Returns true only when the bus address is set and non-empty, a service proxy is obtained,
    // and the default collection alias resolves. Every failure returns false, which makes
    // nq3OpenKeychainStore choose the file store.
    bool isAvailable() override {
        // Without a session bus GLib could start one of its own; only a running session counts.
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!bus || !*bus) {
            return false;
        }
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (!service) {
            // Called only to free the error; its text is dropped.
            takeNQ3GError(error);
            return false;
        }
        // The proxy is made whether or not a keyring answers on the bus: only a read of the
        // default collection shows that one does (without it every item was lost).
        SecretCollection* collection = secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        g_object_unref(service);
        if (!collection) {
            // The alias can resolve to nothing without setting an error, hence the fallback text.
            base::Log::info(kNQ3KeychainLog,
                            "no keyring answers (" +
                                (error ? takeNQ3GError(error) : std::string("no default collection")) +
                                "); the private file keeps the items");
            return false;
        }
        g_object_unref(collection);
        return true;
    }

    // An error takes precedence over the value and gives io_error. A null value with no error
    // means the item is absent and gives nullopt. Otherwise the returned string is copied into
    // std::string and then released with secret_password_free.
    base::Expected<std::optional<std::string>> lookup(const std::string& service,
                                                      const std::string& key) override {
        GError* error = nullptr;
        gchar* value = secret_password_lookup_sync(nq3KeychainSchema(), nullptr, &error, "service",
                                                   service.c_str(), "key", key.c_str(), nullptr);
        if (error) {
            return base::Error(std::make_error_code(std::errc::io_error),
                               "the keyring cannot be read: " + takeNQ3GError(error));
        }
        if (!value) {
            return std::optional<std::string>();
        }
        std::optional<std::string> text(value);
        secret_password_free(value);
        return text;
    }

    std::error_code store(const std::string& service, const std::string& key,
                          const std::string& value) override {
        GError* error = nullptr;
        // Only the display label, e.g. service "messages" and key "history" give "messages
        // history". The item is identified by its attributes, so storing the same service and key
        // again updates the item in that collection.
        const std::string label = service + " " + key;
        if (!secret_password_store_sync(nq3KeychainSchema(), SECRET_COLLECTION_DEFAULT,
                                        label.c_str(), value.c_str(), nullptr, &error, "service",
                                        service.c_str(), "key", key.c_str(), nullptr)) {
            // The caller gets only a generic io_error; libsecret's own message appears only in
            // this log line.
            base::Log::warning(kNQ3KeychainLog,
                               "the keyring cannot be written: " + takeNQ3GError(error));
            return std::make_error_code(std::errc::io_error);
        }
        return {};
    }
};

} // namespace

// Absence, whether of the file or of the key, gives nullopt. Damage gives an error instead, so
// callers can tell the two apart: parseFile's error (its read is capped at kMaxFileBytes), a top
// level that is not an object, or an item that is not a string.
base::Expected<std::optional<std::string>> NQ3FileKeychainStore::read(const std::string& key) {
    if (!base::Files::exists(m_file)) {
        return std::optional<std::string>();
    }
    auto document = base::Json::parseFile(m_file, kMaxFileBytes);
    if (!document) {
        return document.error();
    }
    if (!document->is_object()) {
        return base::Error(base::DataError::TypeMismatch, "the keychain file is not an object");
    }
    const auto* item = base::Json::get(*document, key);
    if (!item) {
        return std::optional<std::string>();
    }
    auto text = base::Json::asString(*item);
    if (!text) {
        return base::Error(base::DataError::TypeMismatch, "a keychain item is not text");
    }
    return std::optional<std::string>(std::move(*text));
}

// Rewrites the whole object on each call. The current object is loaded when it parses, the key is
// set (overwriting any earlier value), and then the full text replaces the file atomically with
// mode 0600.
std::error_code NQ3FileKeychainStore::write(const std::string& key, const std::string& value) {
    nlohmann::json document = nlohmann::json::object();
    if (base::Files::exists(m_file)) {
        // A damaged file is replaced whole; its other items are lost with it.
        if (auto kept = base::Json::parseFile(m_file, kMaxFileBytes); kept && kept->is_object()) {
            document = std::move(kept).value();
        }
    }
    document[key] = value;
    // Needed for the first write into a data folder that does not exist yet. On failure the
    // existing file is left untouched.
    if (const auto error = base::Files::createDirectories(m_file.parent_path())) {
        return error;
    }
    return base::Files::writeAtomically(m_file, base::Json::dump(document), 0600);
}

std::shared_ptr<NQ3SecretServiceInterface> nq3LibsecretInterface() {
    return std::make_shared<LibsecretInterface>();
}

std::unique_ptr<NQ3KeychainStore>
nq3OpenKeychainStore(const std::string& service,
                     const std::shared_ptr<NQ3SecretServiceInterface>& secrets,
                     const std::filesystem::path& file) {
    // A null `secrets` counts as unavailable. The store chosen here does not change later, even if
    // the keyring appears or disappears.
    if (secrets && secrets->isAvailable()) {
        return std::make_unique<NQ3SecretServiceStore>(service, secrets);
    }
    return std::make_unique<NQ3FileKeychainStore>(file);
}
