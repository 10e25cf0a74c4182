#include "StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace pyrelux {

namespace {

constexpr std::array Signals{SIGTERM, SIGINT, SIGHUP};

// A signal handler is handed nothing of ours, so the pipe's write end is kept here.
int writeEnd = -1;

extern "C" void noteSignal(int /*signal*/) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    readEnd = ends[0];
    writeEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = noteSignal;
    ::sigemptyset(&action.sa_mask);
    for (const int stopSignal : Signals) {
        struct sigaction previous {};
        if (::sigaction(stopSignal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            ::sigaction(stopSignal, &action, nullptr);
        }
    }
    // A display that goes away then makes a write fail, which Xlib reports, instead of ending the
    // program without a word.
    ::signal(SIGPIPE, SIG_IGN);
}

StopSignals::~StopSignals() {
    for (const int stopSignal : Signals) {
        struct sigaction current {};
        if (::sigaction(stopSignal, nullptr, &current) == 0 && current.sa_handler == noteSignal) {
            ::signal(stopSignal, SIG_DFL);
        }
    }
    ::close(readEnd);
    ::close(writeEnd);
    writeEnd = -1;
}

bool StopSignals::requested() const {
    char byte = 0;
    return ::read(readEnd, &byte, 1) == 1;
}

}  // namespace pyrelux
