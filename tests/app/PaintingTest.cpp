#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include "AppTestSupport.h"
#include "FirePlacement.h"
#include "IntervalTimer.h"
#include "uMain.h"

namespace pyrelux {
namespace {

using test::expectedFrame;
using test::firstDifference;
using test::onScreen;
using test::showPaused;

constexpr std::uint64_t Seed = 31337;

// One stroke as a user makes it: a press at the first point, moves to the others, the release at
// the last. The segments are straight or diagonal, so the cells on them are plain to name.
struct Stroke {
    const char* name;
    Qt::MouseButton button;
    std::vector<QPoint> points;
};

// The surface after the stroke by the plain rule: every cell of the fire field (columns 20..310,
// rows 21..199) within one cell of a cell on the stroke's path takes the button's heat.
void paintByRule(Dots& dots, const Stroke& stroke) {
    const std::uint8_t heat = stroke.button == Qt::LeftButton ? 255 : 0;
    const auto block = [&](QPoint centre) {
        for (int x = centre.x() - 1; x <= centre.x() + 1; ++x) {
            for (int y = centre.y() - 1; y <= centre.y() + 1; ++y) {
                if (x >= 20 && x <= 310 && y >= 21 && y <= 199) {
                    PutDot(dots, x, y, heat);
                }
            }
        }
    };
    block(stroke.points.front());
    for (std::size_t i = 1; i < stroke.points.size(); ++i) {
        const QPoint from = stroke.points[i - 1];
        const QPoint to = stroke.points[i];
        const int steps = std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y()));
        const QPoint step((to.x() > from.x()) - (to.x() < from.x()),
                          (to.y() > from.y()) - (to.y() < from.y()));
        for (int k = 0; k <= steps; ++k) {
            block(from + k * step);
        }
    }
}

void drag(QWidget& widget, const Stroke& stroke) {
    QTest::mousePress(&widget, stroke.button, {}, stroke.points.front());
    for (std::size_t i = 1; i < stroke.points.size(); ++i) {
        QTest::mouseMove(&widget, stroke.points[i]);
    }
    QTest::mouseRelease(&widget, stroke.button, {}, stroke.points.back());
}

TEST(Painting, StrokesSetTheBlocksAlongThemInTheFireFieldOnly) {
    TfrmMain form(Seed);
    showPaused(form);
    const Stroke strokes[] = {
        // One jump of the pointer still leaves a line of blocks without gaps.
        {"heat, straight and diagonal",
         Qt::LeftButton,
         {{40, 100}, {120, 100}, {120, 150}, {150, 180}}},
        {"heat across the palette strip", Qt::LeftButton, {{200, 5}, {200, 60}}},
        {"heat on the strip's last row", Qt::LeftButton, {{60, 20}, {90, 20}}},
        {"heat in the left margin", Qt::LeftButton, {{10, 120}, {10, 190}}},
        {"heat next to the left margin", Qt::LeftButton, {{19, 50}, {19, 70}}},
        {"heat along the right edge and the bottom",
         Qt::LeftButton,
         {{311, 100}, {311, 199}, {250, 199}}},
        {"heat out of the picture and back",
         Qt::LeftButton,
         {{280, 120}, {400, 120}, {400, 130}, {280, 130}}},
        {"water over the heat", Qt::RightButton, {{60, 100}, {100, 100}}},
        {"a click of the left button", Qt::LeftButton, {{250, 60}}},
        {"a click of the right button", Qt::RightButton, {{120, 150}}},
    };
    Dots expected = form.engine().dots();
    for (const Stroke& stroke : strokes) {
        SCOPED_TRACE(stroke.name);
        drag(form, stroke);
        paintByRule(expected, stroke);
        ASSERT_EQ(form.engine().dots(), expected);
        // Presented at once, though the fire is paused.
        ASSERT_EQ(firstDifference(onScreen(form), expectedFrame(form.engine())), QString());
    }

    // Presses that begin no stroke: below the picture, on a control, with the middle button.
    drag(form, {"below the picture", Qt::LeftButton, {{300, 250}, {300, 100}, {200, 100}}});
    drag(form, {"middle button", Qt::MiddleButton, {{150, 100}, {200, 100}}});
    const QPoint overPicture = form.rdThrow->mapFrom(&form, QPoint(150, 120));
    drag(*form.rdThrow, {"on a control", Qt::LeftButton, {{8, 8}, overPicture, {8, 8}}});
    EXPECT_TRUE(form.rdThrow->isChecked()) << "the control does what it always did";
    EXPECT_EQ(form.engine().dots(), expected);
}

