/*
 * Tests of the launch history kept per application version, of the keychain stores it is kept in,
 * of a 16-byte-key AES helper and of recognising reset links. Each `run` imitates a fresh process:
 * the chronicles' in-memory state is reset and rebuilt from the store before the version, dates
 * and launch time are checked in. The same run sequence is played against a Secret Service fake
 * and a JSON file store. Store choice is checked against the fake and against a real private
 * `dbus-daemon` that has no keyring on it.
 */
#include "promotion/messages/NQ3AppChronicles.h"
#include "promotion/messages/NQ3IntegrationAssistant.h"
#include "promotion/messages/NQ3Keychain.h"
#include "promotion/messages/VXRCryptor.h"

#include "platform/base/Files.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/// A Secret Service in memory that can be made unreadable.
class FakeSecretService final : public NQ3SecretServiceInterface {
public:
    // What `isAvailable` reports; clearing it makes `nq3OpenKeychainStore` fall back to the file
    // store.
    bool available = true;
    // When set, every lookup fails with an I/O error, as a locked keyring would. Stores still
    // succeed.
    bool unreadable = false;
    // Entries keyed by service and key joined with "/": service "s" and key "k" give "s/k".
    std::map<std::string, std::string> items;
    // Counts every `store` call, so a test can show that a run changed nothing.
    int writes = 0;

    bool isAvailable() override { return available; }
    base::Expected<std::optional<std::string>> lookup(const std::string& service,
                                                      const std::string& key) override {
        if (unreadable) {
            return base::Error(std::make_error_code(std::errc::io_error), "locked");
        }
        const auto found = items.find(service + "/" + key);
        return found == items.end() ? std::optional<std::string>()
                                    : std::optional<std::string>(found->second);
    }
    std::error_code store(const std::string& service, const std::string& key,
                          const std::string& value) override {
        ++writes;
        items[service + "/" + key] = value;
        return {};
    }
};

class NQ3AppChroniclesTest : public ::testing::Test {
protected:
    // Reset on both sides so chronicle state cached by one test never reaches the next.
    void SetUp() override { NQ3AppChronicles::resetForTesting(); }
    void TearDown() override { NQ3AppChronicles::resetForTesting(); }

    /// One run of the application: a new process reading the store.
    static void run(NQ3KeychainStore& store, const std::string& version, double now) {
        // Without this reset, `checkVersionWithStore` would start from the previous run's memory
        // instead of reading the store back. Per the assertions, 100 is the app's creation date,
        // 200 the install date and `now` the launch date.
        NQ3AppChronicles::resetForTesting();
        NQ3AppChronicles::checkVersionWithStore(store, {version, 100, 200, now});
    }
    std::filesystem::path file() const { return m_home.path() / "data" / "NQ3Keychain.json"; }

    testsupport::TempDir m_home;
};

