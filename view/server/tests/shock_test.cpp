// Shocks: what departs quickly from the acceleration's recent mean, one
// event a knock; and the events' windows and peaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "view/server/analyses/event_capture.hpp"
#include "view/server/analyses/shock.hpp"
#include "view/server/files/record_feed.hpp"

namespace {

constexpr double G = view::StandardGravity;

struct Sample {
    double T;
    std::array<double, 3> A;  // m/s²
};

// The times of the groups that began a shock.
std::vector<double> shocks(const std::vector<Sample>& samples, double threshold = 0.5) {
    view::ShockDetector d(threshold);
    std::vector<double> began;
    for (const Sample& s : samples) {
        if (d.Add(s.A, s.T).Began) {
            began.push_back(s.T);
        }
    }
    return began;
}

// Rest at 1 g on Z at 1 kHz for seconds, then what f gives at each time.
template <class F>
std::vector<Sample> at1kHz(double seconds, F f) {
    std::vector<Sample> out;
    for (int i = 0; i < static_cast<int>(seconds * 1000); ++i) {
        const double t = i / 1000.0;
        out.push_back({t, f(t)});
    }
    return out;
}

TEST(Shock, AKnockIsOneShockAndSlowMotionNone) {
    struct Case {
        std::string What;
        std::function<std::array<double, 3>(double)> Motion;
        std::vector<double> Want;
    };
    const std::vector<Case> cases{
        {"rest",
         [](double) {
             return std::array{0.0, 0.0, G};
         },
         {}},
        {"a knock of 2 g on X ringing for 50 ms",
         [](double t) {
             const double ring = t >= 2 && t < 2.05 ? 2 * G * std::cos(2 * M_PI * 200 * (t - 2)) : 0;
             return std::array{ring, 0.0, G};
         },
         {2.0}},
        {"two knocks 3 s apart",
         [](double t) {
             const bool hit = (t >= 1 && t < 1.002) || (t >= 4 && t < 4.002);
             return std::array{0.0, hit ? G : 0.0, G};
         },
         {1.0, 4.0}},
        {"a knock below the threshold (0.4 g)",
         [](double t) {
             return std::array{t >= 1 && t < 1.01 ? 0.4 * G : 0.0, 0.0, G};
         },
         {}},
        {"a slow tilt through 90 degrees in 5 s",
         [](double t) {
             const double a = std::min(t / 5, 1.0) * M_PI / 2;
             return std::array{G * std::sin(a), 0.0, G * std::cos(a)};
         },
         {}},
        {"a knock downwards (the magnitude falls)",
         [](double t) {
             return std::array{0.0, 0.0, t >= 3 && t < 3.005 ? 0.2 * G : G};
         },
         {3.0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shocks(at1kHz(8, c.Motion)), c.Want) << c.What;
    }
}

TEST(Shock, KnocksCloserThanTheHoldOffAreOneShockAndTheThresholdIsTheOptions) {
    const auto twice = at1kHz(6, [](double t) {
        const bool hit = (t >= 1 && t < 1.002) || (t >= 2 && t < 2.002);  // 1 s apart
        return std::array{0.0, hit ? 0.8 * G : 0.0, G};
    });
    EXPECT_EQ(shocks(twice), std::vector<double>{1.0});
    EXPECT_TRUE(shocks(twice, 1.0).empty());
    // Non-finite readings are passed over.
    const auto nan = at1kHz(2, [](double t) { return std::array{t >= 1 && t < 1.001 ? NAN : 0.0, 0.0, G}; });
    EXPECT_TRUE(shocks(nan).empty());
}

view::Group group(std::uint64_t tick, double ax, std::vector<std::string>& texts) {
    view::Group g{.Tick = tick};
    g.Values = {25, ax, 0, G, 0, 0, 0, 0, 0, 0};
    texts.push_back(std::to_string(ax));
    for (std::size_t c = 0; c < view::Channels; ++c) {
        g.Texts[c] = c == 1 ? std::string_view(texts.back()) : std::string_view("0.0");
    }
    return g;
}

TEST(EventCapture, AShockIsCapturedFiveSecondsEachSideWithItsPeak) {
    view::EventCapture capture(0.5);
    view::RecentRows rows;
    std::vector<std::string> texts;
    texts.reserve(20000);
    std::vector<view::PendingEvent> ready;
    const auto take = [&](double now, bool ended) {
        capture.TakeDue(now, ended, [&](const view::PendingEvent& e) { ready.push_back(e); });
    };
    // 100 groups a second for 20 s, a knock of 1.5 g at 8 s.
    for (std::uint64_t tick = 1; tick <= 2000; ++tick) {
        const double t = static_cast<double>(tick) / 100;
        const view::Group g = group(tick, tick == 800 ? 1.5 * G : 0.0, texts);
        rows.Add(g, t);
        capture.Add(g, t, 1000 + t, 0);
        take(t, false);
        if (tick == 1299) {
            EXPECT_TRUE(ready.empty()) << "due 5 s after the knock, not before";
        }
    }
    ASSERT_EQ(ready.size(), 1U);
    EXPECT_EQ(ready[0].Kind, view::EventKind::Shock);
    EXPECT_DOUBLE_EQ(ready[0].Moment, 8.0);
    EXPECT_EQ(capture.Counts()[0], 1U);

    double peak = 0;
    const std::string text = view::FormatEvent(ready[0], rows, capture, 1000, peak);
    EXPECT_NEAR(peak, 1.5, 0.01);
    // The header, then the rows from 3 s to 13 s (Unix 1003 to 1013).
    EXPECT_TRUE(text.starts_with(std::string(view::EventHeader) + "1003.000,300,0.0,0.000000,"));
    EXPECT_TRUE(text.ends_with("1013.000,1300,0.0,0.000000,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0\n"));
    EXPECT_EQ(std::ranges::count(text, '\n'), 1 + 1001);

    // The input ends 1 s after a trigger: captured at once with what there is.
    capture.Trigger(view::EventKind::Ended, 20.0, 1020.0);
    take(20.0, true);
    ASSERT_EQ(ready.size(), 2U);
    const std::string ended = view::FormatEvent(ready[1], rows, capture, 1000, peak);
    EXPECT_EQ(std::ranges::count(ended, '\n'), 1 + 501);  // 15 s to 20 s
    EXPECT_LT(peak, 0.001);                               // the knock is long out of the mean
}

}  // namespace
