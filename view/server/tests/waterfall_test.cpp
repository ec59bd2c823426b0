#include "view/server/analyses/waterfall.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

// A spectrum of three axes: the densities given on x, a tenth of them on y
// and on z (summed: 1.2 times x).
struct Spectrum {
    std::vector<float> X, Y, Z;
    explicit Spectrum(const std::vector<float>& x) : X(x), Y(x.size()), Z(x.size()) {
        for (std::size_t k = 0; k < x.size(); ++k) {
            Y[k] = Z[k] = x[k] / 10;
        }
    }
    void AddTo(view::Waterfall& w, double unix) const {
        const std::array<std::span<const float>, 3> axes{{X, Y, Z}};
        view::AddWaterfallRow(w, axes, 1.25, unix);
    }
};

std::string message(const view::Waterfall& w) {
    std::string out;
    view::AppendWaterfallMessage(out, w);
    return out;
}

// A spectrum's bins as columns: every bin while they fit in 257, else the
// largest of 2 or 4 a column; a column is the level of the axes' sum.
TEST(VibrationWaterfall, ColumnsAreTheLargestOfTheirBins) {
    struct Case {
        std::size_t Bins;
        std::size_t Step;
        std::size_t Columns;
    };
    for (const Case& c : {Case{33, 1, 33}, Case{257, 1, 257}, Case{513, 2, 257}, Case{1025, 4, 257}}) {
        std::vector<float> x(c.Bins, 1e-4F / 1.2F);  // summed: 1e-4, level -400
        x[c.Bins - 1] = 1e-2F / 1.2F;                // the last column: level -200
        x[c.Step] = 1e2F / 1.2F;                     // the second column's first bin: 200
        auto w = std::make_unique<view::Waterfall>();
        Spectrum(x).AddTo(*w, 1.7e9);
        EXPECT_EQ(w->Step, c.Step) << c.Bins;
        ASSERT_EQ(view::WaterfallColumns(*w), c.Columns) << c.Bins;
        EXPECT_EQ(w->Levels[0], -400) << c.Bins;
        EXPECT_EQ(w->Levels[1], 200) << c.Bins;
        EXPECT_EQ(w->Levels[2], -400) << c.Bins;
        EXPECT_EQ(w->Levels[c.Columns - 1], -200) << c.Bins;
    }
}

// The message: the bins' width and layout, the rows' times and levels; zero
// (a still axis) and beyond 1e12 at the ends of the scale.
TEST(VibrationWaterfall, MessageOfTheRows) {
    auto w = std::make_unique<view::Waterfall>();
    EXPECT_EQ(message(*w), "") << "nothing before a row";
    Spectrum({0, 1e-3F / 1.2F, 1e20F}).AddTo(*w, 1.7e9 + 0.5);
    Spectrum({1e-6F / 1.2F, 1 / 1.2F, 1e-6F / 1.2F}).AddTo(*w, 1.7e9 + 1.0004);
    EXPECT_EQ(message(*w),
              "event: waterfall\ndata: "
              "{\"df\":1.25,\"bins\":3,\"step\":1,\"times\":[1700000000.500,1700000001.000],"
              "\"rows\":[[-1200,-300,1200],[-600,0,-600]]}\n\n");
}

// Spectra of another bin count (the group rate moved far) start afresh.
TEST(VibrationWaterfall, AnotherBinCountStartsAfresh) {
    auto w = std::make_unique<view::Waterfall>();
    for (int r = 0; r < 5; ++r) {
        Spectrum(std::vector<float>(513, 1)).AddTo(*w, 1.7e9 + r);
    }
    EXPECT_EQ(w->Count, 5U);
    Spectrum(std::vector<float>(257, 1)).AddTo(*w, 1.7e9 + 5);
    EXPECT_EQ(w->Count, 1U);
    EXPECT_EQ(w->Step, 1U);
    EXPECT_NE(message(*w).find("\"times\":[1700000005.000]"), std::string::npos);
}

}  // namespace
