/*
 * Checks a registry of named classes and operations in which a subclass inherits its parent's
 * operations and replacing an operation returns the implementation it displaced, so the new block
 * can call through to it. The fixture declares "Base" with a "track" operation and "Derived"
 * inheriting it. `call` resolves the implementation by the receiver's class name each time it
 * runs. The tests cover a replacement on a class that only inherits, nested replacements,
 * replacements that are refused, and the application's URL path running through a replaced hook
 * before its hand-off. Classes and operations must be declared before anything replaces them.
 */
#include "platform/kit/HookRegistry.h"
#include "platform/kit/Application.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// `className` chooses which class's implementation `call` resolves; `calls` records, in order,
// what each block did to this receiver.
struct HookReceiver {
    std::string className;
    std::vector<std::string> calls;
};

using HookTrack = std::string(HookReceiver&, int);

/// A base class with one operation and a subclass that only inherits it.
class HookRegistryTest : public ::testing::Test {
protected:
    HookRegistryTest() {
        m_registry.declareClass("Base", "");
        m_registry.declareClass("Derived", "Base");
        // The base block records its argument and returns "base", so a test can tell whether the
        // base ran and with which number.
        m_registry.declareOperation<HookTrack>("Base", "track", [](HookReceiver& self, int n) {
            self.calls.push_back("base " + std::to_string(n));
            return std::string("base");
        });
    }

    // Resolving at every call, not once in the fixture, is what lets replacements installed later
    // in a test take effect; "none" stands for a class with no implementation.
    std::string call(HookReceiver& receiver, int n) {
        const auto implementation =
            m_registry.implementation<HookTrack>(receiver.className, "track");
        return implementation ? (*implementation)(receiver, n) : std::string("none");
    }

    kit::HookRegistry m_registry;
};

TEST_F(HookRegistryTest, ReplacingInASubclassThatOnlyInheritsLeavesTheParentAlone) {
    std::function<HookTrack> previous;
    // `previous` is declared before the assignment because the wrapper captures it by reference
    // and only reads it once called. Trace for call(derived, 1): the wrapper records "wrapper" and
    // calls the inherited base with 2, which records "base 2" and returns "base".
    previous =
        m_registry.replace<HookTrack>("Derived", "track", [&previous](HookReceiver& self, int n) {
            self.calls.push_back("wrapper");
            return previous(self, n + 1);
        });
    ASSERT_TRUE(previous); // the inherited implementation

    HookReceiver derived{"Derived", {}};
    HookReceiver base{"Base", {}};
    EXPECT_EQ(call(derived, 1), "base");
    EXPECT_EQ(derived.calls, (std::vector<std::string>{"wrapper", "base 2"}));
    // Replacing on Derived put the wrapper on Derived alone, so Base still resolves to its own
    // block and records the unchanged argument.
    EXPECT_EQ(call(base, 1), "base");
    EXPECT_EQ(base.calls, (std::vector<std::string>{"base 1"}));
}

TEST_F(HookRegistryTest, ASecondReplacementReturnsTheFirstBlockAndWrappersNest) {
    std::vector<std::string> order;
    std::function<HookTrack> first;
    first = m_registry.replace<HookTrack>("Base", "track", [&](HookReceiver& self, int n) {
        order.emplace_back("first");
        return first(self, n);
    });
    std::function<HookTrack> second;
    // Replacing Base's operation a second time returns the first wrapper, not the base block, so
    // the second wrapper calls through the first.
    second = m_registry.replace<HookTrack>("Base", "track", [&](HookReceiver& self, int n) {
        order.emplace_back("second");
        return second(self, n);
    });
    HookReceiver probe{"Base", {}};
    // The second replacement displaced the first block: calling it runs "first" then the base.
    second(probe, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"first"}));

    order.clear();
    HookReceiver derived{"Derived", {}};
    // Derived declared no operation of its own, so it resolves to Base's outermost wrapper:
    // second, then first, then the base block with the argument 7 unchanged.
    call(derived, 7);
    // The one installed last runs first; the subclass inherits the wrapped operation.
    EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(derived.calls, (std::vector<std::string>{"base 7"}));
}

