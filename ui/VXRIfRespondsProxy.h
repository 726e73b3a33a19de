#pragma once

// Optional messages of delegates, data sources and listeners.
//
// An interface with optional messages derives from VXRRespondsToSelector and declares each
// optional message as a virtual function with a default body. A receiver overrides the
// messages it implements and names them in respondsToSelector(). Callers send optional
// messages through a VXRIfRespondsProxy (made by vxr_ifResponds and its siblings in
// NSObject+VXRIfResponds.h): the receiver gets the message only when it implements that very
// message; otherwise nothing is called and the proxy returns its fallback (zero, or a value
// given when the proxy was made).
//
//   class Listener : public VXRRespondsToSelector {
//   public:
//       virtual void listenerDidFinish(int code) {}           // optional
//       virtual std::int64_t preferredCount() { return 0; }   // optional
//   };
//   class Screen : public Listener {
//       void listenerDidFinish(int code) override { ... }
//       bool respondsToSelector(const VXRSelector& s) const override {
//           return s.isAnyOf(&Listener::listenerDidFinish);
//       }
//   };
//   vxr_ifResponds(listener)(&Listener::listenerDidFinish, 3);           // calls Screen's
//   vxr_ifRespondsElseInteger(listener, 5)(&Listener::preferredCount);   // 5, Screen not asked
//
// Messages are named through the interface that declares them (&Listener::listenerDidFinish,
// not &Screen::listenerDidFinish), by the receiver and by the caller alike. A receiver whose
// type does not derive from VXRRespondsToSelector implements every message of its type. The
// fallback must fit the message's result type; that is checked when compiling.

#include <array>
#include <cstring>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

/// One message: a pointer to a member function of an interface, compared by identity.
class VXRSelector {
public:
    template <class C, class F> VXRSelector(F C::*message) : m_type(&typeid(F C::*)) {
        using Pointer = F C::*;
        static_assert(std::is_member_function_pointer_v<Pointer>, "a selector names a message");
        static_assert(sizeof(Pointer) <= kStorage, "member pointer too large");
        std::memcpy(m_storage.data(), &message, sizeof(Pointer));
        m_equal = [](const void* a, const void* b) {
            Pointer pa;
            Pointer pb;
            std::memcpy(&pa, a, sizeof(Pointer));
            std::memcpy(&pb, b, sizeof(Pointer));
            return pa == pb;
        };
    }

    friend bool operator==(const VXRSelector& a, const VXRSelector& b) {
        return *a.m_type == *b.m_type && a.m_equal(a.m_storage.data(), b.m_storage.data());
    }

    /// True when this selector is one of `messages`.
    template <class... Messages> bool isAnyOf(Messages... messages) const {
        return ((*this == VXRSelector(messages)) || ...);
    }

private:
    static constexpr std::size_t kStorage = 4 * sizeof(void*);

    const std::type_info* m_type;
    std::array<unsigned char, kStorage> m_storage{};
    bool (*m_equal)(const void*, const void*) = nullptr;
};

/// Base of interfaces with optional messages.
class VXRRespondsToSelector {
public:
    virtual ~VXRRespondsToSelector() = default;
    /// True when the receiver implements the optional message `message`. By default it
    /// implements none.
    virtual bool respondsToSelector(const VXRSelector& message) const {
        static_cast<void>(message);
        return false;
    }
};

/// The fallback of a proxy that answers unimplemented messages with zero: nullptr, 0, false,
/// an empty value.
struct VXRZeroFallback {};

/// Sends messages to a target only when it implements them; see the top of this file.
template <class T, class Fallback = VXRZeroFallback> class VXRIfRespondsProxy {
public:
    explicit VXRIfRespondsProxy(std::shared_ptr<T> target, Fallback fallback = {})
        : m_target(std::move(target)), m_fallback(std::move(fallback)) {}

    /// The wrapped receiver (may be null: then every message gives the fallback).
    const std::shared_ptr<T>& target() const { return m_target; }
    const Fallback& fallback() const { return m_fallback; }

    /// True when the target exists and implements `message`.
    template <class C, class F> bool responds(F C::*message) const {
        static_assert(std::is_base_of_v<C, T>, "the message is not one of the target's type");
        if (!m_target) {
            return false;
        }
        if constexpr (std::is_base_of_v<VXRRespondsToSelector, T>) {
            return m_target->respondsToSelector(VXRSelector(message));
        } else {
            return true;
        }
    }

    /// Sends `message` with `args` when the target implements it and returns its result;
    /// otherwise returns the fallback as the message's result type (nothing for void).
    template <class C, class R, class... Params, class... Args>
    R operator()(R (C::*message)(Params...), Args&&... args) const {
        if (responds(message)) {
            return ((*m_target).*message)(std::forward<Args>(args)...);
        }
        return fallbackAs<R>();
    }
    template <class C, class R, class... Params, class... Args>
    R operator()(R (C::*message)(Params...) const, Args&&... args) const {
        if (responds(message)) {
            return ((*m_target).*message)(std::forward<Args>(args)...);
        }
        return fallbackAs<R>();
    }

private:
    template <class R> R fallbackAs() const {
        if constexpr (std::is_void_v<R>) {
            return;
        } else if constexpr (std::is_same_v<Fallback, VXRZeroFallback>) {
            static_assert(!std::is_reference_v<R>, "no zero value for a reference result");
            return R{};
        } else {
            static_assert(std::is_convertible_v<const Fallback&, R>,
                          "the fallback does not fit the message's result");
            return R(m_fallback);
        }
    }

    std::shared_ptr<T> m_target;
    Fallback m_fallback;
};
