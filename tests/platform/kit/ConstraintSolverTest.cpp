/*
 * Tests for the linear constraint solver: how expressions and constraints are built, small systems
 * solved from tables, constants and priorities changed after a solve, edit variables driven by
 * suggested values, refused additions that must leave the solver as it was, removal one at a time
 * and as a group, and the iteration cap. Most tests follow the same sequence: add constraints,
 * call updateVariables to write the solution into the Variable objects, then read those values.
 * Values are only read after updateVariables. Vars and viewRow give many tests shared variables
 * and a two-view row layout. Several tests build a second solver without the extra constraints and
 * compare against it, both by values and by the row and variable counts from stats.
 */
#include "platform/kit/ConstraintSolver.h"

#include "platform/base/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kit {
namespace {

// The expected values are exact small numbers, so only rounding residue may differ.
constexpr double kTolerance = 1e-9;

// ---------------------------------------------------------------------------------------------
// Expressions and constraints

TEST(ConstraintExpression, OperatorsBuildTermsAndConstant) {
    Variable x("x");
    Variable y("y");
    // The two x terms give 1 - 0.5 = 0.5, the two y terms give 2 + 0.5 = 2.5, and the constant is
    // -10.
    const Expression e = x + 2 * y - 10 - (x - y) / 2;
    // reduced merges terms on the same variable into one term; e itself may still hold them
    // separately.
    const Expression reduced = e.reduced();
    EXPECT_DOUBLE_EQ(reduced.coefficientOf(x), 0.5);
    EXPECT_DOUBLE_EQ(reduced.coefficientOf(y), 2.5);
    EXPECT_DOUBLE_EQ(reduced.constant(), -10.0);
    ASSERT_EQ(reduced.terms().size(), 2u);
    EXPECT_EQ(reduced.describe(), "0.5 * x + 2.5 * y - 10");

    x.setValue(4);
    y.setValue(2);
    // With x = 4 and y = 2: 4 + 2*2 - 10 - (4 - 2)/2 = -3.
    EXPECT_DOUBLE_EQ(e.valueNow(), 4 + 4 - 10 - 1);

    // Terms that cancel disappear.
    EXPECT_TRUE((x - x + 3).reduced().terms().empty());
}

TEST(ConstraintExpression, ConstraintKeepsLeftMinusRightAndItsConstant) {
    Variable a("a");
    Variable b("b");
    // The right side is moved to the left, so the expression holds a - b and 8 is kept as the
    // separate constant.
    const Constraint c = a == b + 8;
    EXPECT_EQ(c.relation(), Relation::Equal);
    EXPECT_TRUE(c.isRequired());
    EXPECT_DOUBLE_EQ(c.constant(), 8.0);
    EXPECT_DOUBLE_EQ(c.expression().coefficientOf(a), 1.0);
    EXPECT_DOUBLE_EQ(c.expression().coefficientOf(b), -1.0);
    EXPECT_EQ(c.describe(), "a - b == 8");

    // The sides are not swapped to make a >= 10. The constraint keeps the relation as written and
    // stores 10 - a <= 0, which makes the constant -10.
    const Constraint reversed = 10 <= a;
    EXPECT_EQ(reversed.relation(), Relation::LessOrEqual);
    EXPECT_DOUBLE_EQ(reversed.constant(), -10.0);

    const Constraint weak = (a >= 3).withPriority(Strength::kLow);
    EXPECT_FALSE(weak.isRequired());
    EXPECT_EQ(weak.describe(), "a >= 3 @250");

    // Copies are the same constraint; equal content is not.
    const Constraint copy = c;
    // sameAs compares identity, not content. The solver looks constraints up by this identity,
    // which is why ReportsMisuse can use an equal-looking "stranger".
    EXPECT_TRUE(copy.sameAs(c));
    EXPECT_FALSE((a == b + 8).sameAs(c));
}

// ---------------------------------------------------------------------------------------------
// Solving small systems

struct Vars {
    Variable x{"x"};
    Variable y{"y"};
    Variable z{"z"};
    Variable w{"w"};
    // A row of two views in a superview.
    Variable superLeft{"superLeft"};
    Variable superWidth{"superWidth"};
    Variable aLeft{"aLeft"};
    Variable aWidth{"aWidth"};
    Variable bLeft{"bLeft"};
    Variable bWidth{"bWidth"};

