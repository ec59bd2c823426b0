/*
 * Carries the orientation estimate forward one sample at a time. Update compares the measured
 * direction of gravity with the one the estimate implies, adds the difference to the rates,
 * integrates them through Multiply and rescales with Normalize. ToEuler only reads the quaternion;
 * its formulas assume unit length, which Update restores on every step that it does not skip.
 */
#include "filter/madgwick.hpp"

#include <cmath>
#include <numbers>

namespace filter {

Quaternion Quaternion::Multiply(Quaternion r) const {
    return {
        .W = W * r.W - X * r.X - Y * r.Y - Z * r.Z,
        .X = W * r.X + X * r.W + Y * r.Z - Z * r.Y,
        .Y = W * r.Y - X * r.Z + Y * r.W + Z * r.X,
        .Z = W * r.Z + X * r.Y - Y * r.X + Z * r.W,
    };
}

void Quaternion::Normalize() {
    const double mag = std::sqrt(W * W + X * X + Y * Y + Z * Z);
    W /= mag;
    X /= mag;
    Y /= mag;
    Z /= mag;
}

Euler Quaternion::ToEuler() const {
    const double sinrCosp = 2 * (W * X + Y * Z);
    const double cosrCosp = 1 - 2 * (X * X + Y * Y);
    const double sinp = 2 * (W * Y - Z * X);
    const double sinyCosp = 2 * (W * Z + X * Y);
    const double cosyCosp = 1 - 2 * (Y * Y + Z * Z);
    // Past ±1 by rounding: clamp to exactly ±π/2. NaN takes the asin branch.
    const double pitch = std::fabs(sinp) >= 1 ? std::copysign(std::numbers::pi / 2, sinp) : std::asin(sinp);
    return {.Roll = std::atan2(sinrCosp, cosrCosp), .Pitch = pitch, .Yaw = std::atan2(sinyCosp, cosyCosp)};
}

void MadgwickFilter::Update(double gx, double gy, double gz, double ax, double ay, double az, double dt) {
    ::filter::Quaternion q = Quaternion;

    const double norm = std::sqrt(ax * ax + ay * ay + az * az);
    // Zero has no direction and would give 0/0. A NaN norm compares unequal, so it passes on into
    // the estimate.
    if (norm == 0) {
        return;
    }
    ax /= norm;
    ay /= norm;
    az /= norm;

    // Direction of gravity in the sensor frame as the estimate sees it.
    const double vx = 2 * (q.X * q.Z - q.W * q.Y);
    const double vy = 2 * (q.W * q.X + q.Y * q.Z);
    const double vz = q.W * q.W - q.X * q.X - q.Y * q.Y + q.Z * q.Z;

    // Error: measured × estimated.
    const double ex = ay * vz - az * vy;
    const double ey = az * vx - ax * vz;
    const double ez = ax * vy - ay * vx;

    // The error's length is the sine of the angle between both directions. From a level estimate,
    // a measured (0,1,0) gives ex = 1, so gx grows by Beta.
    gx += Beta * ex;
    gy += Beta * ey;
    gz += Beta * ez;

    // A quaternion changes at half the angular rate: 2 rad/s for 1 s makes dq.X 1.
    const double halfdt = 0.5 * dt;
    ::filter::Quaternion dq{.W = 0, .X = gx * halfdt, .Y = gy * halfdt, .Z = gz * halfdt};
    dq = dq.Multiply(q);  // the increment on the left: dq ⊗ q

    q.W += dq.W;
    q.X += dq.X;
    q.Y += dq.Y;
    q.Z += dq.Z;
    q.Normalize();

    Quaternion = q;
}

}  // namespace filter
