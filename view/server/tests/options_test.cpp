/*
 * Runs view::ParseOptions on short argument lists and checks which alternative the returned
 * view::Command holds: Options for a normal run, Exit for help or version, or a string for a usage
 * error. The accepted lists pin down defaults, conversions and both ways of attaching a value,
 * "--name value" and "--name=value". The refused lists cover bad values, missing ones and options
 * that make no sense together. The tests share only the parse helper and keep no state between
 * calls.
 */
#include "view/server/options.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Puts a program name in front, where argv[0] would be, so that the tests list only the real
// arguments. The vector is taken by value because it is changed here.
view::Command parse(std::vector<const char*> args) {
    args.insert(args.begin(), "mpu6050-view");
    return view::ParseOptions(args);
}

TEST(Options, ListenAndTee) {
    struct Case {
        std::vector<const char*> Args;
        std::string Host, Port;
        bool Tee;
    };
    // The port stays text, and "0" is accepted. An IPv6 address is written in brackets to set its
    // colons apart from the port's, and Host holds it without them: "[::1]:9000" gives "::1" and
    // "9000".
    const std::vector<Case> cases{
        {{}, "127.0.0.1", "8080", false},
        {{"--listen", "0.0.0.0:8080"}, "0.0.0.0", "8080", false},
        {{"--listen=localhost:0", "--tee"}, "localhost", "0", true},
        {{"--tee", "--listen", "[::1]:9000"}, "::1", "9000", true},
    };
    for (const Case& c : cases) {
        const auto cmd = parse(c.Args);
        // Must come before std::get, which throws when the variant holds another alternative.
        // Stopping here reports the wrong kind of result as a plain failure.
        ASSERT_TRUE(std::holds_alternative<view::Options>(cmd));
        const auto& o = std::get<view::Options>(cmd);
        EXPECT_EQ(o.Host, c.Host);
        EXPECT_EQ(o.Port, c.Port);
        EXPECT_EQ(o.Tee, c.Tee);
    }
    EXPECT_FALSE(std::get<view::Options>(parse({"--tee"})).ExitAtEnd);
    EXPECT_FALSE(std::get<view::Options>(parse({"--listen", "192.0.2.1:8080"})).WaitForAddress);
    EXPECT_TRUE(
        std::get<view::Options>(parse({"--wait-for-address", "--listen", "192.0.2.1:8080"})).WaitForAddress);
    EXPECT_TRUE(std::get<view::Options>(parse({"--exit-at-end", "--listen", "[::1]:0"})).ExitAtEnd);
    // Help is returned even though a valid option comes before it, so the result is Exit and not
    // Options.
    EXPECT_EQ(std::get<view::Exit>(parse({"--tee", "--help"})), view::Exit::Help);
    EXPECT_EQ(std::get<view::Exit>(parse({"--version"})), view::Exit::Version);
}

TEST(Options, AllowHostRepeats) {
    const auto cmd = parse({"--allow-host", "view.example.org", "--tee", "--allow-host=Board-2"});
    ASSERT_TRUE(std::holds_alternative<view::Options>(cmd));
    // Repeated options add up in the order given, across both spellings, and the letter case of
    // "Board-2" is kept. The --tee between them does not end the list.
    EXPECT_EQ(std::get<view::Options>(cmd).AllowHosts,
              (std::vector<std::string>{"view.example.org", "Board-2"}));
    EXPECT_TRUE(std::get<view::Options>(parse({})).AllowHosts.empty());
}

TEST(Options, RecordingAndEvents) {
    const auto off = std::get<view::Options>(parse({"--tee"}));
    EXPECT_EQ(off.RecordDir, "");
    EXPECT_EQ(off.EventsDir, "");
    // The cap and the shock threshold have their defaults even when nothing is recorded, so an
    // empty directory, not a zero here, shows that the feature is off.
    EXPECT_EQ(off.RecordCapMiB, 2048U);
    EXPECT_EQ(off.ShockG, 0.5);
    const auto on = std::get<view::Options>(
        parse({"--record", "/var/rec", "--record-cap=100", "--events=/var/ev", "--shock", "1.25"}));
    EXPECT_EQ(on.RecordDir, "/var/rec");
    EXPECT_EQ(on.RecordCapMiB, 100U);
    EXPECT_EQ(on.EventsDir, "/var/ev");
    // Comparing with == is sound because 1.25, like the default 0.5, is exact in binary.
    EXPECT_EQ(on.ShockG, 1.25);
    // In any order.
    EXPECT_EQ(std::get<view::Options>(parse({"--shock", "2", "--events", "/e"})).ShockG, 2);
}

TEST(Options, CalibrationAndCalibrating) {
    const auto off = std::get<view::Options>(parse({"--tee"}));
    EXPECT_EQ(off.Calibration, "");
    EXPECT_EQ(off.CalibrateAccel, "");
    EXPECT_EQ(std::get<view::Options>(parse({"--tee", "--calibration", "/var/c.json"})).Calibration,
              "/var/c.json");
    EXPECT_EQ(std::get<view::Options>(parse({"--calibration=c.json"})).Calibration, "c.json");
    // Calibrating is a complete command by itself: the file is the only argument needed, and it
    // lands in CalibrateAccel, apart from Calibration.
    EXPECT_EQ(std::get<view::Options>(parse({"--calibrate-accel", "new.json"})).CalibrateAccel, "new.json");
    EXPECT_EQ(std::get<view::Options>(parse({"--calibrate-accel=new.json"})).CalibrateAccel, "new.json");
}