    // Maps the names in the expectation tables to variables. An unknown name throws
    // invalid_argument, which fails the test instead of passing quietly.
    const Variable& named(const std::string& name) const {
        for (const Variable* v :
             {&x, &y, &z, &w, &superLeft, &superWidth, &aLeft, &aWidth, &bLeft, &bWidth}) {
            if (v->name() == name) {
                return *v;
            }
        }
        throw std::invalid_argument(name);
    }
};

// A: left = superview left + 8; A.width == B.width; B right = superview right - 8; 10 between.
std::vector<Constraint> viewRow(const Vars& v, double superWidth = 320, double margin = 8,
                                double spacing = 10) {
    // With the defaults the two equal widths are (320 - 2*8 - 10) / 2 = 147, so aLeft = 8 and
    // bLeft = 8 + 147 + 10 = 165. These are the viewRow expectations below.
    return {
        v.superLeft == 0,
        v.superWidth == superWidth,
        v.aLeft == v.superLeft + margin,
        v.aWidth == v.bWidth,
        v.bLeft == v.aLeft + v.aWidth + spacing,
        v.bLeft + v.bWidth == v.superLeft + v.superWidth - margin,
        v.aWidth >= 0,
    };
}

struct SystemCase {
    const char* name;
    std::function<std::vector<Constraint>(const Vars&)> build;
    std::map<std::string, double> expected;
};

// make is called again for each element, so each element is a separate constraint even when the
// content is the same; the solver would refuse the same constraint twice as a duplicate.
std::vector<Constraint> repeated(int count, const std::function<Constraint()>& make) {
    std::vector<Constraint> constraints;
    for (int i = 0; i < count; ++i) {
        constraints.push_back(make());
    }
    return constraints;
}

const SystemCase kSystems[] = {
    {"equality", [](const Vars& v) { return std::vector<Constraint>{v.x == 10}; }, {{"x", 10}}},
    {"equalityChain",
     [](const Vars& v) {
         // Listed in reverse order of dependency, so solving cannot rely on each row seeing its
         // source already pinned.
         return std::vector<Constraint>{v.z == v.y + 5, v.y == v.x + 5, v.x == 10};
     },
     {{"x", 10}, {"y", 15}, {"z", 20}}},
    {"multiplier",
     [](const Vars& v) {
         // z = 0.5 * (20 + 100) = 60, and then 2w = 3*60 - 6 = 174 gives w = 87.
         return std::vector<Constraint>{v.x == 20, v.y == 100, v.z == 0.5 * (v.x + v.y),
                                        2 * v.w == 3 * v.z - 6};
     },
     {{"x", 20}, {"y", 100}, {"z", 60}, {"w", 87}}},
    {"atLeastBeatsWeakZero",
     [](const Vars& v) {
         return std::vector<Constraint>{v.x >= 10, (v.x == 0).withPriority(Strength::kLow)};
     },
     {{"x", 10}}},
    {"atMostBeatsStrongPreference",
     [](const Vars& v) {
         return std::vector<Constraint>{v.x <= 100, (v.x == 200).withPriority(Strength::kHigh)};
     },
     {{"x", 100}}},
    {"reversedSides",
     [](const Vars& v) {
         // Priority 1 is the lowest accepted value and still yields to the required bound.
         return std::vector<Constraint>{10 <= v.x, (v.x == 0).withPriority(1)};
     },
     {{"x", 10}}},
    {"highPreferenceWins",
     [](const Vars& v) {
         // The required bounds clamp w to [100, 200]. The high preference pulls w up to the top of
         // that range and outweighs the low one.
         return std::vector<Constraint>{v.w >= 100, v.w <= 200,
                                        (v.w == 300).withPriority(Strength::kHigh),
                                        (v.w == 50).withPriority(Strength::kLow)};
     },
     {{"w", 200}}},
    {"swappedPriorities",
     [](const Vars& v) {
         return std::vector<Constraint>{v.w >= 100, v.w <= 200,
                                        (v.w == 300).withPriority(Strength::kLow),
                                        (v.w == 50).withPriority(Strength::kHigh)};
     },
     {{"w", 100}}},
    {"oneHigherOutweighsManyLower",
     [](const Vars& v) {
         // Forty preferences at 749 lose to a single one at 750. Levels are compared from the top
         // down, not added together.
         auto constraints = repeated(40, [&] { return (v.w == 1000).withPriority(749); });
         constraints.push_back((v.w == 0).withPriority(750));
         return constraints;
     },
     {{"w", 0}}},
    {"samePriorityTradesOffByViolation",
     [](const Vars& v) {
         // At one shared level the total error is (100 - w) * 3 + w. At w = 100 that is 100, and
         // at w = 0 it is 300, so the majority wins.
         auto constraints = repeated(3, [&] { return (v.w == 100).withPriority(500); });
         constraints.push_back((v.w == 0).withPriority(500));
         return constraints;
     },
     {{"w", 100}}},
    {"preferenceOnADifference",
     [](const Vars& v) {
         // The required bounds keep y in [30, 50]. The preference wants y = 110, so it settles at
         // 50.
         return std::vector<Constraint>{v.x == 10, v.y >= v.x + 20, v.y <= 50,
                                        (v.y - v.x == 100).withPriority(Strength::kMedium)};
     },
     {{"x", 10}, {"y", 50}}},
    {"viewRow",
     [](const Vars& v) { return viewRow(v); },
     {{"aLeft", 8}, {"aWidth", 147}, {"bLeft", 165}, {"bWidth", 147}}},
};

class SolvesSystem : public testing::TestWithParam<SystemCase> {};

void expectValues(const Vars& vars, const std::map<std::string, double>& expected) {
    for (const auto& [name, value] : expected) {
        EXPECT_NEAR(vars.named(name).value(), value, kTolerance) << name;
    }
}

// Solves the case, removes every constraint, then adds them back in reverse order. Both solves
// must give the same values and the count must reach zero in between.
TEST_P(SolvesSystem, InEitherOrderAndAgainAfterRemovingEverything) {
    const SystemCase& test = GetParam();
    Vars vars;
    const std::vector<Constraint> constraints = test.build(vars);

    ConstraintSolver solver;
    for (const Constraint& c : constraints) {
        ASSERT_TRUE(solver.addConstraint(c)) << c.describe();
    }
    solver.updateVariables();
    expectValues(vars, test.expected);

    for (const Constraint& c : constraints) {
        ASSERT_TRUE(solver.removeConstraint(c)) << c.describe();
    }
    EXPECT_EQ(solver.constraintCount(), 0u);

    for (auto it = constraints.rbegin(); it != constraints.rend(); ++it) {
        ASSERT_TRUE(solver.addConstraint(*it)) << it->describe();
    }
    solver.updateVariables();
    expectValues(vars, test.expected);
}

// The generated names come from each case's name field, so those names must be unique valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(ConstraintSolver, SolvesSystem, testing::ValuesIn(kSystems),
                         [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------------
// Constants changed later

TEST(ConstraintSolver, ConstantsChangedLaterGiveTheNewLayout) {
    Vars vars;
    ConstraintSolver solver;
    const std::vector<Constraint> row = viewRow(vars);
    for (const Constraint& c : row) {
        ASSERT_TRUE(solver.addConstraint(c));
    }
    // These indexes follow the order of viewRow: superWidth, aLeft - superLeft, bLeft - aLeft -
    // aWidth, and the trailing edge.
    const Constraint& width = row[1];
    const Constraint& leading = row[2];
    const Constraint& spacing = row[4];
    const Constraint& trailing = row[5];

    struct Step {
        double superWidth, margin, spacing;
    };
    // One step returns to the original 320/8/10, so going back to an earlier layout is covered.
    // For 375/8/10 the width is (375 - 16 - 10) / 2 = 174.5 and bLeft = 192.5. For 100/0/0 each
    // view is 50 wide.
    const Step steps[] = {{375, 8, 10}, {414, 16, 10}, {200, 16, 4},
                          {320, 8, 10}, {100, 0, 0},   {768, 20, 30}};
    for (const Step& step : steps) {
        ASSERT_TRUE(solver.setConstant(width, step.superWidth));
        ASSERT_TRUE(solver.setConstant(leading, step.margin));
        ASSERT_TRUE(solver.setConstant(spacing, step.spacing));
        // B right = superview right - margin, written as bLeft + bWidth - superLeft -
        // superWidth == -margin.
        ASSERT_TRUE(solver.setConstant(trailing, -step.margin));
        solver.updateVariables();

        const double expectedWidth = (step.superWidth - 2 * step.margin - step.spacing) / 2;
        EXPECT_NEAR(vars.aWidth.value(), expectedWidth, kTolerance) << step.superWidth;
        EXPECT_NEAR(vars.bWidth.value(), expectedWidth, kTolerance);
        EXPECT_NEAR(vars.aLeft.value(), step.margin, kTolerance);
        EXPECT_NEAR(vars.bLeft.value(), step.margin + expectedWidth + step.spacing, kTolerance);
        // setConstant also updates the constant seen through the caller's Constraint object.
        EXPECT_DOUBLE_EQ(width.constant(), step.superWidth);
    }
}

TEST(ConstraintSolver, ConstantOfPreferencesAndInequalitiesMoves) {
    // Incremental updates go through the marker's row when it is basic and through every row
    // mentioning it otherwise; each constraint kind places its marker differently.
    Variable x("x");
    Variable y("y");
    ConstraintSolver solver;
    const Constraint lower = x >= 10;
    const Constraint upper = x <= 100;
    const Constraint preferred = (x == 50).withPriority(Strength::kMedium);
    const Constraint follow = (y == x + 5).withPriority(Strength::kLow);
    const Constraint yCap = (y <= 70).withPriority(Strength::kHigh);
    // The rows run: preferred = 80 gives x = 80, and yCap beats follow so y = 70. Preferred = 5 is
    // clipped by lower to x = 10, y = 15. Lower = -20 frees x down to 5. Upper = 3 gives x = 3.
    // Upper = 100 gives x = 5 again. Follow = 100 is capped at y = 70. yCap = 200 frees y to 105.
    // Preferred = 120 is clipped by upper to x = 100.
    for (const Constraint& c : {lower, upper, preferred, follow, yCap}) {
        ASSERT_TRUE(solver.addConstraint(c));
    }

    struct Step {
        const Constraint* constraint;
        double constant;
        double x, y;
    };
    const Step steps[] = {
        {&preferred, 80, 80, 70}, {&preferred, 5, 10, 15},     {&lower, -20, 5, 10},
        {&upper, 3, 3, 8},        {&upper, 100, 5, 10},        {&follow, 100, 5, 70},
        {&yCap, 200, 5, 105},     {&preferred, 120, 100, 200}, {&lower, 150, 100, 200},
    };
    for (const Step& step : steps) {
        SolverResult result = solver.setConstant(*step.constraint, step.constant);
        // Only the last step is refused, so lower keeps the -20 that the third step gave it.
        if (step.constraint == &lower && step.constant > 100) {
            // 150 <= x <= 100 cannot hold.
            EXPECT_EQ(result.status, SolverStatus::Unsatisfiable);
            EXPECT_DOUBLE_EQ(lower.constant(), -20);
        } else {
            ASSERT_TRUE(result) << result.message;
            EXPECT_DOUBLE_EQ(step.constraint->constant(), step.constant);
        }
        solver.updateVariables();
        EXPECT_NEAR(x.value(), step.x, kTolerance) << step.constraint->describe();
        EXPECT_NEAR(y.value(), step.y, kTolerance) << step.constraint->describe();
    }
}

TEST(ConstraintSolver, PriorityOfAPreferenceChangesLater) {
    Variable w("w");
    ConstraintSolver solver;
    const Constraint wide = (w == 300).withPriority(Strength::kHigh);
    const Constraint narrow = (w == 50).withPriority(Strength::kLow);
    const Constraint atLeast = w >= 100;
    for (const Constraint& c : {atLeast, w <= 200, wide, narrow}) {
        ASSERT_TRUE(solver.addConstraint(c));
    }

    // Dropping wide just below kLow lets narrow lead, and narrow's pull toward 50 stops at the
    // bound of 100. Lowering narrow to 1 later gives wide the lead again, so w = 200.
    ASSERT_TRUE(solver.setPriority(wide, Strength::kLow - 1));
    solver.updateVariables();
    EXPECT_NEAR(w.value(), 100, kTolerance);
    EXPECT_DOUBLE_EQ(wide.priority(), Strength::kLow - 1);

    ASSERT_TRUE(solver.setPriority(narrow, 1));
    solver.updateVariables();
    EXPECT_NEAR(w.value(), 200, kTolerance);

    // Removal weighs the errors out with the priority they have now.
    ASSERT_TRUE(solver.removeConstraint(wide));
    solver.updateVariables();
    EXPECT_NEAR(w.value(), 100, kTolerance);

    // The priority of a preference cannot be raised to required, and a required constraint's
    // priority cannot be changed at all. A constraint that has been removed is unknown.
    EXPECT_EQ(solver.setPriority(narrow, Strength::kRequired).status,
              SolverStatus::InvalidPriority);
    EXPECT_EQ(solver.setPriority(atLeast, Strength::kHigh).status, SolverStatus::InvalidPriority);
    EXPECT_EQ(solver.setPriority(wide, Strength::kHigh).status, SolverStatus::UnknownConstraint);
    EXPECT_TRUE(atLeast.isRequired());
}

// ---------------------------------------------------------------------------------------------
// Edit variables

TEST(ConstraintSolver, DraggedValueIsRespectedUpToARequiredBound) {
    Variable x("x");
    Variable y("y");
    ConstraintSolver solver;
    ASSERT_TRUE(solver.addConstraint(x >= 0));
    ASSERT_TRUE(solver.addConstraint(x <= 100));
    ASSERT_TRUE(solver.addConstraint(y == x + 10));
    // The low preference for 20 only shows once the high edit is gone. The row of drags checks
    // clipping at both bounds, for example 150 and 1e6 become 100 and -20 becomes 0.
    ASSERT_TRUE(solver.addConstraint((x == 20).withPriority(Strength::kLow)));
    ASSERT_TRUE(solver.addEditVariable(x, Strength::kHigh));
    EXPECT_TRUE(solver.hasEditVariable(x));

    const struct {
        double suggested, x;
    } drags[] = {{50, 50}, {150, 100}, {99.5, 99.5}, {-20, 0}, {30, 30}, {1e6, 100}, {0, 0}};
    for (const auto& drag : drags) {
        ASSERT_TRUE(solver.suggestValue(x, drag.suggested));
        solver.updateVariables();
        EXPECT_NEAR(x.value(), drag.x, kTolerance) << drag.suggested;
        EXPECT_NEAR(y.value(), drag.x + 10, kTolerance) << drag.suggested;
    }

    // Without the edit the weaker preference takes over again.
    ASSERT_TRUE(solver.removeEditVariable(x));
    EXPECT_FALSE(solver.hasEditVariable(x));
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 20, kTolerance);
    // After the edit is removed, a suggestion for it is refused rather than quietly ignored.
    EXPECT_EQ(solver.suggestValue(x, 5).status, SolverStatus::UnknownEditVariable);
}

TEST(ConstraintSolver, EditStartsFromTheCurrentValueAndYieldsToHigherPriorities) {
    // The second argument is the starting value. An edit that has had no suggestion keeps x where
    // it already is, 42, instead of pulling it to zero.
    Variable x("x", 42);
    Variable y("y");
    ConstraintSolver solver;
    ASSERT_TRUE(solver.addEditVariable(x, Strength::kMedium));
    ASSERT_TRUE(solver.addEditVariable(y, Strength::kMedium));
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 42, kTolerance);

