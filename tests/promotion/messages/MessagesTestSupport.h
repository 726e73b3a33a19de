#pragma once

// A private home for each in-app messages test: XDG folders of its own, user defaults in a file
// of the test, a messages service on a loopback port, a client of the test's own (never the
// application's), a presenter that records the shows instead of drawing the banner, and waiting
// for the main queue and the client's general queue.

#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "promotion/messages/NQ3Notecast.h"
#include "promotion/messages/NQ3ShowActivity.h"
#include "tests/support/MessageService.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace messagestest {

using Transition = std::pair<std::int64_t, std::int64_t>;

class MessagesFixture : public ::testing::Test {
protected:
    struct Show {
        NQ3ShowContent content;
        NQ3ShowActivity::Finished finished;
    };

    void SetUp() override {
        m_environment.set("XDG_DATA_HOME", (home() / "data").string())
            .set("XDG_CACHE_HOME", (home() / "cache").string())
            .set("XDG_CONFIG_HOME", (home() / "config").string())
            .set("XDG_STATE_HOME", (home() / "state").string());
        base::RunLoop::main().discardPendingWork();
        m_defaults = std::make_unique<base::UserDefaults>(home() / "defaults.json");
        NQ3ShowActivity::setPresenter(
            [this](const NQ3ShowContent& content, NQ3ShowActivity::Finished finished) {
                if (!m_screenToShowOver) {
                    return false;
                }
                m_shows.push_back({content, std::move(finished)});
                return true;
            });
        NQ3ShowActivity::setLinkOpener([this](const std::string& url) {
            m_openedLinks.push_back(url);
            return true;
        });
    }

    void TearDown() override {
        for (auto& show : m_shows) {
            if (show.finished) {
                std::exchange(show.finished, nullptr)(NQ3ShowOutcome::Closed);
            }
        }
        // A failing test may leave an update running (a wait of its own ran out, or it never
        // opened a gate). Freed under it, the client, the defaults and this fixture's clock
        // would be used after their end: the service stops, so that what the update still asks
        // of it fails at once, and each client is waited for before anything goes.
        m_service.stop();
        for (auto& client : m_clients) {
            EXPECT_TRUE(finishUpdates(*client)) << "an update still runs";
        }
        m_clients.clear();
        NQ3ShowActivity::setPresenter(nullptr);
        NQ3ShowActivity::setLinkOpener(nullptr);
        EXPECT_FALSE(m_service.sawSecret()) << "the secret key left the client";
        base::RunLoop::main().discardPendingWork();
    }

    std::filesystem::path home() const { return m_home.path(); }

    /// A client of the test's own, with a recording observer; `prepare` is its general queue's
    /// first task.
    NQ3Notecast& makeClient(std::function<void(NQ3SharedData&)> prepare = {}) {
        NQ3Notecast::Environment environment;
        environment.cachesFolder = home() / "cache";
        environment.defaults = m_defaults.get();
        environment.now = [this] { return m_now.load(); };
        environment.applicationCenter = &m_center;
        environment.prepareSharedData = std::move(prepare);
        m_clients.push_back(std::make_unique<NQ3Notecast>(std::move(environment)));
        auto& client = *m_clients.back();
        m_recorder = std::make_shared<NQ3StateObserver>();
        m_recorder->nq3StateDidChangeBlock = [this](std::int64_t from, std::int64_t to) {
            m_transitions.emplace_back(from, to);
        };
        client.registerStateObserver(m_recorder);
        return client;
    }

    /// Waits until every task queued so far on the client's general queue has run, then for the
    /// main queue's work that came of it.
    static void drain(NQ3Notecast& client) { ASSERT_TRUE(drained(client)); }
    /// Waits until no update is running, then drains.
    static void settle(NQ3Notecast& client) {
        runUntil([&client] { return client.state() != NQ3Notecast::Updating; });
        drain(client);
    }
    /// Runs the loop until `done`, for `seconds` at most. Looked at every 20 ms as well as
    /// whenever the loop wakes: the test service records what it is sent on its own threads and
    /// wakes nobody, so a wait on its records would otherwise end only at the limit.
    static bool runUntil(const std::function<bool()>& done, int seconds = 30) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!base::RunLoop::main().runUntil(done, 0.02)) {
            if (std::chrono::steady_clock::now() > giveUp) {
                return false;
            }
        }
        return true;
    }
    /// drain() as a result. The flag is shared with the task: a wait that runs out leaves it
    /// behind, to run after this call has returned.
    static bool drained(NQ3Notecast& client, int seconds = 30) {
        const auto done = std::make_shared<bool>(false);
        client.afterGeneralQueue([done] { *done = true; });
        return runUntil([done] { return *done; }, seconds);
    }
    /// Whether the client's update (if any) ended and its general queue drained within a minute:
    /// longer than a test's own waits, since it follows a test that may have failed by one.
    static bool finishUpdates(NQ3Notecast& client) {
        constexpr int kTearDownSeconds = 60;
        return runUntil([&client] { return client.state() != NQ3Notecast::Updating; },
                        kTearDownSeconds) &&
               drained(client, kTearDownSeconds);
    }

    /// Updates and waits for the update's end; the state it ended in.
    std::int64_t update(NQ3Notecast& client, const NQ3Config& config) {
        client.updateDataWithConfig(config);
        settle(client);
        return client.state();
    }

    /// Activates a spot and waits for its callback; the context it saw.
    NQ3SpotActivationContext activate(NQ3Notecast& client, const std::string& name, bool ads,
                                      std::function<void(NQ3SpotActivationContext&)> change = {}) {
        // Shared with the callback, which may come after a wait that ran out.
        struct Seen {
            NQ3SpotActivationContext context;
            bool called = false;
        };
        const auto seen = std::make_shared<Seen>();
        auto callback = [seen, change = std::move(change)](NQ3SpotActivationContext& context) {
            if (change) {
                change(context);
            }
            seen->context = context;
            seen->called = true;
        };
        if (ads) {
            client.activateAdsSpotWithName(name, callback);
        } else {
            client.activateCustomSpotWithName(name, callback);
        }
        EXPECT_TRUE(runUntil([seen] { return seen->called; }));
        drain(client);
        return seen->context;
    }

    testsupport::TempDir m_home;
    testsupport::ScopedEnvironment m_environment;
    messageservice::MessageService m_service;
    std::unique_ptr<base::UserDefaults> m_defaults;
    base::NotificationCenter m_center;
    std::atomic<double> m_now{1'800'000'000.0};
    std::vector<std::unique_ptr<NQ3Notecast>> m_clients;
    std::shared_ptr<NQ3StateObserver> m_recorder;
    std::vector<Transition> m_transitions;
    std::vector<Show> m_shows;
    /// Whether the recording presenter has a screen to show a message over.
    bool m_screenToShowOver = true;
    std::vector<std::string> m_openedLinks;
};

} // namespace messagestest
