#include "view/server/analyses/accel_calibration.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "mpu6050/mpu6050.hpp"

namespace view {

namespace {

constexpr double G = mpu6050::StandardGravity;
constexpr std::array<char, 3> AxisNames{'x', 'y', 'z'};

// The fit's unknowns: the three offsets, then the three scales.
using Unknowns = std::array<double, 6>;
using Matrix = std::array<Unknowns, 6>;

// a x = b by Gaussian elimination with partial pivoting; nothing when a
// is singular (the readings leave an unknown free).
std::optional<Unknowns> solve(Matrix a, Unknowns b) {
    double largest = 0;
    for (const Unknowns& row : a) {
        for (const double v : row) {
            largest = std::max(largest, std::fabs(v));
        }
    }
    for (std::size_t col = 0; col < 6; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < 6; ++r) {
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) {
                pivot = r;
            }
        }
        if (!(std::fabs(a[pivot][col]) > largest * 1e-10)) {
            return std::nullopt;
        }
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (std::size_t r = col + 1; r < 6; ++r) {
            const double f = a[r][col] / a[col][col];
            for (std::size_t c = col; c < 6; ++c) {
                a[r][c] -= f * a[col][c];
            }
            b[r] -= f * b[col];
        }
    }
    Unknowns x{};
    for (std::size_t k = 6; k-- > 0;) {
        double sum = b[k];
        for (std::size_t c = k + 1; c < 6; ++c) {
            sum -= a[k][c] * x[c];
        }
        x[k] = sum / a[k][k];
    }
    return x;
}

double length(const std::array<double, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

std::string fixed(double v, int decimals) {
    std::array<char, 64> buf{};
    const int n = std::snprintf(buf.data(), buf.size(), "%.*f", decimals, v);
    return {buf.data(), static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(buf.size()) - 1))};
}

}  // namespace

std::array<double, 3> Calibrated(const AccelCalibration& c, const std::array<double, 3>& raw) {
    return {(raw[0] - c.Offset[0]) / c.Scale[0], (raw[1] - c.Offset[1]) / c.Scale[1],
            (raw[2] - c.Offset[2]) / c.Scale[2]};
}

// The fit. A reading m is calibrated to c_a = (m_a − o_a) / s_a and should
// be g long: its residual is r = |c| − g. With |c| = √(Σ c_a²),
//   ∂|c|/∂o_a = (c_a / |c|) · ∂c_a/∂o_a = −c_a / (|c| s_a),
//   ∂|c|/∂s_a = (c_a / |c|) · ∂c_a/∂s_a = −c_a² / (|c| s_a),
// since ∂c_a/∂s_a = −(m_a − o_a) / s_a² = −c_a / s_a. Gauss-Newton: with J
// the readings' rows of these six derivatives, the step δ solves
// (JᵀJ) δ = −Jᵀr, repeated until it is negligible. It starts from each
// axis's extremes, its up and down readings: o = (up + down) / 2 and
// s = (up − down) / (2g), which is the answer when the board was held
// exactly level; the fit takes out the error of a board held a little off,
// since a reading's length is g whatever its direction.
std::expected<AccelCalibration, std::string> FitCalibration(std::span<const std::array<double, 3>> readings) {
    if (readings.size() < 6) {
        return std::unexpected("six readings at least are needed, each axis up and down");
    }
    AccelCalibration c;
    for (std::size_t a = 0; a < 3; ++a) {
        double up = -1e300;
        double down = 1e300;
        for (const auto& m : readings) {
            up = std::max(up, m[a]);
            down = std::min(down, m[a]);
        }
        if (!(up > G / 2 && down < -G / 2)) {
            return std::unexpected(std::string("the ") + AxisNames[a] +
                                   " axis was not read both up and down");
        }
        c.Offset[a] = (up + down) / 2;
        c.Scale[a] = (up - down) / (2 * G);
    }
    constexpr int maxSteps = 50;
    for (int step = 0; step < maxSteps; ++step) {
        Matrix jtj{};
        Unknowns jtr{};
        for (const auto& m : readings) {
            const std::array<double, 3> cal = Calibrated(c, m);
            const double n = length(cal);
            if (!(n > 0)) {
                continue;
            }
            Unknowns row{};
            for (std::size_t a = 0; a < 3; ++a) {
                row[a] = -cal[a] / (n * c.Scale[a]);
                row[3 + a] = -cal[a] * cal[a] / (n * c.Scale[a]);
            }
            const double r = n - G;
            for (std::size_t i = 0; i < 6; ++i) {
                jtr[i] -= row[i] * r;
                for (std::size_t k = 0; k < 6; ++k) {
                    jtj[i][k] += row[i] * row[k];
                }
            }
        }
        const auto delta = solve(jtj, jtr);
        if (!delta) {
            return std::unexpected("the readings do not tell the offsets and scales apart");
        }
        double largest = 0;
        for (std::size_t a = 0; a < 3; ++a) {
            c.Offset[a] += (*delta)[a];
            c.Scale[a] += (*delta)[3 + a];
            largest = std::max({largest, std::fabs((*delta)[a]), std::fabs((*delta)[3 + a])});
        }
        if (!(largest > 1e-12)) {
            break;
        }
    }
    double squares = 0;
    for (const auto& m : readings) {
        const double r = length(Calibrated(c, m)) - G;
        squares += r * r;
    }
    c.Residual = std::sqrt(squares / static_cast<double>(readings.size()));
    if (auto why = Implausible(c)) {
        return std::unexpected("the fit is no sensor's: " + *why);
    }
    return c;
}

std::optional<std::string> Implausible(const AccelCalibration& c) {
    for (std::size_t a = 0; a < 3; ++a) {
        const std::string axis(1, AxisNames[a]);
        if (!std::isfinite(c.Offset[a]) || !std::isfinite(c.Scale[a])) {
            return "the " + axis + " offset or scale is not a number";
        }
        if (std::fabs(c.Offset[a]) > CalibrationLimits::MaxOffset) {
            return "the " + axis + " offset " + fixed(c.Offset[a], 3) + " m/s² is beyond ±" +
                   fixed(CalibrationLimits::MaxOffset, 0) + " m/s²";
        }
        if (c.Scale[a] < CalibrationLimits::MinScale || c.Scale[a] > CalibrationLimits::MaxScale) {
            return "the " + axis + " scale " + fixed(c.Scale[a], 4) + " is outside " +
                   fixed(CalibrationLimits::MinScale, 1) + " to " + fixed(CalibrationLimits::MaxScale, 1);
        }
    }
    if (!(c.Residual >= 0) || !std::isfinite(c.Residual)) {
        return std::string("the residual is not a number of 0 or more");
    }
    return std::nullopt;
}

}  // namespace view