    // A stronger preference wins over the edit, a weaker one does not.
    const Constraint strong = (x == 7).withPriority(Strength::kHigh);
    ASSERT_TRUE(solver.addConstraint(strong));
    ASSERT_TRUE(solver.addConstraint((y == 7).withPriority(Strength::kLow)));
    ASSERT_TRUE(solver.suggestValue(x, 60));
    ASSERT_TRUE(solver.suggestValue(y, 60));
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 7, kTolerance);
    EXPECT_NEAR(y.value(), 60, kTolerance);

    // With the stronger preference gone, the suggestion of 60 made earlier applies with no new
    // suggestValue call.
    ASSERT_TRUE(solver.removeConstraint(strong));
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 60, kTolerance);
}

TEST(ConstraintSolver, EditErrors) {
    Variable x("x");
    ConstraintSolver solver;
    // An edit's priority must be below required and above zero.
    EXPECT_EQ(solver.addEditVariable(x, Strength::kRequired).status, SolverStatus::InvalidPriority);
    EXPECT_EQ(solver.addEditVariable(x, 0).status, SolverStatus::InvalidPriority);
    EXPECT_EQ(solver.removeEditVariable(x).status, SolverStatus::UnknownEditVariable);
    ASSERT_TRUE(solver.addEditVariable(x, Strength::kHigh));
    EXPECT_EQ(solver.addEditVariable(x, Strength::kLow).status,
              SolverStatus::DuplicateEditVariable);
    EXPECT_EQ(solver.suggestValue(x, std::nan("")).status, SolverStatus::InvalidValue);
    // Edit variables are not included in constraintCount.
    EXPECT_EQ(solver.constraintCount(), 0u) << "edits are not counted as constraints";
}