TEST(Options, TrendsBaselineAndZones) {
    const auto off = std::get<view::Options>(parse({}));
    EXPECT_TRUE(off.TrendsFile.empty());
    EXPECT_EQ(off.TrendInterval, 60);
    EXPECT_EQ(off.TrendsDays, 400);
    EXPECT_EQ(off.BaselineHours, 24);
    // NaN marks the idle limit as not set. It equals nothing, itself included, so only isnan can
    // test for it.
    EXPECT_TRUE(std::isnan(off.IdleBelow));
    EXPECT_EQ(off.Class, view::MachineClass::None);
    const auto on = std::get<view::Options>(
        parse({"--trends", "/var/t.db", "--trend-interval=10", "--trends-days", "30", "--baseline-hours",
               "2.5", "--idle-below", "0.3", "--machine-class", "III", "--shock", "1"}));
    EXPECT_EQ(on.TrendsFile, "/var/t.db");
    EXPECT_EQ(on.TrendInterval, 10);
    EXPECT_EQ(on.TrendsDays, 30);
    EXPECT_EQ(on.BaselineHours, 2.5);
    // The argument is a thousand times the stored value: 0.3 becomes 0.0003. Scaling a decimal
    // fraction can round in the last bits, hence the comparison with a small tolerance.
    EXPECT_DOUBLE_EQ(on.IdleBelow, 0.0003);  // m/s
    EXPECT_EQ(on.Class, view::MachineClass::III);
    EXPECT_EQ(on.ShockG, 1);
    // Trends are on in this list, yet relearning stays off until its own option asks for it.
    EXPECT_FALSE(on.RelearnBaseline);
    EXPECT_TRUE(std::get<view::Options>(parse({"--relearn-baseline", "--trends", "/t.db"})).RelearnBaseline);
    // The zones need no store.
    EXPECT_EQ(std::get<view::Options>(parse({"--machine-class", "I"})).Class, view::MachineClass::I);
}

TEST(Options, BadOnesAreUsageErrors) {
    // Several rows sit at the edge of a rule. Port 65536 is one above the largest, and the long
    // run of digits fits no integer type, so overflow must be caught and not wrapped. "::1:80"
    // lacks the brackets that would separate address from port. An interval of 9 is refused while
    // 10 is accepted in the trends test, and 60.5 is refused because the interval takes whole
    // numbers, unlike the baseline hours, where 2.5 is fine.
    const std::vector<std::vector<const char*>> cases{
        {"--listen"},
        {"--listen", "8080"},
        {"--listen", ":8080"},
        {"--listen", "host:"},
        {"--listen", "h:80x"},
        {"--listen", "h:65536"},
        {"--listen", "h:99999999999999999999999"},
        {"--listen", "::1:80"},
        {"--listen", "h:-1"},
        {"--allow-host"},
        {"--allow-host="},
        {"--allow-host", "board:8080"},
        {"--allow-host", "[::1]"},
        {"--allow-host", "a b"},
        {"--port", "80"},
        {"extra"},
        {"-t"},
        {"--record"},
        {"--record="},
        {"--events"},
        {"--record", "/r", "--record-cap", "0"},
        {"--record", "/r", "--record-cap", "1.5"},
        {"--record", "/r", "--record-cap", "-3"},
        {"--events", "/e", "--shock", "0"},
        {"--events", "/e", "--shock", "-1"},
        {"--events", "/e", "--shock", "nan"},
        {"--events", "/e", "--shock", "40"},
        {"--events", "/e", "--shock", "0.5g"},
        // Good values that would do nothing without what they tune.
        {"--record-cap", "100"},
        {"--events", "/e", "--record-cap", "100"},
        {"--shock", "1"},
        {"--record", "/r", "--shock", "1"},
        {"--calibration"},
        {"--calibration="},
        {"--calibrate-accel"},
        {"--calibrate-accel", ""},
        // Calibrating serves nothing: the view's other options go without it.
        {"--calibrate-accel", "c.json", "--tee"},
        {"--listen", "0.0.0.0:8080", "--calibrate-accel=c.json"},
        {"--calibrate-accel", "c.json", "--calibration", "old.json"},
        {"--trends"},
        {"--trends", "/t.db", "--trend-interval", "9"},
        {"--trends", "/t.db", "--trend-interval", "3601"},
        {"--trends", "/t.db", "--trend-interval", "60.5"},
        {"--trends", "/t.db", "--trends-days", "0"},
        {"--trends", "/t.db", "--baseline-hours", "0"},
        {"--trends", "/t.db", "--idle-below", "-1"},
        {"--machine-class", "V"},
        {"--machine-class", "ii"},
        {"--trend-interval", "60"},
        {"--relearn-baseline"},
        {"--idle-below", "0.5"},
    };
    for (const auto& args : cases) {
        const auto cmd = parse(args);
        // A string is the usage error; Options or Exit here means a bad list got through. The
        // label is just the last argument, which several rows share ("-1", for one), so it may
        // take a look at the table to find the row. Every row needs at least one argument for
        // back() to be valid.
        EXPECT_TRUE(std::holds_alternative<std::string>(cmd)) << args.back();
    }
}

}  // namespace
