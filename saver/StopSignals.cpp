#include "StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>

namespace pyrelux {

namespace {

constexpr std::array Signals{SIGTERM, SIGINT, SIGHUP};

// A signal handler is handed nothing of ours, so the pipe's write end is kept here.
volatile std::sig_atomic_t writeEnd = -1;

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
    // The handlers stay: a signal that comes while the program ends finds no pipe and changes
    // nothing, where the default action would end it with the signal instead of its status.
    const int end = writeEnd;
    writeEnd = -1;
    ::close(readEnd);
    ::close(end);
}

bool StopSignals::requested() const {
    char byte = 0;
    return ::read(readEnd, &byte, 1) == 1;
}

}  // namespace pyrelux
