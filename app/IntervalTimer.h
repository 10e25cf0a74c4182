#pragma once

#include <QObject>
#include <QTimer>

// The form's periodic tick. Enabled is the run state: setting it to the value it has does
// nothing, enabling starts a fresh period (the first tick comes one interval later), disabling
// stops the ticks at once. Ticks come through the event loop and never queue up: ticks that fall
// due while the loop is busy merge into one.

namespace pyrelux {

class IntervalTimer : public QObject {
    Q_OBJECT

public:
    explicit IntervalTimer(QObject* parent = nullptr);

    bool Enabled() const { return enabled; }
    // Throws EOutOfResources when the system refuses the timer; Enabled is then already true, but
    // no ticks come until the timer is disabled and enabled again.
    void setEnabled(bool value);

    int Interval() const { return timer.interval(); }
    void setInterval(int milliseconds);

    // Whether ticks are actually coming.
    bool ticking() const { return timer.timerId() > 0; }

signals:
    void tick();

private:
    void start();

    QTimer timer;
    bool enabled = false;
};

}  // namespace pyrelux