TEST(Painting, OnTheWholeScreenStrokesPaintTheCellsUnderThePointer) {
    TfrmMain form(Seed);
    showPaused(form);
    ASSERT_NO_FATAL_FAILURE(test::showFullScreen(form));
    const FirePlacement placement = form.fullScreenPlacement();
    ASSERT_GT(placement.scale, 1) << "the offscreen screen is large enough for blocks";
    // The last screen pixel of each cell's block, so that a cell is told from the next.
    const auto onScreenAt = [&](std::vector<QPoint> cells) {
        for (QPoint& cell : cells) {
            cell = QPoint(placement.left + (cell.x() - FireField.left) * placement.scale,
                          placement.top + (cell.y() - FireField.top) * placement.scale) +
                   QPoint(placement.scale - 1, placement.scale - 1);
        }
        return cells;
    };
    const Stroke strokes[] = {
        {"heat, straight and diagonal", Qt::LeftButton, {{40, 100}, {120, 100}, {150, 130}}},
        {"heat out into the black and back",
         Qt::LeftButton,
         {{300, 60}, {330, 60}, {330, 70}, {300, 70}}},
        {"heat on the field's first row", Qt::LeftButton, {{60, 21}, {90, 21}}},
        {"water over the heat", Qt::RightButton, {{60, 100}, {100, 100}}},
        {"a click of the left button", Qt::LeftButton, {{250, 60}}},
    };
    Dots expected = form.engine().dots();
    for (const Stroke& stroke : strokes) {
        SCOPED_TRACE(stroke.name);
        drag(form, {stroke.name, stroke.button, onScreenAt(stroke.points)});
        paintByRule(expected, stroke);
        ASSERT_EQ(form.engine().dots(), expected);
        ASSERT_EQ(firstDifference(test::windowOnScreen(form),
                                  test::expectedFullScreen(form.engine(), form.size())),
                  QString());
    }
    // Presses on the black around the field begin no stroke, even where a cell of the surface
    // would lie there: the strip's last row above the field, its margin to the left.
    // (QTest takes the point 0,0 for the window's centre.)
    drag(form, {"above the field", Qt::LeftButton, onScreenAt({{100, 20}, {100, 60}})});
    drag(form, {"left of the field", Qt::LeftButton, onScreenAt({{19, 100}, {60, 100}})});
    drag(form, {"the screen's corner", Qt::LeftButton, {{1, 1}, {400, 300}}});
    EXPECT_EQ(form.engine().dots(), expected);
}

enum class Route { Window, Form };

// A mouse event as the window system hands it to the form's window, which passes it on to the
// form as Qt does with every real one; or, for positions no window system gives, to the form.
void sendMouse(QWidget& form, Route route, QEvent::Type type, QPointF position,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, position, position, form.mapToGlobal(position), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    if (route == Route::Window) {
        QApplication::sendEvent(form.windowHandle(), &event);
    } else {
        QApplication::sendEvent(&form, &event);
    }
}

