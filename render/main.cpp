#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "PictureFailures.h"
#include "RandomSource.h"
#include "RenderErrors.h"
#include "RenderOptions.h"
#include "Renderer.h"

// pyrelux-render: reads the command line, renders, and turns failures into messages and exit
// statuses. A signal that asks the program to end (an interrupt, a closed terminal, a closed
// pipe) stops the render between two steps so that its output is cleaned up.

namespace {

constexpr std::string_view ProgramName = "pyrelux-render";

volatile std::sig_atomic_t interruptSignal = 0;

extern "C" void requestStop(int signal) {
    interruptSignal = signal;
}

// The signals that end a render early and clean up after it. One that was ignored when the
// program started stays ignored, as nohup and background jobs expect.
constexpr std::array StopSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

void handleStopSignals() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int stopSignal : StopSignals) {
        struct sigaction previous {};
        if (::sigaction(stopSignal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            ::sigaction(stopSignal, &action, nullptr);
        }
    }
    // Beyond a file size limit a write then fails with "File too large", which is reported
    // and cleaned up, instead of ending the program on the spot.
    std::signal(SIGXFSZ, SIG_IGN);
}

void reportError(const std::string& message) {
    std::cerr << ProgramName << ": " << message << '\n';
}

// A progress line that is redrawn in place, only on a terminal and only for a render that
// lasts long enough to want one.
class ProgressLine {
public:
    ProgressLine() : enabled(::isatty(STDERR_FILENO) == 1) {}

    ~ProgressLine() {
        if (shown) {
            std::cerr << "\r\033[K" << std::flush;
        }
    }

    void update(std::uint64_t done, std::uint64_t total) {
        using namespace std::chrono_literals;
        if (!enabled || (done % 16 != 0 && done != total)) {
            return;
        }
        const auto now = Clock::now();
        if (now - start < 500ms || now - lastShown < 100ms) {
            return;
        }
        lastShown = now;
        shown = true;
        std::cerr << "\r" << ProgramName << ": step " << done << " of " << total << " ("
                  << done * 100 / total << "%)" << std::flush;
    }

private:
    using Clock = std::chrono::steady_clock;
    bool enabled;
    bool shown = false;
    Clock::time_point start = Clock::now();
    Clock::time_point lastShown{};
};

int run(const std::vector<std::string_view>& arguments) {
    pyrelux::RenderOptions options;
    try {
        options = pyrelux::parseRenderArguments(arguments);
    } catch (const pyrelux::ArgumentError& error) {
        reportError(error.what());
        std::cerr << "Try '" << ProgramName << " --help' for more information.\n";
        return pyrelux::ExitUsage;
    }
    if (options.help) {
        std::cout << pyrelux::renderUsage();
        return pyrelux::ExitSuccess;
    }
    const std::uint64_t seed = options.seed ? *options.seed : pyrelux::clockSeed();
    if (!options.seed) {
        std::cerr << ProgramName << ": seed " << seed << '\n';
    }

    handleStopSignals();
    try {
        ProgressLine progress;
        pyrelux::RenderObserver observer;
        observer.stepDone = [&](std::uint64_t done, std::uint64_t total) {
            progress.update(done, total);
        };
        observer.stopRequested = [] { return interruptSignal != 0; };
        pyrelux::render(options, seed, observer);
    } catch (const pyrelux::PictureFailure&) {
        // The last line is the message as the window's box shows it.
        reportError("the picture '" + *options.picture + "' cannot be imported:");
        std::cerr << pyrelux::failureTextForDisplay(std::current_exception()) << '\n';
        return pyrelux::ExitPictureFailed;
    } catch (const pyrelux::OutputError& error) {
        reportError(error.what());
        return pyrelux::ExitUsage;
    } catch (const pyrelux::RenderInterrupted& error) {
        reportError(error.what());
        return 128 + interruptSignal;
    }
    return pyrelux::ExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    try {
        return run(arguments);
    } catch (const std::bad_alloc&) {
        reportError("out of memory");
        return pyrelux::ExitInternalError;
    } catch (const std::exception& error) {
        reportError(std::string("internal error: ") + error.what());
        return pyrelux::ExitInternalError;
    }
}
