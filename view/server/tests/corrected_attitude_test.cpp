// The corrected attitude against known motion: a board whose true
// orientation the test integrates exactly, read as the monitor prints it
// (three decimals, the chip's noise and zero-rate offsets, zeros for a
// failed read) and as the view receives it (in batches, a read of the pipe
// every 30 ms, each group stamped with the time of its read).
#include "view/server/analyses/corrected_attitude.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <random>

#include "filter/angles.hpp"
#include "mpu6050/mpu6050.hpp"
#include "view/server/files/attitude_state.hpp"

namespace {

using view::Axes;

constexpr double Deg = std::numbers::pi / 180;
constexpr double ReadPeriod = 0.03;  // s between the view's reads of the pipe
constexpr double G = mpu6050::StandardGravity;
constexpr view::FailureMask AccelFailed = 1U << static_cast<unsigned>(view::SensorReading::Acceleration);
constexpr view::FailureMask RateFailed = 1U << static_cast<unsigned>(view::SensorReading::Rate);

// The sensor on its board.
struct Board {
    double GroupsPerSecond = 1000;
    Axes Offset{0.3 * Deg, -2 * Deg, 1 * Deg};  // the gyroscope's zero-rate offsets, rad/s
    double RateNoise = 0.0015;                  // rad/s rms
    double AccelNoise = 0.05;                   // m/s² rms
    double VibrationG = 0;                      // rms at 50 Hz on every axis
    double FailedShare = 0;                     // of the groups, one read failed (rate or acceleration)
    double Roll = 0;                            // the orientation at the start, degrees
    double Pitch = 0;
};

// The rotation by roll, pitch, yaw (rad), yaw first.
filter::Quaternion fromEuler(double roll, double pitch, double yaw) {
    const filter::Quaternion z{.W = std::cos(yaw / 2), .X = 0, .Y = 0, .Z = std::sin(yaw / 2)};
    const filter::Quaternion y{.W = std::cos(pitch / 2), .X = 0, .Y = std::sin(pitch / 2), .Z = 0};
    const filter::Quaternion x{.W = std::cos(roll / 2), .X = std::sin(roll / 2), .Y = 0, .Z = 0};
    return z.Multiply(y).Multiply(x);
}

// A board read group after group, its true orientation carried along.
struct Motion {
    explicit Motion(const Board& b) : Sensor(b), Truth(fromEuler(b.Roll * Deg, b.Pitch * Deg, 0)) {}

    // Holds the body rates (rad/s) for the given seconds.
    void Hold(double seconds, const Axes& rate = {}) {
        const auto groups = static_cast<std::uint64_t>(std::llround(seconds * Sensor.GroupsPerSecond));
        const double dt = 1 / Sensor.GroupsPerSecond;
        for (std::uint64_t i = 0; i < groups; ++i) {
            const double t = static_cast<double>(Count) * dt;
            read(t, rate);
            advance(rate, dt);
            ++Count;
        }
    }

    [[nodiscard]] filter::Euler True() const { return Truth.ToEuler(); }
    [[nodiscard]] filter::Euler Seen() const { return view::AnglesOf(Attitude); }

    Board Sensor;
    view::CorrectedAttitude Attitude;
    filter::Quaternion Truth;
    std::uint64_t Count = 0;

private:
    void read(double t, const Axes& rate) {
        const filter::Quaternion& q = Truth;
        // Gravity's reaction along the sensor's axes: +1 g on z lying flat.
        const Axes up{2 * (q.X * q.Z - q.W * q.Y), 2 * (q.W * q.X + q.Y * q.Z),
                      q.W * q.W - q.X * q.X - q.Y * q.Y + q.Z * q.Z};
        const double shake =
            Sensor.VibrationG * std::numbers::sqrt2 * G * std::sin(2 * std::numbers::pi * 50 * t);
        const bool failed = unit(random) < Sensor.FailedShare;
        const bool rateFailed = failed && unit(random) < 0.5;
        const bool accelFailed = failed && !rateFailed;
        view::Group g;
        g.Tick = Count + 1;
        g.Values[0] = 30;
        for (std::size_t a = 0; a < 3; ++a) {
            const double accel = up[a] * G + shake + accelNoise(random);
            const double omega = rate[a] + Sensor.Offset[a] + rateNoise(random);
            g.Values[view::FirstAccel + a] = accelFailed ? 0 : std::round(accel * 1000) / 1000;
            g.Values[view::FirstChannel[2] + a] = rateFailed ? 0 : std::round(omega * 1000) / 1000;
        }
        const double at = std::ceil(t / ReadPeriod) * ReadPeriod;
        const view::FailureMask mask = (accelFailed ? AccelFailed : 0) | (rateFailed ? RateFailed : 0);
        view::Take(Attitude, g, {.Time = at, .Unix = 1.8e9 + at, .Failed = mask});
    }

    // The true orientation turned by the body rates over dt.
    void advance(const Axes& w, double dt) {
        const double n = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        if (n == 0) {
            return;
        }
        const double s = std::sin(n * dt / 2) / n;
        Truth = Truth.Multiply({.W = std::cos(n * dt / 2), .X = w[0] * s, .Y = w[1] * s, .Z = w[2] * s});
        Truth.Normalize();
    }