TEST_F(NQ3AppChroniclesTest, RunsOfVersionsBuildTheHistoryInEitherStore) {
    FakeSecretService secrets;
    // Non-owning pointer: its deleter does nothing, because `secrets` lives on this stack frame
    // and outlives the store.
    NQ3SecretServiceStore secretStore("NQ3AppChronicles-test",
                                      std::shared_ptr<FakeSecretService>(&secrets, [](auto*) {}));
    NQ3FileKeychainStore fileStore(file());
    // The casts give both addresses one type, so the braced list can be deduced.
    for (NQ3KeychainStore* store : {static_cast<NQ3KeychainStore*>(&secretStore),
                                    static_cast<NQ3KeychainStore*>(&fileStore)}) {
        run(*store, "1.0", 1000);
        EXPECT_TRUE(NQ3AppChronicles::isNewUser());
        EXPECT_EQ(NQ3AppChronicles::firstTrackedVersion(), "1.0");
        EXPECT_EQ(NQ3AppChronicles::launchDateForVersion("1.0"), 1000);
        EXPECT_EQ(NQ3AppChronicles::installDateForVersion("1.0"), 200);
        EXPECT_EQ(NQ3AppChronicles::appCreationDate(), 100);

        // A second version makes the user no longer new and appends to the history in launch
        // order.
        run(*store, "1.1", 2000);
        EXPECT_FALSE(NQ3AppChronicles::isNewUser());
        EXPECT_EQ(NQ3AppChronicles::allTrackedVersions(), (std::vector<std::string>{"1.0", "1.1"}));
        EXPECT_EQ(NQ3AppChronicles::lastTrackedVersion(), "1.1");

        // Relaunching a known version neither adds an entry nor moves its first launch date.
        run(*store, "1.1", 3000);
        EXPECT_EQ(NQ3AppChronicles::allTrackedVersions().size(), 2u);
        EXPECT_EQ(NQ3AppChronicles::launchDateForVersion("1.1"), 2000) << "never updated";
        EXPECT_FALSE(NQ3AppChronicles::installDateForVersion("0.9"));
    }
    // Two writes against the Secret Service: one for 1.0 and one for 1.1. The repeat of 1.1 at
    // 3000 adds none.
    EXPECT_EQ(secrets.writes, 2) << "a known version writes nothing";
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // The file store's file is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(NQ3AppChroniclesTest, ADamagedOrUnreadableHistoryStartsEmptyAndIsWrittenWhole) {
    base::Files::createDirectories(file().parent_path());
    // JSON cut off mid-string, as a write interrupted part way would leave it.
    base::Files::writeAtomically(file(), std::string_view("{\"AppVersions\": \"[{\\\"appVer"));
    NQ3FileKeychainStore fileStore(file());
    run(fileStore, "2.0", 1000);
    EXPECT_TRUE(NQ3AppChronicles::isNewUser());
    // The first run found no usable history. The second run sees only 2.0, so nothing of the
    // damaged text was kept.
    run(fileStore, "2.0", 2000);
    EXPECT_EQ(NQ3AppChronicles::allTrackedVersions(), std::vector<std::string>{"2.0"})
        << "the file was rewritten whole";

    base::Files::writeAtomically(file(), std::string_view("not json at all"));
    // Text that is not JSON at all is treated as no history, and the 3000 launch is recorded
    // afresh. The run at 4000 then leaves it in place.
    run(fileStore, "2.0", 3000);
    EXPECT_EQ(NQ3AppChronicles::launchDateForVersion("2.0"), 3000);
    run(fileStore, "2.0", 4000);
    EXPECT_EQ(NQ3AppChronicles::launchDateForVersion("2.0"), 3000);

    FakeSecretService secrets;
    secrets.unreadable = true;
    NQ3SecretServiceStore secretStore("s",
                                      std::shared_ptr<FakeSecretService>(&secrets, [](auto*) {}));
    // A lookup that fails is treated like an empty history, not as an error that stops the run.
    run(secretStore, "2.0", 5000);
    EXPECT_TRUE(NQ3AppChronicles::isNewUser());
}

TEST_F(NQ3AppChroniclesTest, TheSecretServiceIsUsedOnlyWhenAKeyringAnswers) {
    auto secrets = std::make_shared<FakeSecretService>();
    // With a keyring that answers, the Secret Service store is opened.
    EXPECT_NE(
        dynamic_cast<NQ3SecretServiceStore*>(nq3OpenKeychainStore("s", secrets, file()).get()),
        nullptr);
    secrets->available = false;
    EXPECT_NE(dynamic_cast<NQ3FileKeychainStore*>(nq3OpenKeychainStore("s", secrets, file()).get()),
              nullptr);
}

