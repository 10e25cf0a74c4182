#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "FireEngine.h"
#include "FirePlacement.h"

// The main form: the window of the fire with its layout (uMain.ui), the presentation of every
// frame in the top-left 320 x 200 of the client area, the run control (a tick every 100 ms burns
// one step under the command of the selected radio button; the start/stop button pauses and
// resumes the ticks), the picture import (the load button, or a file dropped on the window) and
// painting by hand (a stroke of the left button over the picture paints heat, of the right button
// water, whether the fire runs or not). F11 shows the window full screen: the controls give way
// to the fire field, scaled and centred on black, and the fire and the strokes go on there; F11
// again or Escape brings back the form as it was. The form owns the engine; every handler catches
// its failures at its edge and leaves them to the application object to show.

class QKeyEvent;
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

    // Whether the window shows the fire field on the whole screen, and the switch to and fro: the
    // controls are hidden and brought back as they were, the fire and its timer go on untouched.
    bool showsFullScreen() const { return fullScreen; }
    void setFullScreen(bool on);
    // Where the fire field is placed on the whole screen, in device pixels of the window as it is.
    FirePlacement fullScreenPlacement() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // Presents the current surface in the picture area. Virtual so that a test can make a
    // presentation fail.
    virtual void ShowFrame();

private:
    void applyFormSettings();
    void createComponents();
    void bindHandlers();
    void drawFrame(QPainter& painter, const QRect& region);
    // The controls give way to the fire field, or come back, as the window's state now says.
    void arrangeForWindowState();
    // Fixes the form's size again once the window is back to it after full screen.
    void fixSizeIfRestored();
    // Where the frame is drawn in the form: the picture area, or the placed field on the whole
    // screen.
    QRect frameTarget() const;
    // The surface cell under a position in the form, and the cells a stroke can begin on.
    QPoint cellAt(const QPointF& position) const;
    CellRect strokeCells() const;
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

    // The full-screen view: whether it is shown, the field scaled for it, and what the form
    // was when it began.
    bool fullScreen = false;
    QImage scaledField;
    QSize formSize;
    bool fixSizeOnceRestored = false;
    QPointer<QWidget> formFocus;
};

// The one main form, set as soon as its construction begins.
extern TfrmMain* frmMain;

}  // namespace pyrelux
