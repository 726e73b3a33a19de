/*
 * Builds single layout constraints, changes them and prints them. A LayoutConstraint only records
 * its items, attributes and numbers. Changes that matter to layout go to the shared
 * ConstraintLayoutEngine, which as a friend sets the engine-state fields itself. setConstant
 * forwards only while active, setPriority asks the engine before storing, and setActive hands both
 * directions to the engine. describe and describeView turn a constraint and its views into the
 * text used in warnings.
 */
#include "platform/kit/LayoutConstraint.h"

#include "platform/base/Log.h"
#include "platform/kit/ConstraintLayoutEngine.h"
#include "platform/kit/View.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace kit {

namespace {

constexpr const char* kLayoutConstraintLog = "kit.layout";

std::string formatConstraintNumber(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

const char* relationText(Relation relation) {
    switch (relation) {
    case Relation::Equal:
        return "==";
    case Relation::LessOrEqual:
        return "<=";
    case Relation::GreaterOrEqual:
        return ">=";
    }
    return "?";
}

} // namespace

const char* layoutAttributeName(LayoutAttribute attribute) {
    switch (attribute) {
    case LayoutAttribute::NotAnAttribute:
        return "none";
    case LayoutAttribute::Left:
        return "left";
    case LayoutAttribute::Right:
        return "right";
    case LayoutAttribute::Top:
        return "top";
    case LayoutAttribute::Bottom:
        return "bottom";
    case LayoutAttribute::Leading:
        return "leading";
    case LayoutAttribute::Trailing:
        return "trailing";
    case LayoutAttribute::Width:
        return "width";
    case LayoutAttribute::Height:
        return "height";
    case LayoutAttribute::CenterX:
        return "centerX";
    case LayoutAttribute::CenterY:
        return "centerY";
    }
    return "?";
}

// True for the edges, width and centre along x; NotAnAttribute and every vertical attribute give
// false.
bool isHorizontalAttribute(LayoutAttribute attribute) {
    switch (attribute) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Right:
    case LayoutAttribute::Leading:
    case LayoutAttribute::Trailing:
    case LayoutAttribute::Width:
    case LayoutAttribute::CenterX:
        return true;
    default:
        return false;
    }
}

bool isSizeAttribute(LayoutAttribute attribute) {
    return attribute == LayoutAttribute::Width || attribute == LayoutAttribute::Height;
}

// Produces "<Type 0x...; frame = (x y; w h)" and then "; tag = N" when the tag is not zero, closed
// with ">". The dynamic type name is demangled when abi::__cxa_demangle reports status 0, and is
// otherwise shown mangled. That call mallocs its result, so std::free releases it, and freeing the
// nullptr it returns on failure does nothing.
std::string describeView(const View& view) {
    const char* mangled = typeid(view).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    // snprintf truncates at 159 characters, so a very long type name cuts off the frame part.
    char buffer[160];
    const gfx::Rect f = view.frame();
    std::snprintf(buffer, sizeof buffer, "<%s %p; frame = (%g %g; %g %g)", name.c_str(),
                  static_cast<const void*>(&view), f.origin.x, f.origin.y, f.size.width,
                  f.size.height);
    std::string text = buffer;
    if (view.tag() != 0) {
        text += "; tag = " + std::to_string(view.tag());
    }
    return text + ">";
}

std::shared_ptr<LayoutConstraint>
LayoutConstraint::make(const std::shared_ptr<View>& first, LayoutAttribute firstAttribute,
                       Relation relation, const std::shared_ptr<View>& second,
                       LayoutAttribute secondAttribute, double multiplier, double constant,
                       double priority) {
    return std::make_shared<LayoutConstraint>(first, firstAttribute, relation, second,
                                              secondAttribute, multiplier, constant, priority);
}