// ---------------------------------------------------------------------------------------------
// Refusals leave the solver as it was

struct RefusalCase {
    const char* name;
    std::function<std::vector<Constraint>(const Vars&)> base;
    std::function<Constraint(const Vars&)> offending;
};

const RefusalCase kRefusals[] = {
    {"conflictingEquality",
     [](const Vars& v) {
         // x = 10 forces y = 15, so y = 20 cannot hold.
         return std::vector<Constraint>{v.x == 10, v.y == v.x + 5};
     },
     [](const Vars& v) { return v.y == 20; }},
    {"inequalityAgainstEquality", [](const Vars& v) { return std::vector<Constraint>{v.x == 10}; },
     [](const Vars& v) { return v.x >= 11; }},
    {"inequalityAgainstInequality",
     [](const Vars& v) {
         return std::vector<Constraint>{v.x >= 10, (v.x == 0).withPriority(Strength::kLow)};
     },
     [](const Vars& v) { return v.x <= 5; }},
    {"rowTooNarrow", [](const Vars& v) { return viewRow(v); },
     [](const Vars& v) { return v.aWidth >= 200; }},
    {"tiedPreferencesKeepTheirVertex",
     // Any w in [100, 200] is optimal here, so a refusal that moved the basis would show.
     [](const Vars& v) {
         // Both low preferences together cost (300 - w) + (w - 50) = 250 for any w in [100, 200].
         // The offending x + w <= 150 becomes 2w + 1 <= 150, so w <= 74.5, which is below 100.
         return std::vector<Constraint>{v.w >= 100, v.w <= 200,
                                        (v.w == 300).withPriority(Strength::kLow),
                                        (v.w == 50).withPriority(Strength::kLow), v.x == v.w + 1};
     },
     [](const Vars& v) { return v.x + v.w <= 150; }},
};

