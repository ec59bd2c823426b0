// Quaternion product, normalisation and the conversion to roll, pitch, yaw.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

#include "filter/madgwick.hpp"
#include "support.hpp"

namespace {

using filter::Euler;
using filter::Quaternion;
using filter_test::SameBits;

constexpr double Pi = std::numbers::pi;
// The initialisers run W, X, Y, Z, so One is the identity rotation and the other three are the
// imaginary units.
constexpr Quaternion One{1, 0, 0, 0};
constexpr Quaternion I{0, 1, 0, 0};
constexpr Quaternion J{0, 0, 1, 0};
constexpr Quaternion K{0, 0, 0, 1};

Quaternion negated(Quaternion q) { return {-q.W, -q.X, -q.Y, -q.Z}; }

// Bit-exact, or both NaN.
bool same(double a, double b) { return SameBits(a, b) || (std::isnan(a) && std::isnan(b)); }

TEST(QuaternionMultiply, FollowsHamiltonsTableForTheBasis) {
    struct Case {
        Quaternion L, R, Product;
    };
    const auto cases = std::to_array<Case>({
        {One, One, One},
        {One, I, I},
        {I, One, I},
        {One, K, K},
        {I, I, negated(One)},
        {J, J, negated(One)},
        {K, K, negated(One)},
        {I, J, K},
        {J, K, I},
        {K, I, J},
        {J, I, negated(K)},
        {K, J, negated(I)},
        {I, K, negated(J)},
        {I.Multiply(J), K, negated(One)},
    });
    for (const Case& c : cases) {
        // The defaulted == compares numerically, so the −0 components that negated produces still
        // match +0.
        EXPECT_EQ(c.L.Multiply(c.R), c.Product)
            << ::testing::PrintToString(c.L) << " ⊗ " << ::testing::PrintToString(c.R);
    }
}

TEST(QuaternionMultiply, IdentityOnTheLeftGivesTheOtherBackWithPositiveZeros) {
    const Quaternion r{0.25, -0.0, -1.5, 3};
    // The X component starts as 1·(−0) = −0, and adding 0·0.25 = +0 turns it into +0. EXPECT_EQ
    // could not tell the two apart, hence the bit comparison.
    const Quaternion p = One.Multiply(r);
    EXPECT_TRUE(SameBits(p, Quaternion{0.25, 0.0, -1.5, 3})) << ::testing::PrintToString(p);
}

TEST(QuaternionMultiply, AgreesWithEigen) {
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int n = 0; n < 5000; ++n) {
        // Braces evaluate their elements left to right, so the draws fill W, X, Y, Z in that
        // order.
        const Quaternion a{u(rng), u(rng), u(rng), u(rng)};
        const Quaternion b{u(rng), u(rng), u(rng), u(rng)};
        // Eigen's four-scalar constructor takes w first, matching the order here.
        const Eigen::Quaterniond ref =
            Eigen::Quaterniond(a.W, a.X, a.Y, a.Z) * Eigen::Quaterniond(b.W, b.X, b.Y, b.Z);
        const Quaternion p = a.Multiply(b);
        const double err = std::max({std::fabs(p.W - ref.w()), std::fabs(p.X - ref.x()),
                                     std::fabs(p.Y - ref.y()), std::fabs(p.Z - ref.z())});
        // Components stay within ±2, so a sum of four products stays within ±16, where
        // neighbouring doubles are at most about 1.8e-15 apart. The bound leaves room for a few
        // roundings.
        ASSERT_LE(err, 1e-14) << ::testing::PrintToString(a) << " ⊗ " << ::testing::PrintToString(b) << " = "
                              << ::testing::PrintToString(p);
    }
}

TEST(QuaternionNormalize, ScalesToUnitLength) {
    struct Case {
        Quaternion In, Out;
    };
    // Exact equality is expected here. For example, (1,2,2,4) has length √25 = 5. The 1e150 row
    // squares to 1e300 per component and sums to 4e300, still below the double maximum of about
    // 1.8e308.
    const auto cases = std::to_array<Case>({
        {{2, 0, 0, 0}, {1, 0, 0, 0}},
        {{0, 0, -0.5, 0}, {0, 0, -1, 0}},
        {{1, 2, 2, 4}, {0.2, 0.4, 0.4, 0.8}},
        {{-3, 0, 4, 0}, {-0.6, 0, 0.8, 0}},
        {{1e150, 1e150, 1e150, 1e150}, {0.5, 0.5, 0.5, 0.5}},
    });
    for (const Case& c : cases) {
        Quaternion q = c.In;
        q.Normalize();
        EXPECT_EQ(q, c.Out) << "from " << ::testing::PrintToString(c.In);
    }
}

