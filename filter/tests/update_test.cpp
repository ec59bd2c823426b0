// One filter step at a time, then long runs: stability and the pull towards
// the measured gravity direction.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "filter/madgwick.hpp"
#include "support.hpp"

namespace {

using filter::MadgwickFilter;
using filter::Quaternion;
using filter_test::SameBits;

constexpr double Pi = std::numbers::pi;
constexpr double StandardGravity = 9.80665;  // m/s²
constexpr double Beta = 0.01;                // the program's gain
constexpr double Dt = 0.00125;               // the program's step, s

struct Vec {
    double X, Y, Z;
};

Quaternion unit(Quaternion q) {
    q.Normalize();
    return q;
}

double norm(const Quaternion& q) { return std::sqrt(q.W * q.W + q.X * q.X + q.Y * q.Y + q.Z * q.Z); }

Quaternion step(const Quaternion& start, double b, Vec rate, Vec accel, double seconds) {
    MadgwickFilter f{.Quaternion = start, .Beta = b};
    f.Update(rate.X, rate.Y, rate.Z, accel.X, accel.Y, accel.Z, seconds);
    return f.Quaternion;
}

TEST(MadgwickUpdate, LevelAndAtRestStaysExactlyAtIdentity) {
    for (const double g : {1.0, StandardGravity}) {
        MadgwickFilter f{.Quaternion = {1, 0, 0, 0}, .Beta = Beta};
        for (int n = 0; n < 1000; ++n) {
            f.Update(0, 0, 0, 0, 0, g, Dt);
        }
        EXPECT_TRUE(SameBits(f.Quaternion, Quaternion{1, 0, 0, 0})) << ::testing::PrintToString(f.Quaternion);
        const filter::Euler e = f.Quaternion.ToEuler();
        EXPECT_TRUE(SameBits(e.Roll, 0.0) && SameBits(e.Pitch, 0.0) && SameBits(e.Yaw, 0.0))
            << ::testing::PrintToString(e);
    }
}

// A failed accelerometer read hands over zeros: the step is skipped as a
// whole, the rates are not integrated and not even a renormalisation happens.
TEST(MadgwickUpdate, ZeroAccelerationLeavesTheEstimateUntouched) {
    const auto starts =
        std::to_array<Quaternion>({{1, 0, 0, 0}, unit({0.9, 0.2, -0.3, 0.1}), {2, 0, -0.0, 0}});
    for (const Quaternion& start : starts) {
        const Quaternion q = step(start, 0.5, {40, -25, 7}, {0, 0, 0}, 0.01);
        EXPECT_TRUE(SameBits(q, start))
            << ::testing::PrintToString(start) << " -> " << ::testing::PrintToString(q);
    }
}

// The increment is applied as dq ⊗ q. From (½,½,½,½) with a rate of 2 rad/s
// about x for 1 s, dq ⊗ q gives (0,1,0,1)/√2; q ⊗ dq would give (0,1,1,0)/√2.
TEST(MadgwickUpdate, AppliesTheRateIncrementOnTheLeft) {
    const double r = 1 / std::sqrt(2.0);
    const Quaternion q = step({0.5, 0.5, 0.5, 0.5}, 0, {2, 0, 0}, {0, 0, 1}, 1);
    EXPECT_TRUE(SameBits(q, Quaternion{0, r, 0, r})) << ::testing::PrintToString(q);
}

// At (½,½,½,½) the estimated gravity direction is the sensor's y axis, so a
// measured (0,0,1) gives an error of (−1,0,0): with Beta 1 the gyro rate
// 3 rad/s about x acts as 2 rad/s.
TEST(MadgwickUpdate, AddsBetaTimesTheGravityErrorToTheRates) {
    const Quaternion start{0.5, 0.5, 0.5, 0.5};
    const Quaternion corrected = step(start, 1, {3, 0, 0}, {0, 0, 1}, 1);
    const Quaternion plain = step(start, 0, {2, 0, 0}, {0, 0, 1}, 1);
    EXPECT_TRUE(SameBits(corrected, plain))
        << ::testing::PrintToString(corrected) << " vs " << ::testing::PrintToString(plain);
}

// In general the correction is Beta·(â × v): v is the world's vertical seen
// in the sensor frame as the estimate has it, the third row of the rotation
// matrix (Eigen as the reference), â the measured direction.
TEST(MadgwickUpdate, CorrectsByMeasuredCrossEstimatedGravity) {
    std::mt19937_64 rng(99);
    std::normal_distribution<double> g;
    for (int n = 0; n < 500; ++n) {
        Eigen::Quaterniond ref(g(rng), g(rng), g(rng), g(rng));
        ref.normalize();
        const Eigen::Vector3d accel(g(rng), g(rng), g(rng));
        const Eigen::Vector3d v = ref.toRotationMatrix().row(2).transpose();
        const double b = n % 2 == 0 ? 1 : 0.25;
        const Eigen::Vector3d e = b * accel.normalized().cross(v);
        const Quaternion start{ref.w(), ref.x(), ref.y(), ref.z()};
        const Vec a{accel.x(), accel.y(), accel.z()};
        const Quaternion q = step(start, b, {0, 0, 0}, a, 0.01);
        const Quaternion expected = step(start, 0, {e.x(), e.y(), e.z()}, a, 0.01);
        const double err = std::max({std::fabs(q.W - expected.W), std::fabs(q.X - expected.X),
                                     std::fabs(q.Y - expected.Y), std::fabs(q.Z - expected.Z)});
        ASSERT_LE(err, 1e-15) << "from " << ::testing::PrintToString(start) << ": "
                              << ::testing::PrintToString(q) << " vs " << ::testing::PrintToString(expected);
    }
}

// Only the direction of the acceleration counts.
TEST(MadgwickUpdate, AccelerationMagnitudeDoesNotMatter) {
    const Quaternion start = unit({0.9, 0.2, -0.3, 0.1});
    const Vec rate{0.4, -0.2, 0.3};
    // Straight down: the scaled vector normalises back to exactly (0,0,1).
    EXPECT_TRUE(SameBits(step(start, 0.5, rate, {0, 0, 1}, 0.01),
                         step(start, 0.5, rate, {0, 0, StandardGravity}, 0.01)));
    // Any other direction: equal up to the rounding of the normalisation.
    const Vec dir{0.3, -0.5, std::sqrt(1 - 0.3 * 0.3 - 0.5 * 0.5)};
    const Quaternion ref = step(start, 0.5, rate, dir, 0.01);
    for (const double scale : {1e-3, StandardGravity, 16 * StandardGravity, 1e4}) {
        const Quaternion q = step(start, 0.5, rate, {dir.X * scale, dir.Y * scale, dir.Z * scale}, 0.01);
        SCOPED_TRACE(scale);
        EXPECT_NEAR(q.W, ref.W, 1e-15);
        EXPECT_NEAR(q.X, ref.X, 1e-15);
        EXPECT_NEAR(q.Y, ref.Y, 1e-15);
        EXPECT_NEAR(q.Z, ref.Z, 1e-15);
    }
}

TEST(MadgwickUpdate, NaNAccelerationMakesEveryComponentNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto accels = std::to_array<Vec>({{nan, 0, 1}, {0, nan, 1}, {0, 0, nan}});
    for (const Vec& a : accels) {
        const Quaternion q = step({1, 0, 0, 0}, Beta, {0, 0, 0}, a, Dt);
        EXPECT_TRUE(std::isnan(q.W) && std::isnan(q.X) && std::isnan(q.Y) && std::isnan(q.Z))
            << ::testing::PrintToString(q);
    }
}

// Level estimate, sensor at rest but gravity measured along a horizontal
// axis: one step turns the estimate by Beta·dt (to first order) about the
// horizontal axis that brings it towards the measurement.
TEST(MadgwickUpdate, OneStepTurnsTowardsTheMeasuredGravity) {
    struct Case {
        Vec Accel;
        Vec Axis;  // rotation axis, signed
    };
    const auto cases = std::to_array<Case>({
        {{1, 0, 0}, {0, -1, 0}},
        {{-1, 0, 0}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}},
        {{0, -StandardGravity, 0}, {-1, 0, 0}},
    });
    for (const double b : {Beta, 0.5}) {
        for (const Case& c : cases) {
            const Quaternion q = step({1, 0, 0, 0}, b, {0, 0, 0}, c.Accel, Dt);
            SCOPED_TRACE(::testing::PrintToString(q));
            // q = (cos θ/2, axis·sin θ/2) with θ = Beta·dt.
            const double along = c.Axis.X * q.X + c.Axis.Y * q.Y + c.Axis.Z * q.Z;
            EXPECT_NEAR(2 * std::atan2(along, q.W), b * Dt, 1e-6 * b * Dt);
            EXPECT_EQ(q.X - c.Axis.X * along, 0.0);
            EXPECT_EQ(q.Y - c.Axis.Y * along, 0.0);
            EXPECT_EQ(q.Z - c.Axis.Z * along, 0.0);
        }
    }
}

