// The accelerometer's calibration against a known sensor: a board with
// offsets and scale errors, handled through the six positions (held still,
// turned from one to the next) and read as the monitor prints it (three
// decimals, the chip's noise) and as the view receives it (in batches, a
// read of the pipe every 30 ms); the fit's result against the truth, and
// the calibration's file written, read back and refused when malformed.
#include "view/server/analyses/accel_calibration.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "mpu6050/mpu6050.hpp"
#include "view/server/calibrate/six_positions.hpp"
#include "view/server/files/calibration_file.hpp"
#include "view/server/tests/temp_dir.hpp"

namespace {

using view::Axes;

constexpr double G = mpu6050::StandardGravity;
constexpr double Deg = std::numbers::pi / 180;
constexpr double ReadPeriod = 0.03;  // s between the view's reads of the pipe

// The accelerometer: what each axis reads of the acceleration a is
// Scale × a + Offset, plus its noise.
struct Sensor {
    Axes Offset{};
    Axes Scale{1, 1, 1};
    double Noise = 0.063;  // m/s² rms: 400 µg/√Hz over 260 Hz
};

// What the sensor reads still, with axis up pointing up (unit vector in the
// sensor's frame), rounded as the monitor prints it.
Axes reading(const Sensor& s, const Axes& up) {
    Axes r{};
    for (std::size_t a = 0; a < 3; ++a) {
        r[a] = std::round((s.Scale[a] * up[a] * G + s.Offset[a]) * 1000) / 1000;
    }
    return r;
}

// Gravity's reaction in the sensor's frame at roll and pitch (rad), as the
// corrected attitude's fromGravity reads it back.
Axes upAt(double roll, double pitch) {
    return {-std::sin(pitch), std::sin(roll) * std::cos(pitch), std::cos(roll) * std::cos(pitch)};
}
double rollOf(const Axes& a) { return std::atan2(a[1], a[2]); }
double pitchOf(const Axes& a) { return std::atan2(-a[0], std::hypot(a[1], a[2])); }

// Position p's axis up (p = 2 × axis + 1 for down), leaning by lean (rad)
// towards the next axis, as a board held by hand on a table does.
Axes positionUp(std::size_t p, double lean) {
    Axes up{};
    const std::size_t axis = p / 2;
    up[axis] = (p % 2 == 0 ? 1 : -1) * std::cos(lean);
    up[(axis + 1) % 3] = std::sin(lean);
    return up;
}

// A board handled through the positions, 1,000 groups a second.
struct Handling {
    explicit Handling(const Sensor& s) : Chip(s) {}

    void Hold(const Axes& up, double seconds) { move(up, up, seconds); }
    void Turn(const Axes& from, const Axes& to, double seconds) { move(from, to, seconds); }

    Sensor Chip;
    view::SixPositions Positions;
    std::vector<std::pair<double, view::PositionNews>> News;  // when, what
    std::uint64_t Count = 0;

private:
    void move(const Axes& from, const Axes& to, double seconds) {
        const auto groups = static_cast<std::uint64_t>(std::llround(seconds * 1000));
        const double rate = groups > 0 && from != to ? 1.5 : 0;  // rad/s about some axis while turning
        for (std::uint64_t i = 0; i < groups; ++i) {
            const double f = static_cast<double>(i) / static_cast<double>(groups);
            Axes up{};
            for (std::size_t a = 0; a < 3; ++a) {
                up[a] = from[a] + f * (to[a] - from[a]);
            }
            const double n = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
            Axes accel{};
            Axes omega{};
            for (std::size_t a = 0; a < 3; ++a) {
                accel[a] =
                    std::round((Chip.Scale[a] * up[a] / n * G + Chip.Offset[a] + accelNoise(random)) * 1000) /
                    1000;
                omega[a] = std::round(((a == 0 ? rate : 0) + 0.02 + rateNoise(random)) * 1000) / 1000;
            }
            const double t = static_cast<double>(Count++) / 1000;
            const double at = std::ceil(t / ReadPeriod) * ReadPeriod;
            const view::PositionNews news = view::TakeReading(Positions, omega, accel, 25, at);
            if (news.What != view::Happened::Nothing) {
                News.emplace_back(t, news);
            }
        }
    }