// A session bus with no keyring on it: the Secret Service's proxy is made all the same, so the
// keyring used to be chosen and every item was lost. Only a read of its collection tells.
TEST(NQ3KeychainTest, ABusWithoutAKeyringIsNotAKeyring) {
    // Skipped rather than failed where the daemon binary is absent.
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) {
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    testsupport::TempDir folder;
    // A session bus on a socket in the temporary folder, with an open policy and no service files,
    // so no keyring can be activated on it.
    const auto config = folder.write(
        "bus.conf", "<busconfig><type>session</type><listen>unix:path=" +
                        (folder / "bus").string() +
                        "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                        "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
    // A bus of its own (no service files: nothing can be started on it); it prints its address
    // once it listens.
    int address[2];
    // The write end is passed to the daemon by descriptor number. The daemon prints the bus
    // address into it once it listens.
    ASSERT_EQ(::pipe(address), 0);
    const std::string configArgument = "--config-file=" + config.string();
    const std::string printArgument = "--print-address=" + std::to_string(address[1]);
    const pid_t daemon = ::fork();
    // Child: `_exit(127)` when exec fails keeps the child from running the rest of the test.
    if (daemon == 0) {
        ::close(address[0]);
        ::execl("/usr/bin/dbus-daemon", "dbus-daemon", "--nofork", "--nopidfile",
                configArgument.c_str(), printArgument.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(address[1]);
    ASSERT_GT(daemon, 0);
    std::string busAddress;
    char c = 0;
    // Reads byte by byte up to the first newline. If the daemon dies, the pipe reaches end of file
    // and the address stays empty.
    while (::read(address[0], &c, 1) == 1 && c != '\n') {
        busAddress += c;
    }
    ::close(address[0]);
    ASSERT_FALSE(busAddress.empty());
    {
        testsupport::ScopedEnvironment environment;
        environment.set("DBUS_SESSION_BUS_ADDRESS", busAddress);
        // The proxy can be made on this bus, but nothing answers for the keyring, so it must
        // report unavailable.
        EXPECT_FALSE(nq3LibsecretInterface()->isAvailable());
        EXPECT_NE(dynamic_cast<NQ3FileKeychainStore*>(
                      nq3OpenKeychainStore("s", nq3LibsecretInterface(), folder / "k.json").get()),
                  nullptr);
        // GLib keeps its session bus for the process and ends the process when that bus goes
        // away: not this private one.
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            g_object_unref(bus);
        }
    }
    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
}

TEST(VXRCryptorTest, OnlyAKeyOfExactlySixteenBytesIsUsed) {
    // Key lengths 0, 5, 15, 17 and 32 bytes are each rejected, for encryption and for decryption
    // alike.
    const auto plain = base::bytesFromString("a banner answer");
    for (const std::string& key :
         std::vector<std::string>{"", "short", "0123456789abcde", "0123456789abcdef0",
                                  std::string("0123456789abcdef") + "longer than that"}) {
        EXPECT_FALSE(VXRCryptor::aes128EncryptData(plain, key)) << key;
        EXPECT_FALSE(VXRCryptor::aes128DecryptData(base::Bytes(16, 0), key)) << key;
    }
    const auto cipher = VXRCryptor::aes128EncryptData(plain, "0123456789abcdef");
    ASSERT_TRUE(cipher);
    // The 15-byte text comes out as exactly one 16-byte block.
    EXPECT_EQ(cipher->size(), 16u);
    EXPECT_EQ(*VXRCryptor::aes128DecryptData(*cipher, "0123456789abcdef"), plain);
    EXPECT_FALSE(VXRCryptor::aes128DecryptData(*cipher, "fedcba9876543210")) << "bad padding";
    // Fifteen bytes is not a whole block, so decryption refuses it.
    EXPECT_FALSE(VXRCryptor::aes128DecryptData(base::Bytes(15, 1), "0123456789abcdef"));

    const auto empty = VXRCryptor::aes128EncryptData({}, "0123456789abcdef");
    ASSERT_TRUE(empty);
    // Even an empty text encrypts to one full block, which decrypts back to empty.
    EXPECT_EQ(empty->size(), 16u);
    EXPECT_TRUE(VXRCryptor::aes128DecryptData(*empty, "0123456789abcdef")->empty());
}

TEST(NQ3IntegrationAssistantTest, OnlyTheResetLinkIsHandled) {
    // A link counts only on host "nq3g" with "reset" as its last path segment. A trailing segment,
    // another host or a bare word does not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"nq3gtest://nq3g/reset", true},       {"nq3gtest://nq3g/a/b/reset", true},
        {"nq3gtest://nq3g/reset/more", false}, {"nq3gtest://other/reset", false},
        {"nq3gtest://nq3g/", false},           {"reset", false}};
    for (const auto& [url, handled] : cases) {
        EXPECT_EQ(NQ3IntegrationAssistant::isResetURL(url), handled) << url;
    }
}

} // namespace
