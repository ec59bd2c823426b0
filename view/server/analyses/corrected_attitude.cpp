#include "view/server/analyses/corrected_attitude.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "filter/angles.hpp"
#include "mpu6050/mpu6050.hpp"
#include "view/server/files/attitude_state.hpp"
#include "view/server/input/groups.hpp"

namespace view {

namespace {

constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr FailureMask AccelFailed = 1U << static_cast<unsigned>(SensorReading::Acceleration);
constexpr FailureMask RateFailed = 1U << static_cast<unsigned>(SensorReading::Rate);

constexpr Family Angles{"mpu6050_attitude_corrected_radians", Gauge,
                        "Roll, pitch and yaw as the view computes them: the measured step, the gyroscope's "
                        "offset removed, roll and pitch held to gravity (rotation order yaw, pitch, roll)"};
constexpr Family BiasFamily{
    "mpu6050_gyro_bias_radians_per_second", Gauge,
    "The gyroscope's zero-rate offset learned at rest and removed from the rates, at the "
    "present die temperature (NaN until learned)"};
constexpr Family StillFamily{"mpu6050_sensor_still", Gauge,
                             "1 while the sensor lies still (its readings steady for 2 s)"};
constexpr Family CalibratedFamily{
    "mpu6050_acceleration_calibrated_meters_per_second_squared", Gauge,
    "Acceleration along the sensor's axes with the calibration applied (--calibration)"};

constexpr std::array<std::string_view, 3> AngleLabels{R"({angle="roll"})", R"({angle="pitch"})",
                                                      R"({angle="yaw"})"};
constexpr std::array<std::string_view, 3> AxisLabels{R"({axis="x"})", R"({axis="y"})", R"({axis="z"})"};

constexpr std::array<Entity, 3> CorrectedEntities{{
    {"sensor", "corrected_roll", "Corrected roll", "{{ value_json.corrected.roll }}", "°", "", "measurement",
     false},
    {"sensor", "corrected_pitch", "Corrected pitch", "{{ value_json.corrected.pitch }}", "°", "",
     "measurement", false},
    {"sensor", "corrected_yaw", "Corrected yaw", "{{ value_json.corrected.yaw }}", "°", "", "measurement",
     false},
}};

// The arrival of the group, counted: the measured step.
void count(GroupPace& p, double t) {
    if (p.First < 0 || t - p.Last > GroupPace::MaxGap) {
        p.First = t;
        p.Groups = 0;
        p.Marks[0] = t;
    }
    p.Last = t;
    ++p.Groups;
    if (p.Groups % GroupPace::PaceEvery != 0) {
        return;
    }
    const std::uint64_t k = p.Groups / GroupPace::PaceEvery;
    p.Marks[k % p.Marks.size()] = t;
    // The oldest mark kept: the ring's length back, or the first group.
    const std::uint64_t back = std::min<std::uint64_t>(k, p.Marks.size() - 1);
    const double then = p.Marks[(k - back) % p.Marks.size()];
    const double groups = static_cast<double>(back * GroupPace::PaceEvery) - (k == back ? 1 : 0);
    if (t - then >= GroupPace::MinSpan && groups > 0) {
        p.Interval = (t - then) / groups;
    }
}

// The orientation whose gravity is the acceleration a, heading 0.
filter::Quaternion fromGravity(const Axes& a) {
    const double roll = std::atan2(a[1], a[2]);
    const double pitch = std::atan2(-a[0], std::hypot(a[1], a[2]));
    const double cr = std::cos(roll / 2);
    const double sr = std::sin(roll / 2);
    const double cp = std::cos(pitch / 2);
    const double sp = std::sin(pitch / 2);
    // About y by pitch, then about x by roll.
    return {.W = cp * cr, .X = cp * sr, .Y = sp * cr, .Z = -sp * sr};
}

// A vector fixed in the world, seen from a sensor turning at w (rad/s) for dt.
void turn(Axes& v, const Axes& w, double dt) {
    const Axes was = v;
    v[0] -= (w[1] * was[2] - w[2] * was[1]) * dt;
    v[1] -= (w[2] * was[0] - w[0] * was[2]) * dt;
    v[2] -= (w[0] * was[1] - w[1] * was[0]) * dt;
}

double norm(const Axes& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// One step: the body rates w (rad/s) over dt, corrected towards gravity's
// direction g (any scale) with gain beta.
void step(filter::Quaternion& q, Axes w, const Axes& g, double beta, double dt) {
    const double n = norm(g);
    if (beta > 0 && n > 0 && std::isfinite(n)) {
        const double ax = g[0] / n;
        const double ay = g[1] / n;
        const double az = g[2] / n;
        // Gravity's direction as the estimate has it, in the sensor's frame.
        const double vx = 2 * (q.X * q.Z - q.W * q.Y);
        const double vy = 2 * (q.W * q.X + q.Y * q.Z);
        const double vz = q.W * q.W - q.X * q.X - q.Y * q.Y + q.Z * q.Z;
        w[0] += beta * (ay * vz - az * vy);
        w[1] += beta * (az * vx - ax * vz);
        w[2] += beta * (ax * vy - ay * vx);
    }
    // The rates are the sensor's own: the increment composes on the right.
    const double h = dt / 2;
    const filter::Quaternion dq = q.Multiply({.W = 0, .X = w[0] * h, .Y = w[1] * h, .Z = w[2] * h});
    q.W += dq.W;
    q.X += dq.X;
    q.Y += dq.Y;
    q.Z += dq.Z;
    q.Normalize();
}

double degrees(double rad) { return std::round(filter::ToDegrees(rad) * 100) / 100; }

}  // namespace

void Configure(CorrectedAttitude& c, AttitudeSettings s) {
    c.StateDir = std::move(s.StateDir);
    if (s.Bias) {
        c.Bias = *s.Bias;
        c.SavedBlocks = c.Bias.Blocks;  // nothing new to save yet
    }
    c.Calibration = std::move(s.Calibration);
}

filter::Quaternion AttitudeOf(const CorrectedAttitude& c) { return c.Started ? c.Q : UnknownAttitude; }

filter::Euler AnglesOf(const CorrectedAttitude& c) { return AttitudeOf(c).ToEuler(); }

Axes BiasNow(const CorrectedAttitude& c) {
    return Known(c.Bias) ? BiasAt(c.Bias, c.Temperature) : Axes{Nan, Nan, Nan};
}

void Take(CorrectedAttitude& c, const Group& g, const Arrival& at) {
    count(c.Pace, at.Time);
    const double dt = c.Pace.Interval;
    const bool accelRead = (at.Failed & AccelFailed) == 0;
    const bool rateRead = (at.Failed & RateFailed) == 0;
    if (std::isfinite(g.Values[0])) {
        c.Temperature = g.Values[0];
    }
    Axes rate = c.LastRate;
    if (rateRead) {
        rate = {g.Values[FirstChannel[2]], g.Values[FirstChannel[2] + 1], g.Values[FirstChannel[2] + 2]};
        c.LastRate = rate;
    }
    if (accelRead) {
        const Axes raw{g.Values[FirstAccel], g.Values[FirstAccel + 1], g.Values[FirstAccel + 2]};
        c.Accel = c.Calibration ? Calibrated(*c.Calibration, raw) : raw;
    }

    const bool first = !c.Started;
    if (first) {
        if (!accelRead) {
            return;
        }
        c.Q = fromGravity(c.Accel);
        c.Lowpass = c.LowpassFirst = c.Accel;
        c.Started = true;
        c.QuickUntil = at.Time + AttitudeLimits::StartSeconds;
    } else if (accelRead) {
        // Gravity low-passed in the sensor's frame, turned with the sensor
        // first (dv/dt = -w x v) while it turns, so that a turn does not
        // make it lag; not below, where an offset not yet learned would
        // turn it instead.
        const Axes bias = BiasAt(c.Bias, c.Temperature);
        const Axes w{rate[0] - bias[0], rate[1] - bias[1], rate[2] - bias[2]};
        if (norm(w) > AttitudeLimits::TurningRate) {
            turn(c.LowpassFirst, w, dt);
            turn(c.Lowpass, w, dt);
        }
        const double alpha = dt / (dt + 1 / (2 * std::numbers::pi * AttitudeLimits::LowpassHz));
        for (std::size_t a = 0; a < 3; ++a) {
            c.LowpassFirst[a] += alpha * (c.Accel[a] - c.LowpassFirst[a]);
            c.Lowpass[a] += alpha * (c.LowpassFirst[a] - c.Lowpass[a]);
        }
    }

    // Still: judged on the low-passed acceleration, so that a machine's
    // vibration is no motion; the offset is learned from the blocks of the
    // window, each once.
    const bool knew = Known(c.Bias);
    if (accelRead && rateRead && AddReading(c.Still, rate, c.Lowpass, c.Temperature, at.Time)) {
        c.IsStillNow = IsStill(c.Still);
        if (c.IsStillNow) {
            const std::uint64_t from = std::max(c.Learned, c.Still.Closed - StillLimits::Blocks);
            for (std::uint64_t k = from; k < c.Still.Closed; ++k) {
                const Block& b = c.Still.Window[k % StillLimits::Blocks];
                if (Plausible(c.Bias, b)) {
                    Learn(c.Bias, b);
                }
            }
            c.Learned = c.Still.Closed;
        }
    }
    if (!knew && Known(c.Bias)) {
        // The tilt that the offset made while unknown, taken out quickly.
        c.QuickUntil = at.Time + AttitudeLimits::StartSeconds;
    }
    if (first) {
        return;  // its acceleration gave the orientation
    }
    const Axes bias = BiasAt(c.Bias, c.Temperature);
    const Axes w{rate[0] - bias[0], rate[1] - bias[1], rate[2] - bias[2]};
    double beta = 0;
    if (accelRead) {
        beta = at.Time < c.QuickUntil ? AttitudeLimits::StartGain : AttitudeLimits::HoldGain;
        const double off = std::fabs(norm(c.Lowpass) / mpu6050::StandardGravity - 1);
        if (off > AttitudeLimits::OffGravity) {
            beta *= AttitudeLimits::Reduced;
        }
    }
    step(c.Q, w, c.Lowpass, beta, dt);
}

void EveryPeriod(CorrectedAttitude& c, const PeriodState& p) {
    if (c.StateDir.empty() || c.Bias.Blocks == c.SavedBlocks) {
        return;
    }
    // The first offset at once, then once a minute while it is being learned.
    if (c.SavedBlocks != 0 && p.Now - c.SavedAt < AttitudeLimits::SaveEvery) {
        return;
    }
    (void)SaveAttitudeState(c.StateDir, c.Bias, p.Now + p.ToUnix);
    c.SavedAt = p.Now;
    c.SavedBlocks = c.Bias.Blocks;
}

void WriteMetrics(MetricsWriter& w, const CorrectedAttitude& c, const Moment& /*m*/) {
    const filter::Euler e = AnglesOf(c);
    Announce(w, Angles);
    Sample(w, Angles, AngleLabels[0], e.Roll);
    Sample(w, Angles, AngleLabels[1], e.Pitch);
    Sample(w, Angles, AngleLabels[2], e.Yaw);
    const Axes bias = BiasNow(c);
    Announce(w, BiasFamily);
    for (std::size_t a = 0; a < 3; ++a) {
        Sample(w, BiasFamily, AxisLabels[a], bias[a]);
    }
    Single(w, StillFamily, c.IsStillNow ? 1.0 : 0.0);
    if (c.Calibration) {
        Announce(w, CalibratedFamily);
        for (std::size_t a = 0; a < 3; ++a) {
            Sample(w, CalibratedFamily, AxisLabels[a], c.Started ? c.Accel[a] : Nan);
        }
    }
}

void WriteFields(JsonWriter& w, const CorrectedAttitude& c, const Moment& /*m*/) {
    Key(w, "corrected");
    if (!c.Started) {
        w.Out += "null";
    } else {
        const filter::Euler e = AnglesOf(c);
        w.Out += '[';
        Num(w, degrees(e.Roll));
        w.Out += ',';
        Num(w, degrees(e.Pitch));
        w.Out += ',';
        Num(w, degrees(e.Yaw));
        w.Out += ']';
    }
    Key(w, "still");
    Truth(w, c.IsStillNow);
}

void WriteState(JsonWriter& w, const CorrectedAttitude& c, const Moment& /*m*/) {
    const filter::Euler e = AnglesOf(c);
    Key(w, "corrected");
    w.Out += '{';
    Key(w, "roll");
    Num(w, degrees(e.Roll));
    Key(w, "pitch");
    Num(w, degrees(e.Pitch));
    Key(w, "yaw");
    Num(w, degrees(e.Yaw));
    w.Out += '}';
    Key(w, "still");
    Truth(w, c.IsStillNow);
}

std::span<const Entity> EntitiesOf(const CorrectedAttitude& /*unused*/) { return CorrectedEntities; }

}  // namespace view