class RefusesConstraint : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusesConstraint, WithTheSolverUnchanged) {
    const RefusalCase& test = GetParam();
    Vars vars;
    ConstraintSolver solver;
    const std::vector<Constraint> base = test.base(vars);
    for (const Constraint& c : base) {
        ASSERT_TRUE(solver.addConstraint(c));
    }
    solver.updateVariables();
    // Values are recorded even for variables a case does not use, and those must stay unchanged
    // too.
    std::map<std::string, double> before;
    for (const char* name : {"x", "y", "w", "aWidth", "bWidth"}) {
        before[name] = vars.named(name).value();
    }

    const Constraint offending = test.offending(vars);
    const SolverResult result = solver.addConstraint(offending);
    EXPECT_EQ(result.status, SolverStatus::Unsatisfiable);
    // The failure message must contain the description of the refused constraint.
    EXPECT_NE(result.message.find(offending.describe()), std::string::npos) << result.message;
    EXPECT_FALSE(solver.hasConstraint(offending));
    EXPECT_EQ(solver.constraintCount(), base.size());
    solver.updateVariables();
    for (const auto& [name, value] : before) {
        EXPECT_NEAR(vars.named(name).value(), value, kTolerance) << name;
    }

    // Still fully usable: the same constraint fits once the conflicting ones are gone.
    for (const Constraint& c : base) {
        ASSERT_TRUE(solver.removeConstraint(c));
    }
    // Alone, the offending constraint can be satisfied, so the refusal above came from the
    // conflict and not from the constraint itself.
    ASSERT_TRUE(solver.addConstraint(offending));
}

INSTANTIATE_TEST_SUITE_P(ConstraintSolver, RefusesConstraint, testing::ValuesIn(kRefusals),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ConstraintSolver, RefusesAConstantThatBreaksARequiredConstraint) {
    Variable x("x");
    Variable y("y");
    ConstraintSolver solver;
    const Constraint atLeast = x >= 10;
    const Constraint pinned = y == 10;
    const Constraint samePin = y == 10; // redundant with `pinned`
    for (const Constraint& c :
         {atLeast, x <= 20, (x == 15).withPriority(Strength::kLow), pinned, samePin}) {
        ASSERT_TRUE(solver.addConstraint(c));
    }

    // A lower bound of 30 would exceed the required upper bound of 20. The constant stays at 10.
    EXPECT_EQ(solver.setConstant(atLeast, 30).status, SolverStatus::Unsatisfiable);
    EXPECT_DOUBLE_EQ(atLeast.constant(), 10);
    // Either pin alone can't move to 11 while the other still holds y at 10.
    EXPECT_EQ(solver.setConstant(samePin, 11).status, SolverStatus::Unsatisfiable);
    EXPECT_EQ(solver.setConstant(pinned, 11).status, SolverStatus::Unsatisfiable);
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 15, kTolerance);
    EXPECT_NEAR(y.value(), 10, kTolerance);

    // The redundant pin takes over when the first one goes, and can then move freely.
    ASSERT_TRUE(solver.removeConstraint(pinned));
    ASSERT_TRUE(solver.setConstant(samePin, 11));
    // x rises to the new bound of 18, above the low preference of 15.
    ASSERT_TRUE(solver.setConstant(atLeast, 18));
    solver.updateVariables();
    EXPECT_NEAR(x.value(), 18, kTolerance);
    EXPECT_NEAR(y.value(), 11, kTolerance);
}

TEST(ConstraintSolver, RedundantEqualityKeepsHoldingAfterTheOriginalGoes) {
    // The second pin only restates the first; once the first is removed it alone has to hold y,
    // even against a preference pulling the other way.
    Variable y("y");
    ConstraintSolver solver;
    const Constraint pinned = y == 10;
    // Written with its sides swapped, so its stored form differs from that of pinned while its
    // meaning is the same.
    const Constraint restated = 10 == y;
    ASSERT_TRUE(solver.addConstraint(pinned));
    ASSERT_TRUE(solver.addConstraint(y <= 10));
    ASSERT_TRUE(solver.addConstraint(restated));
    ASSERT_TRUE(solver.removeConstraint(pinned));
    ASSERT_TRUE(solver.addConstraint((y == 0).withPriority(Strength::kHigh)));
    solver.updateVariables();
    EXPECT_NEAR(y.value(), 10, kTolerance);
}