    std::mt19937 random{7};
    std::normal_distribution<double> rateNoise{0, Sensor.RateNoise};
    std::normal_distribution<double> accelNoise{0, Sensor.AccelNoise};
    std::uniform_real_distribution<double> unit{0, 1};
};

// Degrees between two angles (rad), the turn's wrap taken out.
double apart(double a, double b) { return std::fabs(std::remainder(a - b, 2 * std::numbers::pi)) / Deg; }

class Paces : public testing::TestWithParam<double> {};
INSTANTIATE_TEST_SUITE_P(CorrectedAttitude, Paces, testing::Values(1000.0, 600.0));

TEST_P(Paces, AStillTiltIsRightTwoSecondsAfterTheFirstGroupWhateverTheOffsetsAndFailedReads) {
    for (const double failed : {0.0, 0.05}) {
        Motion run({.GroupsPerSecond = GetParam(), .FailedShare = failed, .Roll = 30, .Pitch = -10});
        run.Hold(2);
        EXPECT_NEAR(filter::ToDegrees(run.Seen().Roll), 30, 0.5) << "failed share " << failed;
        EXPECT_NEAR(filter::ToDegrees(run.Seen().Pitch), -10, 0.5) << "failed share " << failed;
    }
}

TEST_P(Paces, TurnsAboutZAndXAreRightWithinADegree) {
    Motion run({.GroupsPerSecond = GetParam()});
    run.Hold(10);
    const filter::Euler before = run.Seen();
    run.Hold(1, {0, 0, 90 * Deg});
    run.Hold(1);
    EXPECT_NEAR(apart(run.Seen().Yaw, before.Yaw), 90, 1);
    EXPECT_LT(apart(run.Seen().Roll, run.True().Roll), 1);
    EXPECT_LT(apart(run.Seen().Pitch, run.True().Pitch), 1);

    const double yaw = run.Seen().Yaw;
    run.Hold(1, {60 * Deg, 0, 0});
    run.Hold(1);
    EXPECT_NEAR(filter::ToDegrees(run.Seen().Roll), 60, 1);
    EXPECT_NEAR(filter::ToDegrees(run.True().Roll), 60, 0.01);  // the fixture's own truth
    EXPECT_LT(apart(run.Seen().Pitch, run.True().Pitch), 1);
    EXPECT_LT(apart(run.Seen().Yaw, yaw), 1);
}

TEST_P(Paces, TheOffsetsAreLearnedStillAndThenYawDriftsLessThanADegreeAMinute) {
    for (const Axes offset : {Axes{0.3 * Deg, -0.4 * Deg, 0.2 * Deg}, Axes{2 * Deg, -2 * Deg, 2 * Deg}}) {
        Motion run({.GroupsPerSecond = GetParam(), .Offset = offset});
        EXPECT_TRUE(std::isnan(view::BiasNow(run.Attitude)[0])) << "no offset before a still board is seen";
        run.Hold(10);
        const Axes bias = view::BiasNow(run.Attitude);
        for (std::size_t a = 0; a < 3; ++a) {
            EXPECT_NEAR(bias[a] / Deg, offset[a] / Deg, 0.05) << "axis " << a;
        }
        EXPECT_TRUE(run.Attitude.IsStillNow);
        const double yaw = run.Seen().Yaw;
        run.Hold(60);
        EXPECT_LT(apart(run.Seen().Yaw, yaw), 1);
    }
}

// A steady turn reads as steady as a still board: it is not taken for an
// offset.
TEST(CorrectedAttitude, ASteadyTurnIsNotTakenForAnOffset) {
    struct Case {
        const char* Name;
        double LearnFirst;  // s still before the turn
        Axes Turn;
    };
    for (const Case& c : {Case{"beyond the chip's tolerance from the start", 0, {0, 0, 30 * Deg}},
                          Case{"far from the offset already known", 10, {0, 0, 5 * Deg}}}) {
        Motion run({});
        run.Hold(c.LearnFirst);
        const Axes learned = view::BiasNow(run.Attitude);
        run.Hold(10, c.Turn);
        const Axes bias = view::BiasNow(run.Attitude);
        if (c.LearnFirst == 0) {
            EXPECT_TRUE(std::isnan(bias[2])) << c.Name;
        } else {
            EXPECT_NEAR(bias[2], learned[2], 0.01 * Deg) << c.Name;
        }
    }
}

TEST_P(Paces, AMachinesVibrationDoesNotMoveRollAndPitchByADegree) {
    Motion run({.GroupsPerSecond = GetParam(), .VibrationG = 0.5, .Roll = 30, .Pitch = -10});
    run.Hold(10);
    double worst = 0;
    for (int i = 0; i < 40; ++i) {
        run.Hold(0.25);
        worst = std::max(
            {worst, apart(run.Seen().Roll, run.True().Roll), apart(run.Seen().Pitch, run.True().Pitch)});
    }
    EXPECT_LT(worst, 1);
}

TEST(CorrectedAttitude, NothingIsKnownBeforeTheFirstGroupWithAnAcceleration) {
    Motion run({.FailedShare = 1});  // every group with a failed read, half of them the acceleration
    EXPECT_TRUE(std::isnan(run.Seen().Roll));
    run.Hold(0.5);
    EXPECT_FALSE(std::isnan(run.Seen().Roll));
    EXPECT_FALSE(run.Attitude.IsStillNow) << "a board whose reads all fail is no measure of stillness";
}

}  // namespace