TEST(QuaternionNormalize, ZeroBecomesNaNEverywhere) {
    Quaternion q{0, 0, 0, 0};
    q.Normalize();
    // NaN is unequal even to itself, so each component is tested on its own instead of comparing
    // whole quaternions.
    EXPECT_TRUE(std::isnan(q.W) && std::isnan(q.X) && std::isnan(q.Y) && std::isnan(q.Z))
        << ::testing::PrintToString(q);
}

// Cases whose angles are exact: the identity, the clamp at gimbal lock (with
// √½ rounded, 2·W·Y comes out just above 1) and NaN passing through.
TEST(QuaternionToEuler, ExactAngles) {
    const double h = std::sqrt(0.5);
    const double nan = std::nan("");
    struct Case {
        Quaternion Q;
        Euler E;
    };
    // In the clamped rows both cosine terms, 1 − 2·Y², come out below zero while the sine terms
    // are +0. atan2(+0, negative) is π, which is why roll and yaw are π there and not 0.
    const auto cases = std::to_array<Case>({
        {One, {0, 0, 0}},
        {{h, 0, h, 0}, {Pi, Pi / 2, Pi}},
        {{h, 0, -h, 0}, {Pi, -Pi / 2, Pi}},
        {{1, 0, 1, 0}, {Pi, Pi / 2, Pi}},  // not unit: sin(pitch) would be 2
        {{nan, 0, 0, 0}, {nan, nan, nan}},
    });
    for (const Case& c : cases) {
        const Euler e = c.Q.ToEuler();
        SCOPED_TRACE(::testing::PrintToString(c.Q) + " -> " + ::testing::PrintToString(e));
        EXPECT_TRUE(same(e.Roll, c.E.Roll));
        EXPECT_TRUE(same(e.Pitch, c.E.Pitch));
        EXPECT_TRUE(same(e.Yaw, c.E.Yaw));
    }
}

// The angles describe R = Rz(yaw)·Ry(pitch)·Rx(roll), the rotation the
// quaternion stands for.
TEST(QuaternionToEuler, RebuildsTheRotationAwayFromGimbalLock) {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> g;
    // Close to ±90° pitch, roll and yaw turn about nearly the same axis and asin magnifies
    // rounding, so the tight bound below holds only away from there.
    const double limit = std::sin(89 * Pi / 180);
    int checked = 0;
    while (checked < 4000) {
        // Four independent normal draws, once normalised, spread evenly over all rotations.
        Eigen::Quaterniond ref(g(rng), g(rng), g(rng), g(rng));
        ref.normalize();
        const Eigen::Matrix3d r = ref.toRotationMatrix();
        // For this rotation order, element (2,0) of the matrix is −sin(pitch), so the filter needs
        // no call to the code under test.
        if (std::fabs(r(2, 0)) >= limit) {
            continue;  // |pitch| ≥ 89°
        }
        // Only accepted samples count, so rejected ones do not reduce the 4000 checks.
        ++checked;
        const Quaternion q{ref.w(), ref.x(), ref.y(), ref.z()};
        const Euler e = q.ToEuler();
        // The rightmost factor acts first: roll, then pitch, then yaw.
        const Eigen::Matrix3d rebuilt = (Eigen::AngleAxisd(e.Yaw, Eigen::Vector3d::UnitZ()) *
                                         Eigen::AngleAxisd(e.Pitch, Eigen::Vector3d::UnitY()) *
                                         Eigen::AngleAxisd(e.Roll, Eigen::Vector3d::UnitX()))
                                            .toRotationMatrix();
        // Matrices are compared because q and −q stand for the same rotation, and angles near π
        // and −π are nearly the same turn although their values differ by almost 2π.
        ASSERT_LE((rebuilt - r).cwiseAbs().maxCoeff(), 1e-12)
            << ::testing::PrintToString(q) << " -> " << ::testing::PrintToString(e);
        ASSERT_LE(std::fabs(e.Pitch), Pi / 2);
    }
}

}  // namespace