TEST(ConstraintSolver, ReportsMisuse) {
    Variable x("x");
    ConstraintSolver solver;
    // Several of the refusals below are checked while this constraint is the only one in the
    // solver.
    const Constraint c = x == 1;
    ASSERT_TRUE(solver.addConstraint(c));
    EXPECT_TRUE(solver.hasConstraint(c));

    const Constraint stranger = x == 1;
    EXPECT_FALSE(solver.hasConstraint(stranger));
    EXPECT_EQ(solver.addConstraint(c).status, SolverStatus::DuplicateConstraint);
    EXPECT_EQ(solver.removeConstraint(stranger).status, SolverStatus::UnknownConstraint);
    EXPECT_EQ(solver.setConstant(stranger, 3).status, SolverStatus::UnknownConstraint);
    EXPECT_EQ(solver.setConstant(c, std::numeric_limits<double>::infinity()).status,
              SolverStatus::InvalidValue);

    // Zero, negative, NaN and 1000.5 are all refused as priorities.
    for (double priority : {0.0, -1.0, 1000.5, std::nan("")}) {
        EXPECT_EQ(solver.addConstraint((x >= 0).withPriority(priority)).status,
                  SolverStatus::InvalidPriority)
            << priority;
    }
    // Dividing by 0.0 makes the coefficient infinite, and infinite or NaN numbers are refused as
    // values.
    EXPECT_EQ(solver.addConstraint(x / 0.0 == 1).status, SolverStatus::InvalidValue);
    EXPECT_EQ(solver.addConstraint(x == std::nan("")).status, SolverStatus::InvalidValue);

    // None of the refused additions were counted.
    EXPECT_EQ(solver.constraintCount(), 1u);
    ASSERT_TRUE(solver.removeConstraint(c));
    EXPECT_EQ(solver.removeConstraint(c).status, SolverStatus::UnknownConstraint);
}

// ---------------------------------------------------------------------------------------------
// Removing constraints

TEST(ConstraintSolver, RemovingConstraintsRestoresThePreviousSolution) {
    Vars vars;
    ConstraintSolver solver;
    std::vector<Constraint> row = viewRow(vars);
    // The superview width is only preferred here, so the views' widths can move.
    row[1] = (vars.superWidth == 320).withPriority(Strength::kMedium);
    for (const Constraint& c : row) {
        ASSERT_TRUE(solver.addConstraint(c));
    }
    ASSERT_TRUE(solver.addConstraint((vars.x == vars.aWidth).withPriority(Strength::kLow)));
    solver.updateVariables();
    const SolverStats stats = solver.stats();
    // Each of the 8 constraints takes one row. The 7 variables are x plus the six row variables,
    // since y is not used yet.
    EXPECT_EQ(stats.rows, row.size() + 1) << "one row per constraint";
    EXPECT_EQ(stats.variables, 7u);
    const double aWidth = vars.aWidth.value();
    const double bLeft = vars.bLeft.value();
    ASSERT_NEAR(aWidth, 147, kTolerance);
    ASSERT_NEAR(vars.x.value(), aWidth, kTolerance);

    // Each round adds constraints that move the solution and removes them in another order.
    const std::vector<Constraint> extra = {
        (vars.aWidth == 40).withPriority(Strength::kHigh),
        vars.x >= 500,
        (vars.x == 7).withPriority(Strength::kMedium),
        vars.y == vars.x + vars.aWidth,
        (vars.aWidth <= 30).withPriority(999),
    };
    // Three different removal orders, each starting from the same state, so no order leaves
    // anything behind.
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 0, 4, 1, 3}};
    for (const std::vector<int>& order : orders) {
        for (const Constraint& c : extra) {
            ASSERT_TRUE(solver.addConstraint(c)) << c.describe();
        }
        solver.updateVariables();
        EXPECT_NEAR(vars.aWidth.value(), 30, kTolerance);
        EXPECT_NEAR(vars.x.value(), 500, kTolerance);

        for (int index : order) {
            ASSERT_TRUE(solver.removeConstraint(extra[index]));
        }
        solver.updateVariables();
        EXPECT_NEAR(vars.aWidth.value(), aWidth, kTolerance);
        EXPECT_NEAR(vars.bLeft.value(), bLeft, kTolerance);
        EXPECT_NEAR(vars.x.value(), aWidth, kTolerance);
        // Returning to the earlier row and variable counts shows that removal leaves no rows or
        // internal variables behind.
        EXPECT_EQ(solver.stats().rows, stats.rows);
        EXPECT_EQ(solver.stats().variables, stats.variables);
    }
}

