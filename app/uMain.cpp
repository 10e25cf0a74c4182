#include "uMain.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

#include "Application.h"
#include "FrameImage.h"
#include "IntervalTimer.h"
#include "PictureArea.h"
#include "PictureBox.h"
#include "PictureDialog.h"
#include "PictureImport.h"
#include "ui_uMain.h"

namespace pyrelux {

TfrmMain* frmMain = nullptr;

namespace {

constexpr int FormLeft = 200;
constexpr int FormTop = 110;
constexpr int TimerInterval = 100;  // milliseconds
constexpr int FontPixelHeight = 12;

// Nothing on Linux carries the form's face; IPAPGothic is the proportional Gothic Debian ships.
constexpr char FontFamily[] = "ＭＳ Ｐゴシック";
constexpr char FontStandIn[] = "IPAPGothic";

constexpr char CaptionStop[] = "停止";
constexpr char CaptionStart[] = "開始";

// The commands of the four radio buttons; rdNone's is what remains.
constexpr char ThrowCommand = ' ';
constexpr char WaterCommand = 'w';
constexpr char InitCommand = 'c';
constexpr char NoneCommand = '.';

// What a stroke of each button paints: the hottest heat, or water.
constexpr std::uint8_t PaintedHeat = 255;
constexpr std::uint8_t PaintedWater = 0;

// Far beyond any screen, and near enough that a line to it is walked in no time.
constexpr qreal FarAway = 65536;

int wholeUnit(qreal coordinate) {
    const qreal bounded =
        std::isnan(coordinate) ? -FarAway : std::clamp(coordinate, -FarAway, FarAway);
    return static_cast<int>(std::floor(bounded));
}

// The surface cell under a position in the form. The picture is drawn one surface cell to one
// unit of the form's coordinates, whatever the screen's scale, so a cell is a whole unit.
QPoint cellAt(const QPointF& position) {
    return QPoint(wholeUnit(position.x()), wholeUnit(position.y())) - PictureRect.topLeft();
}

bool paints(Qt::MouseButton button) {
    return button == Qt::LeftButton || button == Qt::RightButton;
}

}  // namespace

TfrmMain::TfrmMain(std::optional<std::uint64_t> fixedSeed) : layout(new Ui::TfrmMain) {
    if (fixedSeed) {
        fire.fixSeed(*fixedSeed);
    }
    fire.setShowFrame([this] { ShowFrame(); });
    createComponents();
    applyFormSettings();
    bindHandlers();
    guarded([this] { FormCreate(this); });
}

TfrmMain::~TfrmMain() {
    guarded([this] { FormDestroy(this); });
}

void TfrmMain::createComponents() {
    layout->setupUi(this);
    Timer1 = new IntervalTimer(this);
    Image = layout->Image;
    btnGoStop = layout->btnGoStop;
    btnOpen = layout->btnOpen;
    OpenPictureDialog = new PictureDialog(this);
    rdThrow = layout->rdThrow;
    rdWater = layout->rdWater;
    rdInit = layout->rdInit;
    rdNone = layout->rdNone;
    pictureArea = new PictureArea(this);

    // Armed as the layout is read; the first tick can only come once the event loop runs.
    Timer1->setInterval(TimerInterval);
    Timer1->setEnabled(true);
}

void TfrmMain::applyFormSettings() {
    // The layout fixes the client size; the position is the outer corner of the window, which a
    // layout's geometry cannot say (uic applies only its size).
    move(FormLeft, FormTop);
    setWindowIcon(QApplication::windowIcon());
    // The form is laid out left to right in every locale; Qt's dialogs follow the desktop's
    // language and its direction.
    setLayoutDirection(Qt::LeftToRight);
    QFont::insertSubstitution(QString::fromUtf8(FontFamily), QString::fromUtf8(FontStandIn));
    QFont font(QString::fromUtf8(FontFamily));
    font.setPixelSize(FontPixelHeight);
    setFont(font);
    // The form paints all of its client area itself: the frame, and the button face elsewhere.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
}

void TfrmMain::bindHandlers() {
    connect(Timer1, &IntervalTimer::tick, this,
            [this] { guarded([this] { Timer1Timer(Timer1); }); });
    connect(btnGoStop, &QPushButton::clicked, this,
            [this] { guarded([this] { btnGoStopClick(btnGoStop); }); });
    connect(btnOpen, &QPushButton::clicked, this,
            [this] { guarded([this] { btnOpenClick(btnOpen); }); });
}

void TfrmMain::FormCreate(QObject* /*Sender*/) {
    MemDC = makeFrameImage();
    // The engine's header block stays empty until the reset writes it.
    fire.InitFire();
}

void TfrmMain::FormDestroy(QObject* /*Sender*/) {
    MemDC = QImage();
    fire.releaseBmpInfo();
}

void TfrmMain::FormPaint(QObject* /*Sender*/) {
    ShowFrame();
}

void TfrmMain::Timer1Timer(QObject* /*Sender*/) {
    char command = NoneCommand;
    if (rdThrow->isChecked()) {
        command = ThrowCommand;
    } else if (rdWater->isChecked()) {
        command = WaterCommand;
    } else if (rdInit->isChecked()) {
        command = InitCommand;
    }
    fire.BurnStep(command);
}

void TfrmMain::btnGoStopClick(QObject* /*Sender*/) {
    if (Timer1->Enabled()) {
        btnGoStop->setText(QString::fromUtf8(CaptionStart));
    } else {
        btnGoStop->setText(QString::fromUtf8(CaptionStop));
    }
    Timer1->setEnabled(!Timer1->Enabled());
}

void TfrmMain::btnOpenClick(QObject* /*Sender*/) {
    if (!OpenPictureDialog->Execute()) {
        return;
    }
    importPicture(OpenPictureDialog->FileName());
}

void TfrmMain::importPicture(const QString& path) {
    // A failed load leaves the held picture as it was; a picture that loads replaces it even when
    // its samples are then refused.
    Image->setPicture(loadPictureFromFile(path.toStdString()));
    pyrelux::importPicture(Image->picture(), fire.editDots());
    ShowFrame();
}

bool TfrmMain::beginsStroke(Qt::MouseButton button, const QPointF& position) const {
    const QPoint cell = cellAt(position);
    return !stroke && paints(button) && cell.x() >= 0 && cell.x() < SurfaceWidth && cell.y() >= 0 &&
           cell.y() < SurfaceHeight;
}

void TfrmMain::FormMouseDown(QObject* /*Sender*/, Qt::MouseButton button, const QPointF& position) {
    if (!beginsStroke(button, position)) {
        return;
    }
    const QPoint cell = cellAt(position);
    stroke = Stroke{button, button == Qt::LeftButton ? PaintedHeat : PaintedWater, cell};
    // A click without a move leaves a dab.
    fire.paintBlock(cell.x(), cell.y(), stroke->heat);
    ShowFrame();
}

void TfrmMain::FormMouseMove(QObject* /*Sender*/, Qt::MouseButtons buttons,
                             const QPointF& position) {
    if (!stroke) {
        return;
    }
    // A release that never came (a box took the pointer) ends the stroke here.
    if (!buttons.testFlag(stroke->button)) {
        stroke.reset();
        return;
    }
    const QPoint cell = cellAt(position);
    if (cell == stroke->lastCell) {
        return;
    }
    paintLine(stroke->lastCell, cell, stroke->heat);
    stroke->lastCell = cell;
    ShowFrame();
}

void TfrmMain::FormMouseUp(QObject* /*Sender*/, Qt::MouseButton button) {
    if (stroke && button == stroke->button) {
        stroke.reset();
    }
}

void TfrmMain::paintLine(QPoint from, QPoint to, std::uint8_t heat) {
    // Bresenham's walk: one cell per step along the longer axis, so that no gap opens however
    // fast the pointer moved. The engine leaves out every cell outside the fire.
    const int dx = std::abs(to.x() - from.x());
    const int dy = -std::abs(to.y() - from.y());
    const int stepX = from.x() < to.x() ? 1 : -1;
    const int stepY = from.y() < to.y() ? 1 : -1;
    int error = dx + dy;
    QPoint cell = from;
    for (;;) {
        fire.paintBlock(cell.x(), cell.y(), heat);
        if (cell == to) {
            break;
        }
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            cell.rx() += stepX;
        }
        if (twice <= dx) {
            error += dx;
            cell.ry() += stepY;
        }
    }
}