TEST_F(HookRegistryTest, ReplacementsThatCannotApplyChangeNothing) {
    struct Case {
        const char* what;
        std::string className;
        std::string operation;
        bool emptyBlock;
    };
    // Each case must make `replace` return false and leave Derived resolving to the base block.
    const std::vector<Case> cases{
        {"unknown class", "Nowhere", "track", false},
        {"unknown operation", "Base", "untrack", false},
        {"empty block", "Base", "track", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::function<HookTrack> block;
        if (!c.emptyBlock) {
            block = [](HookReceiver&, int) { return std::string("block"); };
        }
        EXPECT_FALSE(m_registry.replace<HookTrack>(c.className, c.operation, block));
        HookReceiver receiver{"Derived", {}};
        EXPECT_EQ(call(receiver, 0), "base");
    }
    // Another signature is refused too, and the implementation of the right one stays.
    EXPECT_FALSE(
        m_registry.replace<int(HookReceiver&)>("Base", "track", [](HookReceiver&) { return 0; }));
    EXPECT_EQ(m_registry.implementation<int(HookReceiver&)>("Base", "track"), nullptr);
    // `respondsTo` follows inheritance: Derived answers for "track", which only Base declared.
    EXPECT_TRUE(m_registry.respondsTo("Derived", "track"));
    EXPECT_FALSE(m_registry.respondsTo("Derived", "untrack"));
    // A later declaration never overwrites a replacement.
    m_registry.replace<HookTrack>("Base", "track",
                                  [](HookReceiver&, int) { return std::string("hooked"); });
    m_registry.declareOperation<HookTrack>("Base", "track",
                                           [](HookReceiver&, int) { return std::string("again"); });
    HookReceiver base{"Base", {}};
    EXPECT_EQ(call(base, 0), "hooked");
}

TEST(ApplicationURLRoadTest, EveryLinkPassesTheHooksBeforeTheHandOff) {
    // The application is a process-wide singleton, so the test resets it first and again at the
    // end.
    auto& application = kit::Application::shared();
    application.resetForTesting();
    std::vector<std::string> handedOff;
    application.setURLHandOff([&](const std::string& url) {
        handedOff.push_back(url);
        return true;
    });
    // The operation has to be declared before the replacement below can find it.
    kit::Application::declareHookableOperations();

    // A hook installed once per process that rewrites one kind of link.
    static std::once_flag installed;
    static std::function<kit::Application::OpenURLImplementation> previous;
    // The registry is shared by the whole process, so a hook installed on every run of this test
    // (for example under repeated runs) would wrap itself again; `call_once` installs it once.
    // `previous` is static so the lambda, which captures nothing, can still reach it.
    std::call_once(installed, [] {
        previous = kit::HookRegistry::shared().replace<kit::Application::OpenURLImplementation>(
            kit::Application::kHookClassName, kit::Application::kOpenURLOperation,
            [](kit::Application& self, const std::string& url) {
                // Only the one link is rewritten; every other URL, the empty one included, goes on
                // unchanged to the displaced implementation.
                return previous(self, url == "https://a.test/x" ? "https://b.test/y" : url);
            });
    });
    ASSERT_TRUE(previous);

    EXPECT_TRUE(application.openExternalURL("https://a.test/x"));
    EXPECT_TRUE(application.openExternalURL("https://c.test/"));
    EXPECT_FALSE(application.openExternalURL("")); // nothing reaches the desktop
    // Only two entries: the empty URL returned false and never reached the hand-off.
    EXPECT_EQ(handedOff, (std::vector<std::string>{"https://b.test/y", "https://c.test/"}));

    application.resetForTesting();
    // The hook is still installed, but with the hand-off cleared by the reset, opening a link
    // returns false.
    EXPECT_FALSE(application.openExternalURL("https://c.test/")); // no hand-off installed
}

} // namespace
