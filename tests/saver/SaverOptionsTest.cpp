/*
 * Checks how the saver's command line becomes SaverOptions, and the message of the ArgumentError
 * thrown when it is refused. The accepting tests read the fields of the parsed options, and the
 * schedule through commandAt; the refusing test compares whole messages, so a change of wording in
 * the parser has to be made here as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ArgumentError.h"
#include "SaverOptions.h"

namespace pyrelux {
namespace {

// Taking a vector lets the tests pass braced lists, an empty one included. The views refer to
// string literals, which outlive the call.
SaverOptions parse(std::vector<std::string_view> arguments) {
    return parseSaverArguments(arguments);
}

TEST(SaverOptions, DefaultsBurnMoreInAWindowOfItsOwn) {
    const SaverOptions options = parse({});
    EXPECT_EQ(options.target, SaverTarget::OwnWindow);
    EXPECT_EQ(options.area, SaverArea::Field);
    EXPECT_EQ(options.delay, 100'000u);
    EXPECT_FALSE(options.seed);
    EXPECT_FALSE(options.steps);
    EXPECT_FALSE(options.picture);
    // Without a command the schedule gives ' ' at the first step and still does a million steps
    // later, so the default does not run out.
    EXPECT_EQ(options.schedule.commandAt(0), ' ');
    EXPECT_EQ(options.schedule.commandAt(1'000'000), ' ');
}

TEST(SaverOptions, TakesOneDashOrTwoAndValuesAfterEqualsOrApart) {
    // The three lists spell the same options in different ways and must give equal results; the
    // last one mixes the styles within a single command line.
    for (const auto& arguments : std::vector<std::vector<std::string_view>>{
             {"-root", "-whole", "-delay", "2000", "-seed", "9", "-command", "water", "-picture",
              "p.bmp", "-steps", "12"},
             {"--root", "--whole", "--delay=2000", "--seed=9", "--command=water", "--picture=p.bmp",
              "--steps=12"},
             {"-root", "--whole", "-delay=2000", "--seed", "9", "-command", "water", "--picture",
              "p.bmp", "-steps=12"}}) {
        const SaverOptions options = parse(arguments);
        EXPECT_EQ(options.target, SaverTarget::Root);
        EXPECT_EQ(options.area, SaverArea::Surface);
        EXPECT_EQ(options.delay, 2000u);
        // Comparing an optional with a value fails when it is empty, so this also checks that the
        // seed was set.
        EXPECT_EQ(options.seed, 9u);
        EXPECT_EQ(options.schedule.commandAt(0), 'W');
        EXPECT_EQ(options.picture, "p.bmp");
        EXPECT_EQ(options.steps, 12u);
    }
}

TEST(SaverOptions, ReadsWindowIdsInDecimalAndHex) {
    struct Case {
        const char* text;
        std::uint64_t id;
    };
    // Both the prefix and the digits may be in either case. 0x1fffffff is the largest id accepted:
    // one more, 0x20000000, is among the refused cases below.
    for (const Case c : {Case{"4194311", 4194311}, Case{"0x400007", 0x400007},
                         Case{"0X1fffffff", 0x1fffffff}, Case{"0xAbC", 0xabc}}) {
        const SaverOptions options = parse({"--window-id", c.text});
        EXPECT_EQ(options.target, SaverTarget::WindowId) << c.text;
        EXPECT_EQ(options.windowId, c.id) << c.text;
    }
}

TEST(SaverOptions, RefusesBadCommandLinesWithTheirMessage) {
    struct Case {
        std::vector<std::string_view> arguments;
        const char* message;
    };
    // Messages quote the option as it was typed, and the two spellings count as one option: after
    // "--root", "-root" is a repeat and is named with its single dash. A word after an option that
    // needs a value is taken as that value even if it starts with a dash, so "-1" is reported as a
    // bad number and not as an unknown option. 10000001 is one above the largest delay.
    const std::vector<Case> cases{
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-fps"}, "unknown option '-fps'"},
        {{"picture.bmp"}, "unexpected argument 'picture.bmp'"},
        {{"--root", "--window-id", "7"}, "give either --root or --window-id, not both"},
        {{"--root", "-root"}, "option '-root' is given more than once"},
        {{"--root=yes"}, "option '--root' takes no value"},
        {{"--delay"}, "option '--delay' needs a value"},
        {{"-delay", "fast"}, "the delay must be a whole number, not 'fast'"},
        {{"--delay", "10000001"}, "the delay '10000001' is out of range (0 to 10000000)"},
        {{"--steps", "-1"}, "the number of steps must be a whole number, not '-1'"},
        {{"--command", "fire"}, "unknown command 'fire' (use none, more, water or clear)"},
        {{"--window-id", "0"},
         "the window id '0' is not a window id (decimal, or hexadecimal after 0x)"},
        {{"--window-id", "0x"},
         "the window id '0x' is not a window id (decimal, or hexadecimal after 0x)"},
        {{"--window-id", "12z"},
         "the window id '12z' is not a window id (decimal, or hexadecimal after 0x)"},
        {{"--window-id", "0x20000000"},
         "the window id '0x20000000' is not a window id (decimal, or hexadecimal after 0x)"},
    };
    for (const Case& c : cases) {
        // Reaching the line after the call means nothing was thrown. ADD_FAILURE records that
        // without ending the test, so the remaining cases still run; an exception of another type
        // is not caught here and fails the test at once.
        try {
            parse(c.arguments);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const ArgumentError& error) {
            // The conversion to std::string makes this compare the text; two plain char pointers
            // would be compared by address.
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace pyrelux
