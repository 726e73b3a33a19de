#include "ui/NSObject+VXRIfResponds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace {

/// An interface whose messages are all optional.
class Content : public VXRRespondsToSelector {
public:
    virtual std::shared_ptr<std::string> caption() { return nullptr; }
    virtual std::int64_t count() { return -1; }
    virtual double ratio() const { return -1; }
    virtual void contentDidChange(int value) { static_cast<void>(value); }
    virtual std::function<void()> handler() { return nullptr; }
};

/// Implements count and contentDidChange. It also overrides ratio but does not claim it, so
/// callers through a proxy never reach it.
class PartialContent : public Content {
public:
    std::int64_t count() override {
        ++calls;
        return 7;
    }
    double ratio() const override { return 0.25; }
    void contentDidChange(int value) override {
        ++calls;
        lastValue = value;
    }
    bool respondsToSelector(const VXRSelector& message) const override {
        return message.isAnyOf(&Content::count, &Content::contentDidChange);
    }

    int calls = 0;
    int lastValue = 0;
};

/// Implements everything and says so.
class FullContent : public PartialContent {
public:
    std::shared_ptr<std::string> caption() override { return std::make_shared<std::string>("hi"); }
    std::function<void()> handler() override {
        return [this] { ++calls; };
    }
    bool respondsToSelector(const VXRSelector& message) const override {
        return PartialContent::respondsToSelector(message) ||
               message.isAnyOf(&Content::caption, &Content::ratio, &Content::handler);
    }
};

TEST(OptionalMessages, OnlyImplementedMessagesReachTheReceiver) {
    auto partial = std::make_shared<PartialContent>();
    const auto proxy = vxr_ifResponds(std::shared_ptr<Content>(partial));

    // Implemented: the receiver's own result, also when it differs from the fallback.
    EXPECT_EQ(proxy(&Content::count), 7);
    EXPECT_EQ(vxr_ifRespondsElseInteger(std::shared_ptr<Content>(partial), 5)(&Content::count), 7);
    proxy(&Content::contentDidChange, 42);
    EXPECT_EQ(partial->lastValue, 42);
    EXPECT_EQ(partial->calls, 3);

    // Not implemented: the fallback, and the receiver is not asked.
    EXPECT_EQ(proxy(&Content::caption), nullptr);
    EXPECT_EQ(proxy(&Content::ratio), 0);
    EXPECT_EQ(vxr_ifRespondsElseCGFloat(std::shared_ptr<Content>(partial), 0.5)(&Content::ratio),
              0.5);
    EXPECT_EQ(
        vxr_ifRespondsElseObject(std::shared_ptr<Content>(partial), nullptr)(&Content::handler),
        nullptr);
    auto fallbackCaption = std::make_shared<std::string>("fallback");
    EXPECT_EQ(vxr_ifRespondsElseObject(std::shared_ptr<Content>(partial),
                                       fallbackCaption)(&Content::caption),
              fallbackCaption);
    EXPECT_EQ(partial->calls, 3);

    EXPECT_TRUE(proxy.responds(&Content::count));
    EXPECT_FALSE(proxy.responds(&Content::ratio));
}

TEST(OptionalMessages, FullReceiversAndMissingTargets) {
    auto full = std::make_shared<FullContent>();
    const auto proxy = vxr_ifResponds(std::shared_ptr<Content>(full));
    EXPECT_EQ(*proxy(&Content::caption), "hi");
    EXPECT_EQ(proxy(&Content::ratio), 0.25);
    proxy (&Content::handler)();
    EXPECT_EQ(full->calls, 1);

    // A delegate that is gone implements nothing.
    std::weak_ptr<Content> gone;
    {
        auto temporary = std::make_shared<FullContent>();
        gone = temporary;
    }
    EXPECT_EQ(vxr_ifResponds(gone)(&Content::count), 0);
    EXPECT_EQ(vxr_ifRespondsElseInteger(std::shared_ptr<Content>(), 9)(&Content::count), 9);
    vxr_ifResponds(gone)(&Content::contentDidChange, 1); // does nothing
}

/// A protocol the plain receiver below does not adopt.
class Measuring {
public:
    virtual ~Measuring() = default;
    virtual double width() { return 10; }
};

/// A type without optional messages answers every message of its type.
class Plain : public Content {
public:
    double ratio() const override { return 0.75; }
};

class PlainMeasuring : public Plain, public Measuring {};

TEST(OptionalMessages, ProtocolViewsAndTypesWithoutOptionalMessages) {
    auto plain = std::make_shared<Plain>();
    // Plain derives from Content, which has optional messages: it claims none.
    EXPECT_EQ(vxr_ifResponds(std::shared_ptr<Content>(plain))(&Content::ratio), 0);
    // Seen as a protocol it does not adopt: nothing is implemented.
    EXPECT_EQ(vxr_ifActsAs<Measuring>(plain)(&Measuring::width), 0);
    // A protocol without optional-message support: every message is implemented.
    auto measuring = std::make_shared<PlainMeasuring>();
    EXPECT_EQ(vxr_ifActsAs<Measuring>(measuring)(&Measuring::width), 10);
}

} // namespace
