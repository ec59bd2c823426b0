/*
 * Checks that the bad states judged from the readings are told as Ok for two seconds from the
 * first group on, while Stalled and Ended pass through. Graced takes the judgement, the time and a
 * StartGrace, where it keeps the moment of the first group between calls; one StartGrace therefore
 * serves one run, called with times going forward. An Unchanged of NaN stands for no group yet and
 * does not begin the grace.
 */
#include "view/server/input/start_grace.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using view::SensorState;

view::Judgement judged(SensorState state, double unchanged = 0.1) {
    view::Judgement j;
    j.State = state;
    j.Reason = "as judged";
    j.Unchanged = unchanged;
    return j;
}

TEST(StartGrace, TheReadingsBadStatesAreOkOnlyWithinTheGraceAfterTheFirstGroup) {
    struct Case {
        SensorState State;
        SensorState Within;  // told within the grace
    };
    const std::vector<Case> cases{
        {SensorState::Ok, SensorState::Ok},           {SensorState::Degraded, SensorState::Ok},
        {SensorState::Failing, SensorState::Ok},      {SensorState::Frozen, SensorState::Ok},
        {SensorState::Stalled, SensorState::Stalled}, {SensorState::Ended, SensorState::Ended},
    };
    for (const Case& c : cases) {
        // New for each case: a FirstGroup left from the case before would have the grace over
        // already.
        view::StartGrace g;
        // Before the first group: as judged, and the grace has not begun.
        const double none = std::numeric_limits<double>::quiet_NaN();
        EXPECT_EQ(view::Graced(g, judged(c.State, none), 5).State, c.State);
        EXPECT_FALSE(g.FirstGroup.has_value());
        // The first group seen at 10 s: the grace runs until 12 s.
        EXPECT_EQ(view::Graced(g, judged(c.State), 10).State, c.Within) << view::StateName(c.State);
        EXPECT_EQ(view::Graced(g, judged(c.State), 11.9).State, c.Within) << view::StateName(c.State);
        // The end is exclusive: 10 + 2 = 12 is already told as judged.
        EXPECT_EQ(view::Graced(g, judged(c.State), 12).State, c.State) << view::StateName(c.State);
        EXPECT_EQ(view::Graced(g, judged(c.State), 100).State, c.State) << view::StateName(c.State);
    }
}

TEST(StartGrace, KeepsTheJudgementsFiguresAndItsReasonWhenToldAsJudged) {
    view::StartGrace g;
    view::Judgement j = judged(SensorState::Frozen, 0.7);
    j.Total = {1, 2, 3};
    // The flag is apart from the State: it stays true while the state is told as Ok.
    j.Frozen = true;
    const view::Judgement held = view::Graced(g, j, 1);
    EXPECT_EQ(held.State, SensorState::Ok);
    EXPECT_NE(held.Reason, "as judged");
    EXPECT_EQ(held.Total, j.Total);
    EXPECT_TRUE(held.Frozen);
    EXPECT_EQ(view::Graced(g, j, 3.5).Reason, "as judged");
}

}  // namespace