// A screen that goes away takes its constraints out together: those tied to views that stay
// leave one by one, the rest leave as a whole. The views that stay must end exactly as a
// solver that never had the screen leaves them, and keep working.
TEST(ConstraintSolver, RemovingAScreenTogetherLeavesTheRestAsIfItNeverCame) {
    Vars kept;
    std::vector<Constraint> keptConstraints = viewRow(kept);
    keptConstraints.push_back((kept.x == kept.aWidth).withPriority(Strength::kLow));
    keptConstraints.push_back((kept.z == 50).withPriority(Strength::kLow));

    Vars screen;
    // The screen's row is (200 - 2*4 - 6) / 2 = 93 wide. Through the high tie, kept.z is pushed up
    // from its low preference of 50 to 94.
    std::vector<Constraint> screenConstraints = viewRow(screen, 200, 4, 6);
    screenConstraints.push_back((screen.x == screen.aWidth).withPriority(Strength::kLow));
    screenConstraints.push_back((screen.y >= screen.bLeft + 3).withPriority(Strength::kHigh));
    screenConstraints.push_back(screen.z <= screen.x);
    // Ties between the screen and the views that stay (the screen's left edge among them).
    screenConstraints[0] = screen.superLeft == kept.aLeft;
    screenConstraints.push_back((kept.z >= screen.bWidth + 1).withPriority(Strength::kHigh));
    // Not in the solver: passed over.
    screenConstraints.push_back(kept.w == 3);

    ConstraintSolver alone;
    ConstraintSolver solver;
    for (const Constraint& c : keptConstraints) {
        ASSERT_TRUE(alone.addConstraint(c));
        ASSERT_TRUE(solver.addConstraint(c));
    }
    alone.updateVariables();
    const std::vector<double> expected = {kept.aLeft.value(), kept.aWidth.value(),
                                          kept.bLeft.value(), kept.x.value(), kept.z.value()};
    ASSERT_NEAR(kept.z.value(), 50, kTolerance);
    // The loop stops before the last element, so kept.w == 3 never reaches the solver.
    for (std::size_t i = 0; i + 1 < screenConstraints.size(); ++i) {
        ASSERT_TRUE(solver.addConstraint(screenConstraints[i])) << screenConstraints[i].describe();
    }
    solver.updateVariables();
    ASSERT_NEAR(kept.z.value(), screen.bWidth.value() + 1, kTolerance) << "the screen moved it";

    // The list includes one constraint the solver never had, and the group removal still succeeds.
    ASSERT_TRUE(solver.removeConstraints(screenConstraints));
    for (const Constraint& c : screenConstraints) {
        EXPECT_FALSE(solver.hasConstraint(c)) << c.describe();
    }
    EXPECT_EQ(solver.removeConstraint(screenConstraints.front()).status,
              SolverStatus::UnknownConstraint);
    solver.updateVariables();
    const std::vector<double> after = {kept.aLeft.value(), kept.aWidth.value(),
                                       kept.bLeft.value(), kept.x.value(), kept.z.value()};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(after[i], expected[i], kTolerance) << i;
    }
    // Matching the counts of a solver that never had the screen shows that nothing from the screen
    // is left behind.
    EXPECT_EQ(solver.stats().rows, alone.stats().rows);
    EXPECT_EQ(solver.stats().variables, alone.stats().variables);

    // What stays keeps answering changes as the solver without the screen does.
    ASSERT_TRUE(alone.setConstant(keptConstraints[1], 400));
    ASSERT_TRUE(solver.setConstant(keptConstraints[1], 400));
    const Constraint later = (kept.x == 30).withPriority(Strength::kMedium);
    ASSERT_TRUE(alone.addConstraint(later));
    ASSERT_TRUE(solver.addConstraint(later));
    alone.updateVariables();
    const double width = kept.aWidth.value();
    const double x = kept.x.value();
    solver.updateVariables();
    EXPECT_NEAR(kept.aWidth.value(), width, kTolerance);
    EXPECT_NEAR(kept.x.value(), x, kTolerance);

    // Everything at once leaves an empty tableau.
    keptConstraints.push_back(later);
    ASSERT_TRUE(solver.removeConstraints(keptConstraints));
    // With every constraint gone, no rows or variables remain.
    EXPECT_EQ(solver.stats().rows, 0u);
    EXPECT_EQ(solver.stats().variables, 0u);
    EXPECT_EQ(solver.constraintCount(), 0u);
}

// Removing several constraints together must leave what stays exactly as removing them one by
// one does, and as a solver that never had them: the same values, the same tableau size, and a
// later change of a kept constant still reaching the kept variables.
struct TogetherVars {
    // Kept constraints use x and z; the removed ones may use them and their own.
    Variable x{"x"};
    Variable z{"z"};
    Variable y1{"y1"};
    Variable y2{"y2"};
    Variable y3{"y3"};
    Variable a{"a"};
    Variable b{"b"};
};

struct TogetherCase {
    const char* name;
    // The first kept constraint gets `laterConstant` after the removal.
    std::function<std::vector<Constraint>(const TogetherVars&)> kept;
    std::function<std::vector<Constraint>(const TogetherVars&)> removed;
    double laterConstant;
    // x and z after the removal, and after the kept constant changed.
    double x, z;
    double laterX, laterZ;
};

// The kept part of most cases: x and z pinned.
std::vector<Constraint> pinnedXAndZ(const TogetherVars& v) {
    // x and z are fixed. In every case that uses this, laterConstant 200 moves x to 200 and z
    // stays 5.
    return {v.x == 100, v.z == 5};
}

const TogetherCase kTogetherCases[] = {
    {"twoShareAKeptVariable", pinnedXAndZ,
     [](const TogetherVars& v) {
         // Each removed row refers to the kept x, so removing them must not disturb the row that
         // pins x.
         return std::vector<Constraint>{v.y1 == v.x + 8, v.y2 == v.x + 8};
     },
     200, 100, 5, 200, 5},
    {"threeShareAKeptVariable", pinnedXAndZ,
     [](const TogetherVars& v) {
         return std::vector<Constraint>{v.y1 == v.x + 8, v.y2 == v.x + 8, v.y3 == v.x + 8};
     },
     200, 100, 5, 200, 5},
    {"chainHangingFromAKeptVariable", pinnedXAndZ,
     [](const TogetherVars& v) {
         // y3 = x + 24 fits under the inequality's limit of x + 50, so the extra bound holds slack
         // and does not conflict.
         return std::vector<Constraint>{v.y1 == v.x + 8, v.y2 == v.y1 + 8, v.y3 == v.y2 + 8,
                                        v.y3 <= v.x + 50};
     },
     200, 100, 5, 200, 5},
    {"chainListedFromItsFarEnd", pinnedXAndZ,
     [](const TogetherVars& v) {
         // Listed from the far end. The last equality restates y2 = y1 + 8 with y1 = x + 8, so it
         // is redundant.
         return std::vector<Constraint>{v.y3 >= 0, v.y3 == v.y2 + 8, v.y2 == v.y1 + 8,
                                        v.y1 == v.x + 8, v.y2 == v.x + 16};
     },
     200, 100, 5, 200, 5},
    {"chainBetweenTwoKeptVariables",
     [](const TogetherVars& v) {
         // While the chain is present it forces z = x + 16 = 116, overriding the medium
         // preference. After the removal z goes back to 300. Later, a lower bound of 150 moves x
         // to 150.
         return std::vector<Constraint>{v.x >= 100, (v.x == 0).withPriority(Strength::kLow),
                                        (v.z == 300).withPriority(Strength::kMedium)};
     },
     [](const TogetherVars& v) {
         return std::vector<Constraint>{v.y1 == v.x + 8, v.z == v.y1 + 8, v.y2 == v.z};
     },
     150, 100, 300, 150, 300},
    {"preferencesPullAKeptPreference",
     [](const TogetherVars& v) {
         return std::vector<Constraint>{(v.x == 100).withPriority(Strength::kLow), v.z == 5};
     },
     [](const TogetherVars& v) {
         // While these are present, the high x >= y2 = 60 beats the medium x = y1 + 10 = 50, so x
         // = 60. Once they go, the low preference brings x back to 100.
         return std::vector<Constraint>{(v.x == v.y1 + 10).withPriority(Strength::kMedium),
                                        v.y1 == 40, (v.x >= v.y2).withPriority(Strength::kHigh),
                                        v.y2 == 60};
     },
     200, 100, 5, 200, 5},
    {"disjointPartBesideSharedOnes", pinnedXAndZ,
     [](const TogetherVars& v) {
         // a and b never touch a kept variable, so this part leaves as a whole while the rows that
         // use x leave beside it.
         return std::vector<Constraint>{v.a == 10, v.y1 == v.x + 8, v.b == v.a + 5, v.y2 == v.x + 8,
                                        (v.b >= 40).withPriority(Strength::kLow)};
     },
     200, 100, 5, 200, 5},
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const TogetherCase& test, std::ostream* os) {
    *os << test.name;
}

