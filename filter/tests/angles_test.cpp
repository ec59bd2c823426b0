#include "filter/angles.hpp"

#include <gtest/gtest.h>

#include <numbers>

namespace {

TEST(Conversions, DegreesAreTimes180ThenOverPi) {
    EXPECT_EQ(filter::ToDegrees(std::numbers::pi / 2), 90.0);
    EXPECT_EQ(filter::ToDegrees(-std::numbers::pi), -180.0);
    // Differs from one multiplication by 180/π in the last bit for some inputs.
    const double x = 0.1;
    EXPECT_EQ(filter::ToDegrees(x), (x * 180) / std::numbers::pi);
    EXPECT_EQ(filter::DegToRad, std::numbers::pi / 180);
}

}  // namespace
