/*
 * Turns a text into a list of command and count pairs, then answers which command a given step
 * falls in. Parsing splits at commas, then each item at its colon, and throws at the first bad
 * item, so no partly read schedule gets out. Lookup walks the entries from the front, and the last
 * one takes all the steps that remain.
 */
#include "CommandSchedule.h"

#include <string>

#include "FireEngine.h"
#include "NumberArgument.h"
#include "ArgumentError.h"

namespace pyrelux {

namespace {

// Empty pieces are kept, so the result has at least one part: "more,,none" gives three, and the
// empty middle one is then refused as an unknown command.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

char requireCommand(std::string_view name) {
    const char command = commandForName(name);
    if (command == 0) {
        throw ArgumentError("unknown command '" + std::string(name) +
                            "' (use none, more, water or clear)");
    }
    return command;
}

}  // namespace

char commandForName(std::string_view name) {
    if (name == "none") {
        return CommandNone;
    }
    if (name == "more") {
        return CommandFuel;
    }
    if (name == "water") {
        return CommandWater;
    }
    if (name == "clear") {
        return CommandClear;
    }
    return 0;
}

CommandSchedule CommandSchedule::parse(std::string_view text) {
    const std::vector<std::string_view> items = splitAt(text, ',');
    CommandSchedule schedule;
    // A new schedule already holds one default entry, which would otherwise stay in front of the
    // parsed ones.
    schedule.scheduleEntries.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const bool last = i + 1 == items.size();
        const std::vector<std::string_view> fields = splitAt(items[i], ':');
        if (fields.size() > 2) {
            throw ArgumentError("schedule entry '" + std::string(items[i]) +
                                "' has more than one ':'");
        }
        ScheduleEntry entry;
        entry.command = requireCommand(fields[0]);
        // A count on the last entry must still be valid, although commandAt does not use it.
        if (fields.size() == 2) {
            entry.count = parseUnsigned(fields[1], MaxStepCount,
                                        "the count of '" + std::string(fields[0]) + "'");
        } else if (!last) {
            throw ArgumentError(
                "schedule entry '" + std::string(items[i]) +
                "' needs a count (CMD:COUNT); only the last entry may leave it out");
        }
        schedule.scheduleEntries.push_back(entry);
    }
    return schedule;
}

char CommandSchedule::commandAt(std::uint64_t step) const {
    for (std::size_t i = 0; i + 1 < scheduleEntries.size(); ++i) {
        if (step < scheduleEntries[i].count) {
            return scheduleEntries[i].command;
        }
        // The step becomes relative to the next entry. With more:5,none:3,water, step 6 becomes 1
        // and gets none; step 8 becomes 3, then 0, and gets water.
        step -= scheduleEntries[i].count;
    }
    return scheduleEntries.back().command;
}

}  // namespace pyrelux
