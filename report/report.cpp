#include "report/report.hpp"

#include <charconv>
#include <cstring>

namespace report {

namespace {

// Maximum length of one fixed-point number this program prints.
constexpr std::size_t MaxNumber = 320;

char* put(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

std::string_view finish(const LineBuffer& buf, const char* end) {
    return {buf.data(), static_cast<std::size_t>(end - buf.data())};
}

}  // namespace

char* PutFixed(char* out, double value, int width, int precision) {
    // to_chars with a precision gives printf's digits, sign and nan/inf text.
    const auto [end, ec] = std::to_chars(out, out + MaxNumber, value, std::chars_format::fixed, precision);
    if (ec != std::errc{}) {
        return out;  // cannot happen for MaxNumber characters; print nothing rather than garbage
    }
    const auto len = static_cast<std::size_t>(end - out);
    const auto w = static_cast<std::size_t>(width);
    if (len >= w) {
        return end;
    }
    // Right-align: shift the digits and fill with blanks in front.
    std::memmove(out + (w - len), out, len);
    std::memset(out, ' ', w - len);
    return out + w;
}

std::string_view TempLine(LineBuffer& buf, double celsius) {
    char* p = put(buf.data(), "Temp : ");
    p = PutFixed(p, celsius, 6, 2);
    p = put(p, " \u00b0C\n");
    return finish(buf, p);
}

namespace {
std::string_view axesLine(LineBuffer& buf, std::string_view label, const mpu6050::Axes& v) {
    char* p = put(buf.data(), label);
    p = put(p, "X=");
    p = PutFixed(p, v.X, 8, 3);
    p = put(p, "  Y=");
    p = PutFixed(p, v.Y, 8, 3);
    p = put(p, "  Z=");
    p = PutFixed(p, v.Z, 8, 3);
    p = put(p, "\n");
    return finish(buf, p);
}
}  // namespace

std::string_view AccelLine(LineBuffer& buf, const mpu6050::Axes& mps2) {
    return axesLine(buf, "Accel: ", mps2);
}

std::string_view GyroLine(LineBuffer& buf, const mpu6050::Axes& radPerS) {
    return axesLine(buf, "Gyro : ", radPerS);
}

std::string_view AttitudeLine(LineBuffer& buf, double rollDeg, double pitchDeg, double yawDeg) {
    char* p = put(buf.data(), "Roll: ");
    p = PutFixed(p, rollDeg, 6, 2);
    p = put(p, "\u00b0, Pitch: ");
    p = PutFixed(p, pitchDeg, 6, 2);
    p = put(p, "\u00b0, Yaw: ");
    p = PutFixed(p, yawDeg, 6, 2);
    p = put(p, "\u00b0\n");
    return finish(buf, p);
}

}  // namespace report
