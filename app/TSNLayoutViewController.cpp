/*
 * Offsets a screen inside its container by moving its two pinned edge constraints in opposite
 * directions.
 */
#include "app/TSNLayoutViewController.h"

void TSNLayoutViewController::setHOffset(double offset) {
    shift(m_hConstraintsArr, offset);
}

void TSNLayoutViewController::setVOffset(double offset) {
    shift(m_vConstraintsArr, offset);
}

void TSNLayoutViewController::shift(const Constraints& constraints, double offset) {
    // With no constraints stored, nothing moves.
    if (constraints.empty()) {
        return;
    }
    const auto& first = constraints.front();
    first->setConstant(first->constant() + offset);
    // With a single constraint, only that edge moves.
    if (constraints.size() > 1) {
        const auto& last = constraints.back();
        last->setConstant(last->constant() - offset);
    }
}