class RemovesTogether : public testing::TestWithParam<TogetherCase> {};

// Three solvers share one set of Variable objects: one never had the removed constraints, one
// drops them one at a time, and one drops them with a single removeConstraints call.
TEST_P(RemovesTogether, AsOneByOneAndAsIfTheyNeverCame) {
    const TogetherCase& test = GetParam();
    TogetherVars vars;
    const std::vector<Constraint> kept = test.kept(vars);
    const std::vector<Constraint> removed = test.removed(vars);

    ConstraintSolver alone;
    ConstraintSolver oneByOne;
    ConstraintSolver together;
    for (ConstraintSolver* solver : {&alone, &oneByOne, &together}) {
        for (const Constraint& c : kept) {
            ASSERT_TRUE(solver->addConstraint(c)) << c.describe();
        }
    }
    for (ConstraintSolver* solver : {&oneByOne, &together}) {
        for (const Constraint& c : removed) {
            ASSERT_TRUE(solver->addConstraint(c)) << c.describe();
        }
    }
    for (const Constraint& c : removed) {
        ASSERT_TRUE(oneByOne.removeConstraint(c)) << c.describe();
    }
    ASSERT_TRUE(together.removeConstraints(removed));

    // All three solvers write into the same Variable objects, so each one runs updateVariables
    // just before its values are read.
    const auto expectSolution = [&](double x, double z, const char* when) {
        for (ConstraintSolver* solver : {&alone, &oneByOne, &together}) {
            const char* name = solver == &alone      ? "alone"
                               : solver == &oneByOne ? "one by one"
                                                     : "together";
            solver->updateVariables();
            EXPECT_NEAR(vars.x.value(), x, kTolerance) << name << ", " << when;
            EXPECT_NEAR(vars.z.value(), z, kTolerance) << name << ", " << when;
            EXPECT_EQ(solver->stats().rows, alone.stats().rows) << name << ", " << when;
            EXPECT_EQ(solver->stats().variables, alone.stats().variables) << name << ", " << when;
            EXPECT_EQ(solver->constraintCount(), kept.size()) << name << ", " << when;
        }
    };
    expectSolution(test.x, test.z, "after the removal");
    for (ConstraintSolver* solver : {&alone, &oneByOne, &together}) {
        // kept.front() is the constraint whose constant the case's laterConstant replaces.
        ASSERT_TRUE(solver->setConstant(kept.front(), test.laterConstant));
    }
    expectSolution(test.laterX, test.laterZ, "after the kept constant changed");
}

INSTANTIATE_TEST_SUITE_P(ConstraintSolver, RemovesTogether, testing::ValuesIn(kTogetherCases),
                         [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------------
// The iteration cap

TEST(ConstraintSolver, IterationCapReportsInsteadOfLooping) {
    Variable x("x");
    std::vector<std::string> errors;
    base::ScopedLogSink sink([&](base::LogLevel level, std::string_view, std::string_view line) {
        if (level == base::LogLevel::Error) {
            errors.emplace_back(line);
        }
    });

    // A preference that needs a pivot once its row is placed.
    ConstraintSolver first;
    ASSERT_TRUE(first.addConstraint(x >= 10));
    // The limit is set after the first constraint goes in, so only the preference that needs a
    // pivot meets the cap.
    first.setIterationLimit(0);
    const Constraint preference = (x == 20).withPriority(Strength::kLow);
    // The refused preference is not kept, so it can be added again in full once the cap is raised.
    EXPECT_EQ(first.addConstraint(preference).status, SolverStatus::IterationLimit);
    EXPECT_FALSE(first.hasConstraint(preference));

    // A required inequality that needs phase one.
    ConstraintSolver second;
    ASSERT_TRUE(second.addConstraint((x == 0).withPriority(Strength::kLow)));
    second.setIterationLimit(0);
    const Constraint bound = x >= 10;
    EXPECT_EQ(second.addConstraint(bound).status, SolverStatus::IterationLimit);
    EXPECT_FALSE(second.hasConstraint(bound));
    // Each refusal logs exactly one error line.
    EXPECT_EQ(errors.size(), 2u);

    // With room to pivot both work.
    first.setIterationLimit(100);
    ASSERT_TRUE(first.addConstraint(preference));
    first.updateVariables();
    EXPECT_NEAR(x.value(), 20, kTolerance);
    second.setIterationLimit(100);
    ASSERT_TRUE(second.addConstraint(bound));
    second.updateVariables();
    EXPECT_NEAR(x.value(), 10, kTolerance);
}

} // namespace
} // namespace kit
