/*
 * Takes a calibration of the accelerometer from readings on standard input and writes it to a
 * file. The file's place is tried first; then bytes pass through the line splitter, the group
 * assembler and the health check to the positions, until all six are taken. Only then is the fit
 * made and saved, so input that ends early writes nothing. Messages go to standard error, and the
 * returned number is 0 when the file is written, 1 when no calibration could be made or saved, and
 * 2 when the file's place is unusable.
 */
#include "view/server/calibrate/calibrate.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string_view>

#include "mpu6050/mpu6050.hpp"
#include "posix/error.hpp"
#include "view/server/analyses/accel_calibration.hpp"
#include "view/server/calibrate/six_positions.hpp"
#include "view/server/files/calibration_file.hpp"
#include "view/server/files/writable_dir.hpp"
#include "view/server/input/groups.hpp"
#include "view/server/input/health.hpp"
#include "view/server/loop/loop.hpp"
#include "view/server/options.hpp"

namespace view {

namespace {

// A mask has one bit for each kind of reading, at the position of its enum value.
constexpr FailureMask AccelFailed = 1U << static_cast<unsigned>(SensorReading::Acceleration);
constexpr FailureMask RateFailed = 1U << static_cast<unsigned>(SensorReading::Rate);
constexpr FailureMask TempFailed = 1U << static_cast<unsigned>(SensorReading::Temperature);

void say(const std::string& line) {
    // Put together first so that the whole line goes out in a single write, without stdio's
    // buffer.
    const std::string text = "view: " + line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

std::string fixed(double v, int decimals) {
    std::array<char, 64> buf{};
    const int n = std::snprintf(buf.data(), buf.size(), "%.*f", decimals, v);
    // snprintf returns the length it wanted, which can exceed the buffer; a failed or cut number
    // gives an empty string.
    return {buf.data(), static_cast<std::size_t>(n > 0 && n < 64 ? n : 0)};
}

// "offsets x 40.8 mg, y -30.6 mg, z 51.0 mg; scales x 1.0200, ...; residual 0.004 m/s²"
std::string summary(const AccelCalibration& c) {
    std::string out = "calibration: offsets";
    constexpr std::array<std::string_view, 3> names{"x", "y", "z"};
    for (std::size_t a = 0; a < 3; ++a) {
        // From m/s² to thousandths of standard gravity: an offset of 0.4 m/s² is 0.4 / 9.80665 *
        // 1000 = 40.8 mg.
        out += (a > 0 ? ", " : " ") + std::string(names[a]) + " " +
               fixed(c.Offset[a] / mpu6050::StandardGravity * 1000, 1) + " mg";
    }
    out += "; scales";
    for (std::size_t a = 0; a < 3; ++a) {
        out += (a > 0 ? ", " : " ") + std::string(names[a]) + " " + fixed(c.Scale[a], 4);
    }
    return out + "; residual " + fixed(c.Residual, 3) + " m/s²";
}

// FILE can be made where it is to go: told now, not after the six positions.
std::optional<std::string> unwritable(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return posix::Describe(EISDIR);
    }
    const std::size_t slash = file.rfind('/');
    // "cal.json" gives ".", "/cal.json" gives "/" and "etc/cal.json" gives "etc". The root needs
    // its own case, as the text before its slash is empty.
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    if (auto ready = PrepareWritableDir(dir); !ready) {
        return ready.error();
    }
    return std::nullopt;
}

// Wall-clock time for the date in the file; the readings are timed by the monotonic clock instead,
// which a clock change does not move.
double realtimeNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The six positions taken: the fit, written to file.
int finish(const SixPositions& s, const std::string& file) {
    auto fitted = FitCalibration(TakenMeans(s));
    if (!fitted) {
        say("calibration: " + fitted.error() + "; nothing written");
        return 1;
    }
    fitted->Temperature = MeanTemperature(s);
    fitted->Date = UtcDate(realtimeNow());
    // Told before saving, so the figures can still be read from the terminal if the file cannot be
    // written.
    say(summary(*fitted));
    if (auto saved = SaveCalibration(file, *fitted); !saved) {
        say("calibration: " + file + ": " + saved.error());
        return 1;
    }
    say("calibration: written to " + file);
    return 0;
}

}  // namespace

int CalibrateAccel(const std::string& file) {
    if (auto why = unwritable(file)) {
        say("--calibrate-accel " + file + ": " + *why);
        return 2;
    }
    if (::isatty(STDIN_FILENO) == 1) {
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, TerminalInput.data(), TerminalInput.size());
    }
    say("calibration: hold the board still with each axis in turn pointing up, then down (+x, -x, +y, -y, "
        "+z, -z up, in any order); each position is taken after " +
        std::to_string(static_cast<int>(PositionLimits::Hold)) + " s still");

    // These live outside the loop because a read can end in the middle of a line or of a group.
    LineSplitter splitter;
    GroupAssembler assembler;
    Health health(MonotonicNow());
    SixPositions positions;
    // NaN until a temperature has been read; after that the last good one goes with each reading.
    double temperature = std::nan("");
    const auto chunk = std::make_unique_for_overwrite<std::array<char, 65536>>();
    while (!Complete(positions)) {
        const ssize_t n = ::read(STDIN_FILENO, chunk->data(), chunk->size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The end of the input and a read error end the same way, with what is missing told and no
        // file made.
        if (n <= 0) {
            say("calibration: the input ended before " + Missing(positions) + " " +
                (PositionCount - positions.Count == 1 ? "was" : "were") + " taken; nothing written");
            return 1;
        }
        // All the groups of one read share this arrival time.
        const double now = MonotonicNow();
        splitter.Feed(std::string_view(chunk->data(), static_cast<std::size_t>(n)), [&](std::string_view line,
                                                                                        bool overlong) {
            const Group* g = assembler.Feed(line, overlong);
            // Completeness is tested here as well, because one read can hold more groups after the
            // one that completes the sixth position, and the loop's own test comes only between
            // reads.
            if (g == nullptr || Complete(positions)) {
                return;
            }
            const FailureMask failed = health.Feed(*g, now);
            if ((failed & TempFailed) == 0) {
                temperature = g->Values[0];
            }
            // A failed acceleration or rate drops the group, since its printed zeros would pass
            // for measurements; a failed temperature alone does not.
            if ((failed & (AccelFailed | RateFailed)) != 0) {
                return;
            }
            const Axes accel{g->Values[FirstAccel], g->Values[FirstAccel + 1], g->Values[FirstAccel + 2]};
            const std::size_t r = FirstChannel[2];
            const Axes rate{g->Values[r], g->Values[r + 1], g->Values[r + 2]};
            const PositionNews news = TakeReading(positions, rate, accel, temperature, now);
            if (news.What != Happened::Nothing) {
                say(Told(news, positions));
            }
        });
    }
    return finish(positions, file);
}

}  // namespace view
