#pragma once

// Input events handed to responders: a touch event (all touches of the sequence, some of which
// changed) and key presses for the first responder.

#include "platform/kit/Touch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kit {

class Event {
public:
    enum class Type { Touches, Presses };

    explicit Event(Type type = Type::Touches, double timestamp = 0)
        : m_type(type), m_timestamp(timestamp) {}

    Type type() const { return m_type; }
    double timestamp() const { return m_timestamp; }
    void setTimestamp(double timestamp) { m_timestamp = timestamp; }

    /// Every touch of the current sequence (moving or not).
    const std::vector<std::shared_ptr<Touch>>& allTouches() const { return m_touches; }
    void setAllTouches(std::vector<std::shared_ptr<Touch>> touches) {
        m_touches = std::move(touches);
    }
    /// The touches whose hit view is `view`.
    std::vector<std::shared_ptr<Touch>> touchesForView(const View* view) const;

private:
    Type m_type;
    double m_timestamp;
    std::vector<std::shared_ptr<Touch>> m_touches;
};

/// Keys that text editing and navigation care about; everything else arrives as Character
/// with its text, or Unknown.
enum class Key {
    Unknown,
    Character,
    Return,
    Escape,
    Backspace,
    Delete,
    Tab,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
};

struct KeyModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool super = false;

    friend bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};

struct KeyEvent {
    Key key = Key::Unknown;
    /// The text of a Character key (UTF-8).
    std::string characters;
    KeyModifiers modifiers;
    bool down = true;
    bool repeat = false;
    double timestamp = 0;
};

} // namespace kit