// A null second item forces the second attribute to NotAnAttribute whatever was passed, and
// describe's constant-only form depends on that. An invalid priority is replaced by
// Strength::kRequired in the initializer, while the check below tests the original argument so the
// warning shows the rejected value.
LayoutConstraint::LayoutConstraint(const std::shared_ptr<View>& first,
                                   LayoutAttribute firstAttribute, Relation relation,
                                   const std::shared_ptr<View>& second,
                                   LayoutAttribute secondAttribute, double multiplier,
                                   double constant, double priority)
    : m_first(first), m_firstAttribute(firstAttribute), m_relation(relation), m_second(second),
      m_secondAttribute(second ? secondAttribute : LayoutAttribute::NotAnAttribute),
      m_multiplier(multiplier), m_constant(constant),
      m_priority(Strength::isValid(priority) ? priority : Strength::kRequired) {
    if (!Strength::isValid(priority)) {
        base::Log::warning(kLayoutConstraintLog, "constraint priority " + formatConstraintNumber(priority) +
                                             " is outside (0, 1000]; using required");
    }
}

LayoutConstraint::~LayoutConstraint() = default;

// NaN and infinities are rejected first, and an equal value returns before the engine hears of it.
// An inactive constraint only stores the number.
void LayoutConstraint::setConstant(double constant) {
    if (!std::isfinite(constant)) {
        base::Log::warning(kLayoutConstraintLog, "ignored a constant that is not finite for " + describe());
        return;
    }
    if (constant == m_constant) {
        return;
    }
    m_constant = constant;
    if (m_active) {
        ConstraintLayoutEngine::shared().constantDidChange(*this);
    }
}

// priorityWillChange runs while m_priority still holds the old value, and the new value is stored
// only when it returns true. No range check happens here; acceptance rests entirely on the
// engine's answer.
void LayoutConstraint::setPriority(double priority) {
    if (priority == m_priority) {
        return;
    }
    if (ConstraintLayoutEngine::shared().priorityWillChange(*this, priority)) {
        m_priority = priority;
    }
}

// m_active is never written here, so isActive() changes only when the engine's activate or
// deactivate changes it, and activate's result is discarded. shared_from_this needs the constraint
// to be owned by a std::shared_ptr, as make provides; otherwise it throws std::bad_weak_ptr.
void LayoutConstraint::setActive(bool active) {
    if (active == m_active) {
        return;
    }
    auto& engine = ConstraintLayoutEngine::shared();
    if (active) {
        static_cast<void>(engine.activate(shared_from_this(), nullptr));
    } else {
        engine.deactivate(shared_from_this());
    }
}

// Null entries are skipped. Each constraint is activated on its own in list order, so one that
// does not activate does not stop the rest.
void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& list) {
    for (const auto& constraint : list) {
        if (constraint) {
            constraint->setActive(true);
        }
    }
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& list) {
    for (const auto& constraint : list) {
        if (constraint) {
            constraint->setActive(false);
        }
    }
}

// Gives text such as "[id] <view>.width == 44 @1000" without a second item, or "<view>.leading ==
// <view>.leading * 2 - 8 @750" with one. A view that no longer exists prints as "<gone>".
std::string LayoutConstraint::describe() const {
    std::string text;
    if (!m_identifier.empty()) {
        text += "[" + m_identifier + "] ";
    }
    const auto first = firstItem();
    text += (first ? describeView(*first) : std::string("<gone>")) + "." +
            layoutAttributeName(m_firstAttribute) + " " + relationText(m_relation) + " ";
    const auto second = secondItem();
    // The test is on the attribute, not the pointer, so a released second view still prints as
    // "<gone>.attribute" and keeps the multiplier and constant form.
    if (m_secondAttribute != LayoutAttribute::NotAnAttribute) {
        text += (second ? describeView(*second) : std::string("<gone>")) + "." +
                layoutAttributeName(m_secondAttribute);
        if (m_multiplier != 1.0) {
            text += " * " + formatConstraintNumber(m_multiplier);
        }
        if (m_constant != 0) {
            // The sign moves into the operator: a constant of -8 prints " - 8", not " + -8".
            text += (m_constant < 0 ? " - " : " + ") + formatConstraintNumber(std::fabs(m_constant));
        }
    } else {
        // Without a second item the constant is the whole right side, so it prints even when 0 and
        // the multiplier is left out.
        text += formatConstraintNumber(m_constant);
    }
    return text + " @" + formatConstraintNumber(m_priority);
}

} // namespace kit
