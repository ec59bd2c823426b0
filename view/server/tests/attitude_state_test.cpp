/*
 * Takes a learned gyroscope bias through a save, a load and a parse, and compares what comes back
 * with what went in. A load has three outcomes that the tests keep apart: no file, a file read,
 * and an error. Text that is cut short or holds an unusable value has to be refused, and a failed
 * load or save has to say why in its error text.
 */
#include "view/server/files/attitude_state.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "view/server/tests/temp_dir.hpp"

namespace {

// Every number differs from the others, so a field lost or swapped on the way shows. Fractions
// such as 0.157 have no exact binary form, so writing them with too few digits would show as well.
view::GyroBias learned() {
    return {.Weight = 812.5,
            .Temp = 24375.25,
            .TempSquared = 731262.5,
            .Rate = {0.00524, -0.0349, 0.0175},
            .RateTemp = {0.157, -1.047, 0.524},
            .Blocks = 840};
}

// EXPECT_EQ on doubles allows no tolerance, and it lets the test go on, so one run reports each
// field that differs.
void expectSame(const view::GyroBias& a, const view::GyroBias& b) {
    EXPECT_EQ(a.Blocks, b.Blocks);
    EXPECT_EQ(a.Weight, b.Weight);
    EXPECT_EQ(a.Temp, b.Temp);
    EXPECT_EQ(a.TempSquared, b.TempSquared);
    EXPECT_EQ(a.Rate, b.Rate);
    EXPECT_EQ(a.RateTemp, b.RateTemp);
}

TEST(AttitudeState, SavedAndLoadedTheModelIsTheSameToTheLastBit) {
    TempDir dir;
    EXPECT_FALSE(view::LoadAttitudeState(dir.Path).value().has_value()) << "no file yet: nothing, no error";
    ASSERT_TRUE(view::SaveAttitudeState(dir.Path, learned(), 1.8e9).has_value());
    view::GyroBias again = learned();
    // Only the block count differs from the first save, 841 against 840, so a load of the older
    // state fails on that field.
    again.Blocks = 841;
    ASSERT_TRUE(view::SaveAttitudeState(dir.Path, again, 1.8e9 + 60).has_value()) << "the file replaced";
    const auto loaded = view::LoadAttitudeState(dir.Path);
    ASSERT_TRUE(loaded.has_value());
    const std::optional<view::GyroBias>& kept = loaded.value();
    if (!kept) {
        FAIL() << "the file saved was not found";
    } else {
        expectSame(*kept, again);
    }
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.Path), std::filesystem::directory_iterator{}),
        1)
        << "no temporary file left";
}

TEST(AttitudeState, AFileThatCannotBeTrustedIsAnErrorNamingIt) {
    const std::string good = view::AttitudeStateJson(learned(), 1.8e9);
    // In order: no text, half a document, a rate of two numbers, a negative weight, a word for a
    // number, and nan, which JSON does not have.
    const std::array<std::string, 6> cases{
        "",
        good.substr(0, good.size() / 2),  // torn by a power cut
        R"({"saved":1,"blocks":3,"weight":1,"temperature":25,"temperature_squared":625,"rate":[0,0],"rate_temperature":[0,0,0]})",
        R"({"saved":1,"blocks":3,"weight":-1,"temperature":25,"temperature_squared":625,"rate":[0,0,0],"rate_temperature":[0,0,0]})",
        R"({"saved":1,"blocks":3,"weight":1,"temperature":"warm","temperature_squared":625,"rate":[0,0,0],"rate_temperature":[0,0,0]})",
        R"({"saved":1,"blocks":3,"weight":1,"temperature":25,"temperature_squared":625,"rate":[0,nan,0],"rate_temperature":[0,0,0]})",
    };
    for (const std::string& text : cases) {
        EXPECT_FALSE(view::ParseAttitudeState(text).has_value()) << text;
    }
    TempDir dir;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the load reads it.
    std::ofstream(dir.Path + "/attitude.json") << cases[1];
    const auto loaded = view::LoadAttitudeState(dir.Path);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_NE(loaded.error().find(dir.Path + "/attitude.json"), std::string::npos) << loaded.error();
}

TEST(AttitudeState, ADirectoryThatCannotBeWrittenIsAnError) {
    TempDir dir;
    const auto saved = view::SaveAttitudeState(dir.Path + "/missing", learned(), 1.8e9);
    ASSERT_FALSE(saved.has_value());
    EXPECT_NE(saved.error().find("no such file or directory"), std::string::npos) << saved.error();
}

}  // namespace
