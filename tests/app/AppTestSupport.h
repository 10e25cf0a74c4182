#pragma once

#include <functional>
#include <optional>
#include <span>
#include <utility>

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QTimer>

#include "FireEngine.h"
#include "FirePlacement.h"
#include "FrameImage.h"
#include "ScratchFolder.h"
#include "uMain.h"

// Helpers of the window tests: a form shown with its fire paused, what a message box showed, and
// the frame that the picture area should show for a surface.

namespace pyrelux::test {

struct MessageBoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Watches from its construction on for the next modal widget of type Modal and hands it to act,
// once; act must close it. A widget that opens inside a nested event loop, such as a dialog shown
// from within a call, is found there too.
template <class Modal>
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<void(Modal&)> act) {
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [this, act = std::move(act)] {
            auto* modal = qobject_cast<Modal*>(QApplication::activeModalWidget());
            if (modal != nullptr && !handled) {
                handled = true;
                act(*modal);
            }
        });
        poll.start();
    }

    // Whether the widget came and is gone again.
    bool wait(int timeoutMilliseconds = 5000) {
        return QTest::qWaitFor(
            [this] { return handled && QApplication::activeModalWidget() == nullptr; },
            timeoutMilliseconds);
    }

private:
    QTimer poll;
    bool handled = false;
};

// Records the next message box and dismisses it with Enter.
class MessageBoxWatcher {
public:
    MessageBoxWatcher()
        : watcher([this](QMessageBox& box) {
              seen =
                  MessageBoxSeen{box.windowTitle(), box.text(), box.icon(), box.standardButtons()};
              QTest::keyClick(&box, Qt::Key_Enter);
          }) {}

    // The box seen, once it has been dismissed; nothing when none came in time.
    std::optional<MessageBoxSeen> wait(int timeoutMilliseconds = 5000) {
        return watcher.wait(timeoutMilliseconds) ? seen : std::nullopt;
    }

private:
    std::optional<MessageBoxSeen> seen;
    ModalWatcher<QMessageBox> watcher;
};

// Pauses the form's fire, so that its surface changes only by what a test does, and shows it.
inline void showPaused(TfrmMain& form) {
    form.btnGoStopClick(&form);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
}

// Shows the form full screen and waits until the window covers its screen.
inline void showFullScreen(TfrmMain& form) {
    form.setFullScreen(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&form] { return form.isFullScreen() && form.geometry() == form.screen()->geometry(); }));
}

// What has reached the screen of the form's picture area, without asking the form to paint.
inline QImage onScreen(QWidget& form) {
    return form.screen()->grabWindow(form.winId()).toImage().copy(PictureRect);
}

// The path of name in the scratch folder, and the file name written there, as Qt takes them.
inline QString pathIn(const test::ScratchFolder& folder, const QString& name) {
    return QString::fromStdString(folder / name.toStdString());
}
inline QString writeIn(const test::ScratchFolder& folder, const QString& name,
                       std::span<const std::uint8_t> bytes) {
    return QString::fromStdString(folder.write(name.toStdString(), bytes));
}

// The picture area as it should look for the engine's current surface.
template <class Engine>
QImage expectedFrame(const Engine& engine) {
    const auto colours = frameColours(engine.bmpInfo());
    QImage frame(SurfaceWidth, SurfaceHeight, QImage::Format_RGB32);
    for (int y = 0; y < SurfaceHeight; ++y) {
        for (int x = 0; x < SurfaceWidth; ++x) {
            frame.setPixel(x, y, colours[GetDot(engine.dots(), x, y)]);
        }
    }
    return frame;
}

// What has reached the screen of the whole window.
inline QImage windowOnScreen(QWidget& form) {
    return form.screen()->grabWindow(form.winId()).toImage();
}

// The window full screen as it should look for the engine's current surface: the fire field
// placed on black.
template <class Engine>
QImage expectedFullScreen(const Engine& engine, QSize window) {
    const QImage frame = expectedFrame(engine);
    const FirePlacement placement = placeField(window.width(), window.height(), FireField);
    QImage screen(window, QImage::Format_RGB32);
    for (int y = 0; y < window.height(); ++y) {
        for (int x = 0; x < window.width(); ++x) {
            const Cell cell = placement.cellAt(x, y);
            screen.setPixel(
                x, y,
                FireField.contains(cell.x, cell.y) ? frame.pixel(cell.x, cell.y) : qRgb(0, 0, 0));
        }
    }
    return screen;
}

// The first pixel where the two images differ, compared without alpha, as "x,y: got vs want";
// empty when they are the same.
inline QString firstDifference(const QImage& got, const QImage& want) {
    if (got.size() != want.size()) {
        return QStringLiteral("size %1x%2 vs %3x%4")
            .arg(got.width())
            .arg(got.height())
            .arg(want.width())
            .arg(want.height());
    }
    for (int y = 0; y < want.height(); ++y) {
        for (int x = 0; x < want.width(); ++x) {
            const QRgb a = got.pixel(x, y) & RGB_MASK;
            const QRgb b = want.pixel(x, y) & RGB_MASK;
            if (a != b) {
                return QStringLiteral("%1,%2: %3 vs %4")
                    .arg(x)
                    .arg(y)
                    .arg(a, 6, 16, QLatin1Char('0'))
                    .arg(b, 6, 16, QLatin1Char('0'));
            }
        }
    }
    return {};
}

}  // namespace pyrelux::test
