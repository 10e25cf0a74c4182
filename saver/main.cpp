#include <poll.h>

#include <array>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ArgumentError.h"
#include "PictureFailures.h"
#include "RandomSource.h"
#include "SaverFire.h"
#include "SaverOptions.h"
#include "SaverScreen.h"
#include "StopSignals.h"

// pyrelux-saver: the fire on a whole window, as a hack of xscreensaver. The main loop shows the
// frame, waits for the display, a signal or the next step, handles what the display said, and
// burns the step when it is due.

namespace {

constexpr std::string_view ProgramName = "pyrelux-saver";
constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

void reportError(const std::string& message) {
    std::cerr << ProgramName << ": " << message << '\n';
}

// The longest a wait leaves what the display says unread. Waking for the display's word that a
// frame's image is free, a few milliseconds after each frame, would double the wake-ups of a
// burning fire; so a wait for a step due within this time sleeps until the step, and the display
// is heard with it.
constexpr auto DisplayPatience = std::chrono::milliseconds(100);

// Waits until a stop signal came, `timeout` (none: no end) has passed, or, when the timeout is
// longer than DisplayPatience, the display has something to say. Events that Xlib has read already
// (while it waited for an answer) do not wake the wait, so with those it does not wait. Returns
// whether a stop signal came.
bool waitForDisplayOrStep(const pyrelux::SaverScreen& screen, const pyrelux::StopSignals& stop,
                          std::optional<std::chrono::steady_clock::duration> timeout) {
    if (screen.eventsWaiting()) {
        return false;
    }
    const bool hearDisplay = !timeout || *timeout > DisplayPatience;
    std::array<pollfd, 2> watched{pollfd{stop.descriptor(), POLLIN, 0},
                                  pollfd{hearDisplay ? screen.connection() : -1, POLLIN, 0}};
    timespec limit{};
    if (timeout) {
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(*timeout);
        limit.tv_sec = static_cast<time_t>(nanoseconds.count() / 1'000'000'000);
        limit.tv_nsec = static_cast<long>(nanoseconds.count() % 1'000'000'000);
    }
    return ::ppoll(watched.data(), watched.size(), timeout ? &limit : nullptr, nullptr) > 0 &&
           (watched[0].revents & POLLIN) != 0;
}

int burn(const pyrelux::SaverOptions& options, const pyrelux::StopSignals& stop) {
    const std::uint64_t seed = options.seed ? *options.seed : pyrelux::clockSeed();
    std::optional<pyrelux::SaverFire> fire;
    try {
        fire.emplace(options, seed, std::chrono::steady_clock::now());
    } catch (const pyrelux::PictureFailure&) {
        // The last line is the message as the window's box shows it.
        reportError("the picture '" + *options.picture + "' cannot be imported:");
        std::cerr << pyrelux::failureTextForDisplay(std::current_exception()) << '\n';
        return ExitFailure;
    }
    std::optional<pyrelux::SaverScreen> screen;
    try {
        screen.emplace(options, fire->bmpInfo());
    } catch (const pyrelux::DisplayError& error) {
        reportError(error.what());
        return ExitFailure;
    }

    while (!screen->closed()) {
        screen->show(fire->dots(), fire->frame());
        if (waitForDisplayOrStep(*screen, stop,
                                 fire->timeUntilNextStep(std::chrono::steady_clock::now())) &&
            stop.requested()) {
            break;
        }
        screen->handleEvents();
        fire->stepIfDue(std::chrono::steady_clock::now());
    }
    return ExitSuccess;
}

int run(const std::vector<std::string_view>& arguments, const pyrelux::StopSignals& stop) {
    pyrelux::SaverOptions options;
    try {
        options = pyrelux::parseSaverArguments(arguments);
    } catch (const pyrelux::ArgumentError& error) {
        reportError(error.what());
        std::cerr << "Try '" << ProgramName << " --help' for more information.\n";
        return ExitUsage;
    }
    if (options.help) {
        std::cout << pyrelux::saverUsage();
        return ExitSuccess;
    }
    return burn(options, stop);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // First of all: from here on a stop signal ends the run with status 0.
        const pyrelux::StopSignals stop;
        const std::vector<std::string_view> arguments(argv + 1, argv + argc);
        return run(arguments, stop);
    } catch (const std::exception& error) {
        reportError(error.what());
        return ExitFailure;
    }
}