    std::mt19937 random{11};
    std::normal_distribution<double> accelNoise{0, Chip.Noise};
    std::normal_distribution<double> rateNoise{0, 0.0014};
};

TEST(AccelCalibration, SixPositionsFitTheOffsetsAndScalesSoThatAStillBoardReadsItsTiltRight) {
    struct Case {
        const char* Name;
        Sensor Chip;
        double Lean;  // degrees each position is held off its axis
        std::array<std::size_t, 6> Order;
    };
    const std::vector<Case> cases{
        {"offsets of 0.5 m/s², scales 2 % off",
         {{0.5, -0.5, 0.5}, {1.02, 0.98, 1.02}},
         0,
         {0, 1, 2, 3, 4, 5}},
        {"the other signs, held 3° off", {{-0.45, 0.55, -0.5}, {0.98, 1.02, 0.98}}, 3, {4, 2, 5, 3, 0, 1}},
        {"unequal errors, held 5° off", {{0.6, 0.1, -0.3}, {1.01, 0.985, 1.02}}, 5, {5, 0, 3, 4, 1, 2}},
        {"a sensor without errors", {}, 2, {1, 3, 5, 0, 2, 4}},
    };
    // Still boards to read once calibrated: (roll, pitch) in degrees.
    const std::vector<std::pair<double, double>> tilts{{0, 0}, {20, -15}, {-60, 30}, {170, 5}, {45, 80}};
    for (const Case& c : cases) {
        Handling board(c.Chip);
        Axes last = positionUp(c.Order[0], c.Lean * Deg);
        for (const std::size_t p : c.Order) {
            const Axes up = positionUp(p, c.Lean * Deg);
            board.Turn(last, up, 1);
            board.Hold(up, 4);
            last = up;
        }
        ASSERT_TRUE(view::Complete(board.Positions))
            << c.Name << ": missing " << view::Missing(board.Positions);
        const auto fitted = view::FitCalibration(view::TakenMeans(board.Positions));
        ASSERT_TRUE(fitted) << c.Name << ": " << fitted.error();
        EXPECT_LT(fitted->Residual, 0.02) << c.Name;
        for (const auto& [roll, pitch] : tilts) {
            const Axes truth = upAt(roll * Deg, pitch * Deg);
            const Axes cal = view::Calibrated(*fitted, reading(c.Chip, truth));
            for (std::size_t a = 0; a < 3; ++a) {
                EXPECT_NEAR(cal[a], truth[a] * G, 0.05) << c.Name << ", tilt " << roll << "," << pitch;
            }
            if (std::fabs(pitch) < 80) {  // roll has no meaning near ±90° of pitch
                EXPECT_NEAR(std::remainder(rollOf(cal) - roll * Deg, 2 * std::numbers::pi) / Deg, 0, 0.5)
                    << c.Name << ", tilt " << roll << "," << pitch;
            }
            EXPECT_NEAR(pitchOf(cal) / Deg, pitch, 0.5) << c.Name << ", tilt " << roll << "," << pitch;
        }
    }
}

TEST(AccelCalibration, APositionIsTakenOnceAfterThreeSecondsStillAndOnlyWithAnAxisUp) {
    Handling board({});
    const Axes flat{0, 0, 1};
    board.Hold(flat, 2.9);
    EXPECT_TRUE(board.News.empty()) << "taken before it was still for 3 s";
    board.Hold(flat, 5);
    ASSERT_EQ(board.News.size(), 1U) << "one piece of news a stay";
    EXPECT_EQ(board.News[0].second.What, view::Happened::Taken);
    EXPECT_EQ(view::PositionName(board.News[0].second.Position), "+z up");
    EXPECT_GE(board.News[0].first, view::PositionLimits::Hold);
    EXPECT_LT(board.News[0].first, view::PositionLimits::Hold + 0.5);
    EXPECT_EQ(view::Missing(board.Positions), "+x up, -x up, +y up, -y up, -z up");

    // Picked up and put down as it was: taken already, said once.
    const Axes tilted = upAt(40 * Deg, 0);
    board.Turn(flat, tilted, 1);
    board.Turn(tilted, flat, 1);
    board.Hold(flat, 5);
    ASSERT_EQ(board.News.size(), 2U);
    EXPECT_EQ(board.News[1].second.What, view::Happened::TakenBefore);

    // Tilted by 40°: no axis up.
    board.Turn(flat, tilted, 1);
    board.Hold(tilted, 5);
    ASSERT_EQ(board.News.size(), 3U);
    EXPECT_EQ(board.News[2].second.What, view::Happened::NoAxisUp);
    EXPECT_NEAR(board.News[2].second.Lean, 40, 1);
    EXPECT_EQ(board.Positions.Count, 1U);
}

TEST(AccelCalibration, TheFitTellsWhyThereIsNone) {
    const Sensor chip{{0.3, -0.2, 0.1}, {1.01, 0.99, 1.0}};
    std::vector<Axes> six;
    for (std::size_t p = 0; p < 6; ++p) {
        six.push_back(reading(chip, positionUp(p, 0)));
    }
    ASSERT_TRUE(view::FitCalibration(six));
    struct Case {
        const char* Name;
        std::vector<Axes> Readings;
        std::string Reason;
    };
    const std::vector<Case> cases{
        {"too few",
         {six.begin(), six.begin() + 5},
         "six readings at least are needed, each axis up and down"},
        {"z never down",
         {six[0], six[1], six[2], six[3], six[4], six[4]},
         "the z axis was not read both up and down"},
        {"a scale no sensor has",
         {six[0], six[1], six[2], six[3], reading(chip, {0, 0, 1.5}), reading(chip, {0, 0, -1.5})},
         "the fit is no sensor's: the z scale 1.5000 is outside 0.8 to 1.2"},
    };
    for (const Case& c : cases) {
        const auto fitted = view::FitCalibration(c.Readings);
        ASSERT_FALSE(fitted) << c.Name;
        EXPECT_EQ(fitted.error(), c.Reason) << c.Name;
    }
}

view::AccelCalibration sample() {
    view::AccelCalibration c;
    c.Offset = {0.40156453657495955, -0.29941748446688327, 0.4989355816975907};
    c.Scale = {1.0198150333714067, 0.9799410812502056, 1.0100425964789337};
    c.Residual = 0.003430737067893166;
    c.Temperature = 25.012085048232752;
    c.Date = "2026-05-01T09:30:00Z";
    return c;
}

void expectSame(const view::AccelCalibration& got, const view::AccelCalibration& want) {
    EXPECT_EQ(got.Offset, want.Offset);
    EXPECT_EQ(got.Scale, want.Scale);
    EXPECT_EQ(got.Residual, want.Residual);
    EXPECT_TRUE(got.Temperature == want.Temperature ||
                (std::isnan(got.Temperature) && std::isnan(want.Temperature)));
    EXPECT_EQ(got.Date, want.Date);
}

TEST(AccelCalibration, TheFileIsWrittenWholeAndReadBackAsItWas) {
    TempDir dir;
    const std::string path = dir.Path + "/accel-calibration.json";
    for (const double temperature : {25.012085048232752, std::nan("")}) {
        view::AccelCalibration c = sample();
        c.Temperature = temperature;
        ASSERT_TRUE(view::SaveCalibration(path, c));
        const auto read = view::LoadCalibration(path);
        ASSERT_TRUE(read) << read.error();
        expectSame(*read, c);
    }
    // Only the file, readable by all (the service's user reads what root made).
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path)) {
        names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"accel-calibration.json"});
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644U);

    EXPECT_EQ(view::SaveCalibration(dir.Path + "/missing/c.json", sample()).error(),
              "no such file or directory");
    EXPECT_EQ(view::LoadCalibration(dir.Path + "/missing.json").error(), "no such file or directory");
    std::ofstream(dir.Path + "/big.json") << std::string(5000, ' ');
    EXPECT_EQ(view::LoadCalibration(dir.Path + "/big.json").error(),
              "larger than a calibration (4096 bytes at most)");
    EXPECT_EQ(view::UtcDate(1777627800.9), "2026-05-01T09:30:00Z");
}