// A million steps with wildly varying input: every step renormalises, so the
// length never drifts and nothing overflows. The inputs cycle through a
// prime-sized table so that the run stays cheap under emulation.
TEST(MadgwickUpdate, StaysUnitLengthOverAMillionSteps) {
    struct Input {
        Vec Rate, Accel;
    };
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> rate(-4, 4);
    std::normal_distribution<double> dir;
    std::uniform_real_distribution<double> magnitude(0.05, 4 * 16 * StandardGravity);
    std::vector<Input> inputs(4099);
    for (Input& in : inputs) {
        const double m = magnitude(rng);
        in = {{rate(rng), rate(rng), rate(rng)}, {m * dir(rng), m * dir(rng), m * dir(rng)}};
    }
    MadgwickFilter f{.Quaternion = {1, 0, 0, 0}, .Beta = Beta};
    double worst = 0;
    std::size_t next = 0;
    for (int n = 0; n < 1'000'000; ++n) {
        const Input& in = inputs[next];
        next = next + 1 == inputs.size() ? 0 : next + 1;
        f.Update(in.Rate.X, in.Rate.Y, in.Rate.Z, in.Accel.X, in.Accel.Y, in.Accel.Z, Dt);
        worst = std::max(worst, std::fabs(norm(f.Quaternion) - 1));
    }
    EXPECT_LE(worst, 1e-12);
    EXPECT_LE(std::fabs(norm(f.Quaternion) - 1), 1e-15) << ::testing::PrintToString(f.Quaternion);
}