TEST(Painting, APositionIsTakenAsTheCellItLiesIn) {
    const qreal notANumber = std::numeric_limits<qreal>::quiet_NaN();
    const struct {
        const char* name;
        Route route;
        QPointF press;
        std::optional<QPointF> move;
        std::vector<QPoint> painted;  // the stroke's path in cells; empty: nothing
    } cases[] = {
        // At a scale of 2 the pointer lands on half units: 100.5 lies in cell 100, not 101.
        {"between screen pixels", Route::Window, {100.5, 60.5}, std::nullopt, {{100, 60}}},
        {"moved between screen pixels",
         Route::Window,
         {100.5, 60.5},
         QPointF(110.5, 60.5),
         {{100, 60}, {110, 60}}},
        {"just left of the picture", Route::Window, {-0.5, 100.0}, std::nullopt, {}},
        {"just below the picture", Route::Window, {100.0, 200.0}, std::nullopt, {}},
        {"far beyond the form",
         Route::Form,
         {300.2, 100.7},
         QPointF(1e12, 100.2),
         {{300, 100}, {65536, 100}}},
        {"not a number", Route::Form, {notANumber, notANumber}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmMain form(Seed);
        showPaused(form);
        Dots expected = form.engine().dots();
        sendMouse(form, c.route, QEvent::MouseButtonPress, c.press, Qt::LeftButton);
        if (c.move) {
            sendMouse(form, c.route, QEvent::MouseMove, *c.move, Qt::LeftButton);
        }
        sendMouse(form, c.route, QEvent::MouseButtonRelease, c.move.value_or(c.press),
                  Qt::NoButton);
        if (!c.painted.empty()) {
            paintByRule(expected, {c.name, Qt::LeftButton, c.painted});
        }
        EXPECT_EQ(form.engine().dots(), expected);
    }
}

TEST(Painting, PictureTellsAssistiveTechnologyThatItCanBePainted) {
    TfrmMain form(Seed);
    showPaused(form);
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form);
    ASSERT_NE(window, nullptr);
    QAccessibleInterface* picture = nullptr;
    for (int i = 0; i < window->childCount(); ++i) {
        if (window->child(i)->role() == QAccessible::Graphic) {
            picture = window->child(i);
        }
    }
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->rect(), QRect(form.mapToGlobal(QPoint(0, 0)), PictureRect.size()));
    EXPECT_EQ(picture->text(QAccessible::Name), QStringLiteral("炎"));
    EXPECT_EQ(picture->text(QAccessible::Description),
              QStringLiteral("左ボタンを押したままなぞると燃料を、右ボタンでは水を描けます"));
    // It is there only to be described: the mouse reaches the form through it.
    EXPECT_EQ(form.childAt(150, 100), nullptr);
}

// Strokes high above a fire that has died down burn at the next step exactly as the engine burns
// the same painted surface handed to it whole.
TEST(Painting, PaintedHeatBurnsLikeTheSameSurfaceInTheEngine) {
    constexpr int QuietTicks = 60;
    TfrmMain form(Seed);
    showPaused(form);
    FireEngine<> reference;
    reference.fixSeed(Seed);
    reference.InitFire();
    for (int tick = 0; tick < QuietTicks; ++tick) {
        emit form.Timer1->tick();
        reference.BurnStep('.');
    }
    ASSERT_EQ(form.engine().dots(), reference.dots());

    drag(form, {"heat", Qt::LeftButton, {{30, 40}, {290, 40}, {290, 45}, {30, 45}}});
    drag(form, {"water", Qt::RightButton, {{150, 30}, {150, 60}}});
    drag(form, {"dab", Qt::LeftButton, {{100, 150}}});
    ASSERT_NE(form.engine().dots(), reference.dots());
    reference.editDots() = form.engine().dots();
    for (int tick = 0; tick < 5; ++tick) {
        emit form.Timer1->tick();
        reference.BurnStep('.');
        ASSERT_EQ(form.engine().dots(), reference.dots()) << "after tick " << tick;
        ASSERT_EQ(firstDifference(onScreen(form), expectedFrame(form.engine())), QString());
    }
}

}  // namespace
}  // namespace pyrelux
