// Orientation as a unit quaternion, its conversion to roll, pitch and yaw, and
// a complementary attitude filter step: the angular rate is integrated and
// nudged towards the measured direction of gravity.
//
// Plain values and straight-line double arithmetic: nothing allocates, loops
// or fails.
#pragma once

namespace filter {

struct Euler {
    double Roll = 0;   // rad, about x, in [-π, π]
    double Pitch = 0;  // rad, about y, in [-π/2, π/2]
    double Yaw = 0;    // rad, about z, in [-π, π]
};

struct Quaternion {
    double W = 0;  // scalar part
    double X = 0;
    double Y = 0;
    double Z = 0;

    // The Hamilton product (*this) ⊗ r.
    [[nodiscard]] Quaternion Multiply(Quaternion r) const;

    // Scales to unit length. A zero quaternion becomes NaN in every component.
    void Normalize();

    // Aerospace roll, pitch, yaw (rotation order Z, then Y, then X).
    [[nodiscard]] Euler ToEuler() const;

    friend bool operator==(const Quaternion&, const Quaternion&) = default;
};

struct MadgwickFilter {
    ::filter::Quaternion Quaternion;  // current orientation estimate
    double Beta = 0;                  // gain on the gravity-direction error

    // One step: rates in rad/s, acceleration in any unit, dt in s. An
    // acceleration of exactly zero leaves the orientation untouched.
    void Update(double gx, double gy, double gz, double ax, double ay, double az, double dt);
};

}  // namespace filter
