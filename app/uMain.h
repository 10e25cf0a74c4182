#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "FireEngine.h"

// The main form: the window of the fire with its layout (uMain.ui), the presentation of every
// frame in the top-left 320 x 200 of the client area, the run control (a tick every 100 ms burns
// one step under the command of the selected radio button; the start/stop button pauses and
// resumes the ticks), the picture import (the load button, or a file dropped on the window) and
// painting by hand (a stroke of the left button over the picture paints heat, of the right button
// water, whether the fire runs or not). The form owns the engine; every handler catches its
// failures at its edge and leaves them to the application object to show.

class QMimeData;
class QMouseEvent;
class QPainter;
class QPushButton;
class QRadioButton;

namespace Ui {
class TfrmMain;
}

namespace pyrelux {

class IntervalTimer;
class PictureArea;
class PictureBox;
class PictureDialog;

class TfrmMain : public QWidget {
    Q_OBJECT

public:
    // With a fixed seed every reset of the fire draws the same numbers; without one the fire is
    // reseeded from the clock.
    explicit TfrmMain(std::optional<std::uint64_t> fixedSeed = std::nullopt);
    ~TfrmMain() override;

    // The components, in this order, all owned by the form: the timer and the open dialog are made
    // in code, the others come from the layout.
    IntervalTimer* Timer1 = nullptr;
    PictureBox* Image = nullptr;
    QPushButton* btnGoStop = nullptr;
    QPushButton* btnOpen = nullptr;
    PictureDialog* OpenPictureDialog = nullptr;
    QRadioButton* rdThrow = nullptr;
    QRadioButton* rdWater = nullptr;
    QRadioButton* rdInit = nullptr;
    QRadioButton* rdNone = nullptr;

    // The handlers; each ignores Sender.
    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    void FormPaint(QObject* Sender);
    void Timer1Timer(QObject* Sender);
    void btnGoStopClick(QObject* Sender);
    void btnOpenClick(QObject* Sender);
    // A press of the left or right button over the picture begins a stroke and leaves a dab; a
    // move while the stroke's button is held paints on to the pointer; its release ends it.
    // Positions are in the form's coordinates, in which the picture is drawn cell by cell.
    void FormMouseDown(QObject* Sender, Qt::MouseButton button, const QPointF& position);
    void FormMouseMove(QObject* Sender, Qt::MouseButtons buttons, const QPointF& position);
    void FormMouseUp(QObject* Sender, Qt::MouseButton button);

    const FireEngine<>& engine() const { return fire; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // Presents the current surface in the picture area. Virtual so that a test can make a
    // presentation fail.
    virtual void ShowFrame();

private:
    void applyFormSettings();
    void createComponents();
    void bindHandlers();
    void drawFrame(QPainter& painter, const QRect& region);
    // Steps 3 to 5 of the load button: load into Image, copy its samples, present.
    void importPicture(const QString& path);
    // The one local file that a drop carries, or nothing.
    static QString droppedFile(const QMimeData* data);
    // Whether a press of the button there begins a stroke: the left or the right button, over the
    // picture, while no stroke is in progress.
    bool beginsStroke(Qt::MouseButton button, const QPointF& position) const;
    // Where the pointer is in the form, to a fraction of a unit.
    QPointF pointerPosition(const QMouseEvent& event) const;

    std::unique_ptr<Ui::TfrmMain> layout;
    QImage MemDC;  // the converted frame, the source of every copy to the screen
    FireEngine<> fire;

    // Set while a paint is in progress: a presentation then draws into it.
    QPainter* paintCanvas = nullptr;
    QRect paintRegion;
    // Set while a presentation has the picture area repainted: that paint only copies the frame.
    bool presenting = false;

    // The stroke in progress: the button that began it, the heat it paints and the cell under the
    // pointer when it last painted.
    struct Stroke {
        Qt::MouseButton button;
        std::uint8_t heat;
        QPoint lastCell;
    };
    std::optional<Stroke> stroke;
    PictureArea* pictureArea = nullptr;
};

// The one main form, set as soon as its construction begins.
extern TfrmMain* frmMain;

}  // namespace pyrelux
