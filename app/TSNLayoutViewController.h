#pragma once

// The base of every full screen. It keeps the edge constraints that pin it into the view of its
// container (set by tsn_autoLayoutAddChildController), so that it can be offset inside it.

#include "platform/kit/LayoutConstraint.h"
#include "platform/kit/ViewController.h"

#include <memory>
#include <vector>

class TSNLayoutViewController : public kit::ViewController {
public:
    using Constraints = std::vector<std::shared_ptr<kit::LayoutConstraint>>;

    /// The leading and trailing edge constraints, in the order the visual format gives them.
    const Constraints& hConstraintsArr() const { return m_hConstraintsArr; }
    void setHConstraintsArr(Constraints constraints) { m_hConstraintsArr = std::move(constraints); }
    /// The top and bottom edge constraints, likewise.
    const Constraints& vConstraintsArr() const { return m_vConstraintsArr; }
    void setVConstraintsArr(Constraints constraints) { m_vConstraintsArr = std::move(constraints); }

    /// Adds `offset` to the first horizontal constraint's constant and subtracts it from the
    /// last one's: the screen moves right by `offset` at its size.
    void setHOffset(double offset);
    /// The same with the vertical constraints: the screen moves down.
    void setVOffset(double offset);

private:
    static void shift(const Constraints& constraints, double offset);

    Constraints m_hConstraintsArr;
    Constraints m_vConstraintsArr;
};
