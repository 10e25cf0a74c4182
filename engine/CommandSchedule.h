#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Which command character each burn step of a run gets (the renderer's and the screensaver's): a
// list of commands with step counts, written "CMD:COUNT,CMD:COUNT,...", whose last command runs
// until the run ends. The commands are the window's four choices: none, more, water and clear.

namespace pyrelux {

// The most steps a render makes, and the largest count a schedule entry can have.
inline constexpr std::uint64_t MaxStepCount = 10'000'000;

struct ScheduleEntry {
    char command = '.';
    std::uint64_t count = 0;  // steps; ignored for the last entry
    friend bool operator==(const ScheduleEntry&, const ScheduleEntry&) = default;
};

class CommandSchedule {
public:
    // A schedule that sends "no command" in every step.
    CommandSchedule() = default;

    // Reads "CMD" or "CMD:COUNT,...,CMD[:COUNT]". Throws ArgumentError on anything else. Every
    // entry but the last needs a count; the last one's count may be left out and is ignored.
    static CommandSchedule parse(std::string_view text);

    // The command character of step `step`, counted from 0.
    char commandAt(std::uint64_t step) const;

    const std::vector<ScheduleEntry>& entries() const { return scheduleEntries; }

private:
    std::vector<ScheduleEntry> scheduleEntries{ScheduleEntry{}};
};

// The command character for a command name (none, more, water, clear), or 0 for an unknown one.
char commandForName(std::string_view name);

}  // namespace pyrelux
