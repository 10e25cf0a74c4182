#include <gtest/gtest.h>

#include <string>

#include "CommandSchedule.h"

namespace pyrelux {
namespace {

struct ScheduleCase {
    const char* schedule;
    const char* commands;  // what the steps get, one character per step
};

class ScheduleTest : public testing::TestWithParam<ScheduleCase> {};

TEST_P(ScheduleTest, GivesEachStepItsCommand) {
    const CommandSchedule schedule = CommandSchedule::parse(GetParam().schedule);
    const std::string expected = GetParam().commands;
    std::string commands;
    for (std::size_t step = 0; step < expected.size(); ++step) {
        commands += schedule.commandAt(step);
    }
    EXPECT_EQ(commands, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Schedules, ScheduleTest,
    testing::Values(ScheduleCase{"none", "...."}, ScheduleCase{"more", "    "},
                    ScheduleCase{"water", "WWWW"}, ScheduleCase{"clear", "CCCC"},
                    ScheduleCase{"more:2,water:1,none", "  W..."},
                    // The last entry runs until the steps are done, whatever its count says.
                    ScheduleCase{"more:2,clear:1", "  CCCC"},
                    ScheduleCase{"water:1,more:0", "W   "},
                    // An entry of no steps is passed over.
                    ScheduleCase{"more:0,water:2,none", "WW.."},
                    // Entries that the steps never reach do not matter.
                    ScheduleCase{"more:3,none:1,clear", "  "}));

TEST(Schedule, DefaultSendsNoCommand) {
    const CommandSchedule schedule;
    EXPECT_EQ(schedule.commandAt(0), '.');
    EXPECT_EQ(schedule.commandAt(1'000'000), '.');
}

}  // namespace
}  // namespace pyrelux
