#pragma once

// The signals that end the saver (SIGTERM, as xscreensaver ends its hacks, SIGINT and SIGHUP),
// turned into a file descriptor that becomes readable, so that the main loop waits for them and
// for the display at once. A signal that was ignored when the program started stays ignored.

namespace pyrelux {

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once a stop signal came.
    int descriptor() const { return readEnd; }
    bool requested() const;

private:
    int readEnd = -1;
};

}  // namespace pyrelux
