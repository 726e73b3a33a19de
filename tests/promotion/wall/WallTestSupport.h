/*
 * Gives each banner-wall test its own folders, through the XDG and resource variables, and writes
 * the wall's configuration into them. It then resets the wall's singletons so they read that
 * configuration. WallFixture::SetUp writes the bundle configuration first and calls reopen last,
 * so every singleton starts from this test's files rather than a previous test's. WallLogCapture
 * keeps the warnings and errors logged while it lives, from any thread, so a test can count lines
 * that contain a phrase. runUntil drives the main run loop until a condition holds, or for at most
 * 30 seconds.
 */
#pragma once

// A private home for each banner-wall test: XDG folders and a resource folder of its own (with
// the wall's configuration and built-in pages the test writes), the wall's singletons reset to
// them, a log capture, and waiting for the main queue.

#include "platform/base/AppFolders.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/RunLoop.h"
#include "promotion/wall/KGBadgeBulletin.h"
#include "promotion/wall/KGBundle.h"
#include "promotion/wall/KGCache.h"
#include "promotion/wall/KGConfig.h"
#include "promotion/wall/KGKitegrid.h"
#include "promotion/wall/KGModel.h"
#include "promotion/wall/KGWebserviceOperation.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace walltest {

// Capture starts when the object is built and ends when it is destroyed, because the sink is a
// member.
class WallLogCapture {
public:
    WallLogCapture()
        : m_sink([this](base::LogLevel level, std::string_view category, std::string_view text) {
              // Lines below Warning are dropped, so the counts a test checks see only problems.
              if (level >= base::LogLevel::Warning) {
                  // The lock keeps a sink call on another thread from racing with a test that is
                  // reading the lines.
                  std::lock_guard lock(m_mutex);
                  m_lines.push_back(std::string(category) + ": " + std::string(text));
              }
          }) {}
    // Returns a copy, so the caller can walk the lines without holding the lock.
    std::vector<std::string> problems() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // Counts lines, not occurrences: with the lines "a: host host" and "b: host", part "host"
    // gives 2.
    std::size_t count(std::string_view part) const {
        std::lock_guard lock(m_mutex);
        std::size_t found = 0;
        for (const auto& line : m_lines) {
            found += line.find(part) != std::string::npos ? 1 : 0;
        }
        return found;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    // Declared last, so it is destroyed first: the sink is removed before the lines and mutex it
    // writes to go away.
    base::ScopedLogSink m_sink;
};

class WallFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Every folder and the locale are set before anything is opened, so no path or language
        // comes from the machine running the test.
        m_environment.set("XDG_DATA_HOME", (home() / "data").string())
            .set("XDG_CACHE_HOME", (home() / "cache").string())
            .set("XDG_CONFIG_HOME", (home() / "config").string())
            .set("XDG_STATE_HOME", (home() / "state").string())
            .set("TSN_RESOURCES_DIR", resources().string())
            .set("LANGUAGE", "en")
            .set("LC_ALL", "en_US.UTF-8");
        // The resource folder must exist before the symlink and files are placed in it.
        base::Files::createDirectories(resources());
        // The wall's own bundle (pictures and texts) as the application carries it.
        std::filesystem::create_directory_symlink(
            std::filesystem::path(TSN_RESOURCES_DIR) / "Kitegrid", resources() / "Kitegrid");
        // An empty services configuration, so no service is named unless a test writes one.
        base::Files::writeAtomically(resources() / "services.json", std::string_view("{}"));
        writeBundleConfig(defaultBundleConfig());
        // Work left queued by an earlier test would otherwise run against this test's folders.
        base::RunLoop::main().discardPendingWork();
        // Clears a probe and URL road a previous test may have set, so each test starts with the
        // defaults.
        KGBaseWebserviceOperation::setReachabilityProbe(nullptr);
        KGURLRoad::setShared(std::nullopt);
        // Must come after writeBundleConfig, since KGConfig and KGBundle read the configuration
        // written just above.
        reopen();
    }

    void TearDown() override {
        // Operations are cancelled before the singleton is reset, so none finishes against a reset
        // wall.
        KGBaseWebserviceOperation::sharedWebserviceOperationQueue().cancelAllOperations();
        KGKitegrid::instance().resetForTesting();
        KGURLRoad::setShared(std::nullopt);
        base::RunLoop::main().discardPendingWork();
    }

    std::filesystem::path home() const { return m_home.path(); }
    std::filesystem::path resources() const { return m_home.path() / "resources"; }

    // Two pages, More and Help, with More shown first and built-in content looked up under
    // "Baked".
    static base::Value::Dictionary defaultBundleConfig() {
        return {
            {"KGPages", base::Value(base::Value::Array{base::Value("More"), base::Value("Help")})},
            {"KGDefaultPageIndex", base::Value(0)},
            {"KGBakedContentDirectory", base::Value("Baked")},
            {"KGBakedContentDate", base::Value(base::Date(1'700'000'000))}};
    }

    void writeBundleConfig(const base::Value::Dictionary& values) {
        // A result that is not false fails the test here.
        ASSERT_FALSE(base::PropertyList::writeFile(resources() / "Kitegrid-Config.plist",
                                                   base::Value(values)));
    }

    /// The configuration and caches opened again from this test's folders, with service keys.
    void reopen(KGServiceKeys keys = {}) {
        // The configuration is reloaded before the keys are set, so the keys are not lost in the
        // reload; the caches and the wall are reset last, so they see both.
        KGConfig::instance().reload();
        KGConfig::instance().setServiceKeys(std::move(keys));
        KGBundle::reload();
        KGCacheManager::instance().resetForTesting();
        KGKitegrid::instance().resetForTesting();
    }

    /// Runs the main loop until `done` (at most 30 s of real time).
    static bool runUntil(const std::function<bool()>& done) {
        return base::RunLoop::main().runUntil(done, 30.0);
    }

    // Declared before m_environment, so the variables are restored before the temporary folder is
    // removed.
    testsupport::TempDir m_home;
    testsupport::ScopedEnvironment m_environment;
};

} // namespace walltest
