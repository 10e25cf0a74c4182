#include "uMain.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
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
    formSize = minimumSize();  // the layout fixes the form's size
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

QPoint TfrmMain::cellAt(const QPointF& position) const {
    if (!fullScreen) {
        // The picture is drawn one surface cell to one unit of the form's coordinates, whatever
        // the screen's scale, so a cell is a whole unit.
        return QPoint(wholeUnit(position.x()), wholeUnit(position.y())) - PictureRect.topLeft();
    }
    // On the whole screen the blocks are whole device pixels.
    const qreal ratio = devicePixelRatioF();
    const Cell cell = fullScreenPlacement().cellAt(wholeUnit(position.x() * ratio),
                                                   wholeUnit(position.y() * ratio));
    return {cell.x, cell.y};
}

CellRect TfrmMain::strokeCells() const {
    // A stroke begins over the picture that is shown: the whole surface, or the fire field alone.
    return fullScreen ? FireField : WholeSurface;
}

bool TfrmMain::beginsStroke(Qt::MouseButton button, const QPointF& position) const {
    const QPoint cell = cellAt(position);
    return !stroke && paints(button) && strokeCells().contains(cell.x(), cell.y());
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
    fire.paintLine(stroke->lastCell.x(), stroke->lastCell.y(), cell.x(), cell.y(), stroke->heat);
    stroke->lastCell = cell;
    ShowFrame();
}

void TfrmMain::FormMouseUp(QObject* /*Sender*/, Qt::MouseButton button) {
    if (stroke && button == stroke->button) {
        stroke.reset();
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

FirePlacement TfrmMain::fullScreenPlacement() const {
    const QSize pixels = size() * devicePixelRatioF();
    return placeField(pixels.width(), pixels.height(), FireField);
}

QRect TfrmMain::frameTarget() const {
    if (!fullScreen) {
        return PictureRect;
    }
    const FirePlacement placement = fullScreenPlacement();
    const qreal ratio = devicePixelRatioF();
    return QRectF(placement.left / ratio, placement.top / ratio, placement.width() / ratio,
                  placement.height() / ratio)
        .toAlignedRect();
}

void TfrmMain::setFullScreen(bool on) {
    if (on == isFullScreen()) {
        return;
    }
    if (on) {
        // A window of fixed size is not let fill the screen; the limits come back with the form.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setWindowState(windowState() | Qt::WindowFullScreen);
    } else {
        setWindowState(windowState() & ~Qt::WindowFullScreen);
    }
    // The form is arranged for the new state as the state's change event arrives (changeEvent).
}

void TfrmMain::arrangeForWindowState() {
    const bool on = isFullScreen();
    if (on == fullScreen) {
        return;
    }
    const std::array<QWidget*, 6> controls = {btnGoStop, btnOpen, rdThrow, rdWater, rdInit, rdNone};
    if (on) {
        formFocus = focusWidget();
        fixSizeOnceRestored = false;
        fullScreen = true;
        for (QWidget* control : controls) {
            control->hide();
        }
        pictureArea->setGeometry(frameTarget());
    } else {
        fullScreen = false;
        scaledField = QImage();
        // The window system brings the window back to its size and place; fixing the size before
        // it has done so would resize the window where it is, in the screen's corner.
        fixSizeOnceRestored = true;
        fixSizeIfRestored();
        pictureArea->setGeometry(PictureRect);
        for (QWidget* control : controls) {
            control->show();
        }
        if (formFocus != nullptr) {
            formFocus->setFocus(Qt::OtherFocusReason);
        }
    }
    // A stroke in progress was made on the other view's cells.
    stroke.reset();
    update();
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
    const bool plain = event->modifiers() == Qt::NoModifier && !event->isAutoRepeat();
    if (plain && event->key() == Qt::Key_F11) {
        setFullScreen(!fullScreen);
    } else if (plain && event->key() == Qt::Key_Escape && fullScreen) {
        setFullScreen(false);
    } else {
        QWidget::keyPressEvent(event);
    }
}

void TfrmMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The state may also change from outside: a window manager's own full-screen command.
    if (event->type() == QEvent::WindowStateChange) {
        arrangeForWindowState();
    }
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (fullScreen) {
        pictureArea->setGeometry(frameTarget());
    }
    fixSizeIfRestored();
}

void TfrmMain::fixSizeIfRestored() {
    if (fixSizeOnceRestored && size() == formSize) {
        fixSizeOnceRestored = false;
        setFixedSize(formSize);
    }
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
    repaint(frameTarget());
}

void TfrmMain::drawFrame(QPainter& painter, const QRect& region) {
    if (fullScreen) {
        const FirePlacement placement = fullScreenPlacement();
        scaleCells(MemDC, placement, scaledField);
        if (scaledField.isNull()) {
            return;  // no memory for the scaled field: the screen stays black
        }
        const qreal ratio = devicePixelRatioF();
        scaledField.setDevicePixelRatio(ratio);
        painter.drawImage(QPointF(placement.left / ratio, placement.top / ratio), scaledField);
        return;
    }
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
    if (fullScreen) {
        // The frame's blocks need not end on whole units of the form: black goes under it all.
        painter.fillRect(event->rect(), Qt::black);
    } else {
        for (const QRect& rect : event->region().subtracted(PictureRect)) {
            painter.fillRect(rect, palette().color(QPalette::Button));
        }
        if (MemDC.isNull()) {
            painter.fillRect(event->rect() & PictureRect, Qt::black);
        }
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
