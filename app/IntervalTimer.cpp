#include "IntervalTimer.h"

#include "PictureFailures.h"

namespace pyrelux {

namespace {
constexpr char NoTimerMessage[] = "ﾀｲﾏｰを取得できません";
}

IntervalTimer::IntervalTimer(QObject* parent) : QObject(parent) {
    // The coarse timer drifts by up to 5 %; a fire at ten steps a second wants the precise one.
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &IntervalTimer::tick);
}

void IntervalTimer::setEnabled(bool value) {
    if (value == enabled) {
        return;
    }
    enabled = value;
    if (enabled) {
        start();
    } else {
        timer.stop();
    }
}

void IntervalTimer::setInterval(int milliseconds) {
    if (milliseconds == timer.interval()) {
        return;
    }
    timer.stop();
    timer.setInterval(milliseconds);
    if (enabled) {
        start();
    }
}

void IntervalTimer::start() {
    timer.start();
    // A refused start leaves the timer with id 0, which QTimer still calls active.
    if (!ticking()) {
        timer.stop();
        throw EOutOfResources(NoTimerMessage);
    }
}

}  // namespace pyrelux