QPointF TfrmMain::pointerPosition(const QMouseEvent& event) const {
    // Qt rounds the position it hands a widget to whole units, which on a screen scaled by 2 would
    // put every other screen pixel in the next cell; the position in the window is exact.
    return mapFrom(window(), event.scenePosition());
}

// Whatever starts or continues no stroke goes on to the widget's own handling, as before.
void TfrmMain::mousePressEvent(QMouseEvent* event) {
    // A press of the stroke's own button means its release never came: that stroke is over.
    if (stroke && event->button() == stroke->button) {
        stroke.reset();
    }
    const QPointF position = pointerPosition(*event);
    if (!beginsStroke(event->button(), position)) {
        QWidget::mousePressEvent(event);
        return;
    }
    guarded([this, event, position] { FormMouseDown(this, event->button(), position); });
}

void TfrmMain::mouseMoveEvent(QMouseEvent* event) {
    if (!stroke) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF position = pointerPosition(*event);
    guarded([this, event, position] { FormMouseMove(this, event->buttons(), position); });
}

void TfrmMain::mouseReleaseEvent(QMouseEvent* event) {
    if (!stroke || event->button() != stroke->button) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    guarded([this, event] { FormMouseUp(this, event->button()); });
}

QString TfrmMain::droppedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1 ||
        !data->urls().constFirst().isLocalFile()) {
        return {};
    }
    return data->urls().constFirst().toLocalFile();
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFile(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TfrmMain::dropEvent(QDropEvent* event) {
    const QString path = droppedFile(event->mimeData());
    if (path.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    guarded([this, &path] { importPicture(path); });
}

void TfrmMain::ShowFrame() {
    // Nothing to present with once the resources are gone, or if making them failed.
    if (MemDC.isNull() || fire.bmpInfo().size() < BmpInfoSize) {
        return;
    }
    convertFrame(fire.dots(), fire.bmpInfo(), MemDC);
    if (paintCanvas != nullptr) {
        drawFrame(*paintCanvas, paintRegion);
        return;
    }
    // Outside a paint the frame reaches the screen through a paint of the picture area, at once.
    const QScopedValueRollback<bool> presentation(presenting, true);
    repaint(PictureRect);
}

void TfrmMain::drawFrame(QPainter& painter, const QRect& region) {
    const QRect source = frameSourceRect(fire.bmpInfo());
    if (source.size() == PictureRect.size()) {
        const QRect part = region & PictureRect;
        painter.drawImage(part.topLeft(), MemDC, part);
    } else {
        painter.drawImage(PictureRect, MemDC, source);
    }
}

void TfrmMain::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    for (const QRect& rect : event->region().subtracted(PictureRect)) {
        painter.fillRect(rect, palette().color(QPalette::Button));
    }
    if (MemDC.isNull()) {
        painter.fillRect(event->rect() & PictureRect, Qt::black);
    }
    if (presenting) {
        drawFrame(painter, event->rect());
        return;
    }
    const QScopedValueRollback<QPainter*> canvas(paintCanvas, &painter);
    const QScopedValueRollback<QRect> region(paintRegion, event->rect());
    guarded([this] { FormPaint(this); });
}

}  // namespace pyrelux