TEST(AccelCalibration, AMalformedFileIsRefusedWithTheReason) {
    const std::string good = view::CalibrationJson(sample());
    ASSERT_TRUE(view::ParseCalibration(good));
    // The good file with one text replaced.
    const auto with = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    struct Case {
        std::string Text;
        std::string Reason;
    };
    const std::vector<Case> cases{
        {"", "not JSON: '{' expected at byte 1"},
        {good.substr(0, good.size() / 2), "not JSON: ',' or ']' expected at byte 161"},
        {good + "{}", "not JSON: nothing expected after the object at byte 321"},
        {"[1, 2, 3]", "not JSON: '{' expected at byte 1"},
        {R"({"scale": [1, 1, 1], "scale": [1, 1, 1]})", R"("scale" is given twice)"},
        {with("\"offset_meters", "\"offsets_meters"), "no \"offset_meters_per_second_squared\""},
        {with("[1.0198150333714067, ", "["), "\"scale\" is not three numbers (x, y, z)"},
        {with("0.003430737067893166", "\"small\""), "\"residual_meters_per_second_squared\" is not a number"},
        {with("0.003430737067893166", "NaN"),
         "not JSON: a number, a string, an array of numbers or null expected at byte 219"},
        {with("25.012085048232752", "[25]"), "\"temperature_celsius\" is not a number or null"},
        {with("2026-05-01T09:30:00Z", "yesterday"), "\"date\" is not a UTC date YYYY-MM-DDTHH:MM:SSZ"},
        {with("2026-05-01T09:30:00Z", "2026-05-01 09:30:00"),
         "\"date\" is not a UTC date YYYY-MM-DDTHH:MM:SSZ"},
        {with(R"("2026-05-01T09:30:00Z")", R"("2026-05-01T09:30:00Z\n")"),
         "not JSON: a string without escapes expected at byte 317"},
        {with("1.0198150333714067", "1.7"), "the x scale 1.7000 is outside 0.8 to 1.2"},
        {with("-0.29941748446688327", "-3"), "the y offset -3.000 m/s² is beyond ±2 m/s²"},
        {with("0.003430737067893166", "-0.1"), "the residual is not a number of 0 or more"},
    };
    for (const Case& c : cases) {
        const auto parsed = view::ParseCalibration(c.Text);
        ASSERT_FALSE(parsed) << c.Text;
        EXPECT_EQ(parsed.error(), c.Reason) << c.Text;
    }
}

}  // namespace