// Held still at a 30° roll, the estimate starts level and creeps towards the
// tilt at the program's gain: visibly within a hundred steps, half way after
// about 57,000 steps (71 s), then it settles without overshooting.
TEST(MadgwickUpdate, ConvergesTowardsAStaticTilt) {
    const double tilt = 30 * Pi / 180;
    const Vec accel{0, std::sin(tilt) * StandardGravity, std::cos(tilt) * StandardGravity};
    MadgwickFilter f{.Quaternion = {1, 0, 0, 0}, .Beta = Beta};
    int visibleAt = 0;
    int halfWayAt = 0;
    double previous = 0;
    for (int n = 1; n <= 100'000; ++n) {
        f.Update(0, 0, 0, accel.X, accel.Y, accel.Z, Dt);
        const filter::Euler e = f.Quaternion.ToEuler();
        const double roll = e.Roll * 180 / Pi;
        ASSERT_GE(roll, previous) << "step " << n;
        ASSERT_LT(roll, 30) << "step " << n;
        ASSERT_EQ(e.Pitch, 0) << "step " << n;
        ASSERT_EQ(e.Yaw, 0) << "step " << n;
        previous = roll;
        if (visibleAt == 0 && roll >= 0.005) {
            visibleAt = n;
        }
        if (halfWayAt == 0 && roll >= 15) {
            halfWayAt = n;
        }
    }
    EXPECT_GE(visibleAt, 1);
    EXPECT_LE(visibleAt, 100);
    EXPECT_GE(halfWayAt, 40'000);
    EXPECT_LE(halfWayAt, 80'000);

    for (int n = 0; n < 500'000; ++n) {
        f.Update(0, 0, 0, accel.X, accel.Y, accel.Z, Dt);
    }
    const filter::Euler e = f.Quaternion.ToEuler();
    EXPECT_GT(e.Roll * 180 / Pi, 29.95);
    EXPECT_LT(e.Roll * 180 / Pi, 30);
    EXPECT_EQ(e.Pitch, 0);
    EXPECT_EQ(e.Yaw, 0);
}

}  // namespace
