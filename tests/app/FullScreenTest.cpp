#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "AppTestSupport.h"
#include "IntervalTimer.h"
#include "PictureBox.h"
#include "uMain.h"

namespace pyrelux {
namespace {

using test::expectedFrame;
using test::expectedFullScreen;
using test::firstDifference;
using test::onScreen;
using test::showPaused;
using test::windowOnScreen;

constexpr std::uint64_t Seed = 4711;

// A key as the user presses it: to the control that has the focus, or to the window when none
// has.
void press(TfrmMain& form, Qt::Key key) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr && focus->window() == &form ? focus : &form, key);
    QTest::qWait(0);
}

QList<QAbstractButton*> controls(TfrmMain& form) {
    return {form.btnGoStop, form.btnOpen, form.rdThrow, form.rdWater, form.rdInit, form.rdNone};
}

TEST(FullScreen, F11ShowsTheFieldAndLeavingBringsBackTheFormAsItWas) {
    const struct {
        const char* name;
        std::function<void(TfrmMain&)> leave;
    } ways[] = {
        {"F11", [](TfrmMain& form) { press(form, Qt::Key_F11); }},
        {"Escape", [](TfrmMain& form) { press(form, Qt::Key_Escape); }},
        // As a window manager's own command would change it.
        {"the window's state from outside", [](TfrmMain& form) { form.showNormal(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        TfrmMain form(Seed);
        showPaused(form);
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        QTest::mouseClick(form.rdWater, Qt::LeftButton, {}, QPoint(8, 8));
        ASSERT_TRUE(form.rdWater->isChecked());
        ASSERT_EQ(QApplication::focusWidget(), form.rdWater);
        const QRect geometry = form.geometry();

        press(form, Qt::Key_Escape);  // the form itself takes no notice of Escape
        EXPECT_FALSE(form.isFullScreen());

        press(form, Qt::Key_F11);
        ASSERT_TRUE(form.isFullScreen());
        EXPECT_TRUE(form.showsFullScreen());
        EXPECT_EQ(form.geometry(), form.screen()->geometry());
        for (QAbstractButton* control : controls(form)) {
            EXPECT_FALSE(control->isVisible()) << control->objectName().toStdString();
        }
        EXPECT_EQ(
            firstDifference(windowOnScreen(form), expectedFullScreen(form.engine(), form.size())),
            QString());
        // Still paused, still pouring water once it runs.
        EXPECT_FALSE(form.Timer1->Enabled());
        EXPECT_TRUE(form.rdWater->isChecked());

        way.leave(form);
        QTest::qWait(0);
        ASSERT_FALSE(form.isFullScreen());
        EXPECT_FALSE(form.showsFullScreen());
        EXPECT_EQ(form.geometry(), geometry);
        EXPECT_EQ(form.pos(), QPoint(200, 110));
        EXPECT_EQ(form.size(), QSize(320, 317));
        EXPECT_EQ(form.minimumSize(), QSize(320, 317));
        EXPECT_EQ(form.maximumSize(), QSize(320, 317));
        const std::vector<QRect> places = {{24, 210, 97, 25},   {24, 240, 97, 25},
                                           {160, 240, 113, 17}, {160, 264, 113, 17},
                                           {160, 288, 113, 17}, {160, 216, 113, 17}};
        for (int i = 0; i < controls(form).size(); ++i) {
            QAbstractButton* control = controls(form)[i];
            SCOPED_TRACE(control->objectName().toStdString());
            EXPECT_TRUE(control->isVisible());
            EXPECT_EQ(control->geometry(), places[static_cast<std::size_t>(i)]);
        }
        EXPECT_EQ(form.btnGoStop->text(), QStringLiteral("開始"));
        EXPECT_TRUE(form.rdWater->isChecked());
        EXPECT_FALSE(form.rdNone->isChecked());
        EXPECT_EQ(QApplication::focusWidget(), form.rdWater);
        EXPECT_FALSE(form.Image->isVisible());
        EXPECT_EQ(firstDifference(onScreen(form), expectedFrame(form.engine())), QString());
        const QImage whole = windowOnScreen(form);
        EXPECT_EQ(whole.pixel(300, 250) & RGB_MASK,
                  form.palette().color(QPalette::Button).rgb() & RGB_MASK)
            << "the controls' background is back";

        // And again: the switch works both ways any number of times.
        press(form, Qt::Key_F11);
        EXPECT_TRUE(form.isFullScreen());
        press(form, Qt::Key_F11);
        EXPECT_EQ(form.geometry(), geometry);
    }
}

TEST(FullScreen, TheFireGoesOnUnderTheCheckedCommand) {
    TfrmMain form(Seed);
    showPaused(form);
    QTest::mouseClick(form.rdThrow, Qt::LeftButton, {}, QPoint(8, 8));
    ASSERT_NO_FATAL_FAILURE(test::showFullScreen(form));
    FireEngine<> reference;
    reference.fixSeed(Seed);
    reference.InitFire();
    for (int tick = 0; tick < 30; ++tick) {
        emit form.Timer1->tick();
        reference.BurnStep(' ');
    }
    ASSERT_EQ(form.engine().dots(), reference.dots());
    EXPECT_EQ(firstDifference(windowOnScreen(form), expectedFullScreen(form.engine(), form.size())),
              QString())
        << "every step reaches the screen at once";
    // Repaints show the same frame and never advance the fire.
    form.repaint();
    EXPECT_EQ(form.engine().dots(), reference.dots());
    EXPECT_EQ(firstDifference(windowOnScreen(form), expectedFullScreen(form.engine(), form.size())),
              QString());

    // The start/stop button is hidden, but the run state is its own: resumed, the ticks come
    // through the event loop.
    form.btnGoStopClick(&form);
    ASSERT_TRUE(form.Timer1->ticking());
    const Dots paused = form.engine().dots();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.engine().dots() != paused; }, 5000));
    EXPECT_TRUE(form.isFullScreen());
}

// A change of the screen's size reaches the window as a new size (under X11 from the window
// manager, which is tried end to end); here the test resizes the window itself.
TEST(FullScreen, TheFieldFollowsTheWindowsSize) {
    TfrmMain form(Seed);
    showPaused(form);
    ASSERT_NO_FATAL_FAILURE(test::showFullScreen(form));
    for (const QSize size : {QSize(640, 480), QSize(400, 250), QSize(291, 179)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        form.resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.size() == size; }));
        QTest::qWait(0);
        EXPECT_EQ(firstDifference(windowOnScreen(form), expectedFullScreen(form.engine(), size)),
                  QString());
    }
}

}  // namespace
}  // namespace pyrelux
