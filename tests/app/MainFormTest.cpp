/*
 * Drives the main form with mouse clicks and timer ticks, then checks its controls, its fire
 * surface and its pixels. Many of the tests pause the form and step it themselves, so that the
 * surface depends only on the seed and the ticks they send. A separate FireEngine given the same
 * seed and the same commands then supplies the expected surface. Tests that need the real timer
 * wait on the event loop with a time limit. The failure tests provoke a refused timer start or a
 * failed presentation and check both the message box and the state left behind.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QPushButton>
#include <QRadioButton>

#include "AppTestSupport.h"
#include "Application.h"
#include "IntervalTimer.h"
#include "PictureBox.h"
#include "PictureDialog.h"
#include "uMain.h"

namespace pyrelux {
namespace {

using test::expectedFrame;
using test::firstDifference;
using test::MessageBoxWatcher;
using test::onScreen;
using test::showPaused;

// Forms and reference engines share this seed; their surfaces can be compared dot for dot only if
// both start from it.
constexpr std::uint64_t Seed = 20240611;

// A form shown on the offscreen screen, its fire paused unless a test resumes it.
class MainForm : public ::testing::Test {
protected:
    // Renders the form anew, cropped to the picture, instead of reading what is already on the
    // screen.
    static QImage pictureArea(QWidget& form) { return form.grab(PictureRect).toImage(); }

    static void click(QAbstractButton* button) {
        // Clicks near the left edge at half height, because a radio button can ignore a click to
        // the right of its caption, where the centre of a wide button may lie.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
};

TEST_F(MainForm, LayoutHoldsEveryControlWhereItBelongs) {
    TfrmMain form(Seed);
    const struct {
        QAbstractButton* control;
        const char* name;
        QRect geometry;
        const char* caption;
    } controls[] = {
        {form.btnGoStop, "btnGoStop", {24, 210, 97, 25}, "停止"},
        {form.btnOpen, "btnOpen", {24, 240, 97, 25}, "画像読み込み"},
        {form.rdThrow, "rdThrow", {160, 240, 113, 17}, "もっと燃やす"},
        {form.rdWater, "rdWater", {160, 264, 113, 17}, "水をかける"},
        {form.rdInit, "rdInit", {160, 288, 113, 17}, "初期化"},
        {form.rdNone, "rdNone", {160, 216, 113, 17}, "何もしない"},
    };
    // A child counts as visible only once its window is shown, so this comes before the isVisible
    // checks.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    std::vector<QWidget*> tabOrder;
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.control->objectName(), QString::fromLatin1(c.name));
        EXPECT_EQ(c.control->parentWidget(), &form);
        EXPECT_EQ(c.control->geometry(), c.geometry);
        EXPECT_EQ(c.control->text(), QString::fromUtf8(c.caption));
        EXPECT_TRUE(c.control->isVisible());
        tabOrder.push_back(c.control);
    }
    // The tab order is that of the table; it comes round again after rdNone.
    for (std::size_t i = 0; i < tabOrder.size(); ++i) {
        QWidget* next = tabOrder[i]->nextInFocusChain();
        // The focus chain also contains widgets that take no focus; Tab passes over them, and so
        // does this loop.
        while (next->focusPolicy() == Qt::NoFocus) {
            next = next->nextInFocusChain();
        }
        // The modulo closes the circle: after the last of the six controls, (5 + 1) % 6 = 0
        // expects btnGoStop again.
        EXPECT_EQ(next, tabOrder[(i + 1) % tabOrder.size()]) << "after " << controls[i].name;
    }
    EXPECT_TRUE(form.rdNone->isChecked());
    EXPECT_FALSE(form.rdThrow->isChecked() || form.rdWater->isChecked() ||
                 form.rdInit->isChecked());

    EXPECT_EQ(form.Image->parentWidget(), &form);
    // The top edge at 392 lies below the form's height of 317, so Image is outside the window as
    // well as hidden.
    EXPECT_EQ(form.Image->geometry(), QRect(0, 392, 320, 200));
    EXPECT_FALSE(form.Image->isVisible());

    EXPECT_EQ(form.windowTitle(), QStringLiteral("Pyrelux Ver1.00"));
    EXPECT_EQ(form.size(), QSize(320, 317));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "the user cannot resize the window";
    EXPECT_EQ(form.pos(), QPoint(200, 110));
    EXPECT_FALSE(form.windowIcon().isNull());
    EXPECT_EQ(form.font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_EQ(form.font().pixelSize(), 12);
    // font() tells which family was asked for, QFontInfo which one was found: the test relies on
    // IPAPGothic standing in at the same 12 pixels.
    EXPECT_EQ(QFontInfo(form.font()).family(), QStringLiteral("IPAPGothic"));
    EXPECT_EQ(QFontInfo(form.font()).pixelSize(), 12);

    EXPECT_EQ(form.Timer1->Interval(), 100);
    EXPECT_TRUE(form.Timer1->Enabled());
    // The combo box looked up below exists only in Qt's own dialog, not in a native one.
    EXPECT_TRUE(form.OpenPictureDialog->testOption(QFileDialog::DontUseNativeDialog));
    // The dialog shows the five descriptions exactly, the bitmap entry selected.
    const auto* types =
        form.OpenPictureDialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    QStringList shown;
    for (int i = 0; i < types->count(); ++i) {
        shown.append(types->itemText(i));
    }
    EXPECT_EQ(
        shown,
        QStringList({QStringLiteral("すべてのﾌｧｲﾙ (*.bmp;*.ico;*.emf;*.wmf)"),
                     QStringLiteral("ﾋﾞｯﾄﾏｯﾌﾟ (*.bmp)"), QStringLiteral("ｱｲｺﾝ (*.ico)"),
                     QStringLiteral("ｴﾝﾊﾝｽ ﾒﾀﾌｧｲﾙ (*.emf)"), QStringLiteral("ﾒﾀﾌｧｲﾙ (*.wmf)")}));
    EXPECT_EQ(types->currentIndex(), 1);
    // The stored filter ends in a second, space-separated pattern list that the combo box does not
    // show. value(0) yields an empty string if there are no filters, so the check fails without an
    // invalid access.
    EXPECT_EQ(form.OpenPictureDialog->nameFilters().value(0),
              QStringLiteral("すべてのﾌｧｲﾙ (*.bmp;*.ico;*.emf;*.wmf) (*.bmp *.ico *.emf *.wmf)"));
}

TEST_F(MainForm, EnlargedWindowKeepsPictureAndControlsInPlace) {
    TfrmMain form(Seed);
    showPaused(form);
    const QImage before = pictureArea(form);
    // Minimum and maximum size are equal, so the resize would be cut back to 320 x 317 unless the
    // maximum is lifted first.
    form.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    form.resize(640, 480);
    // Even a wait of zero processes the pending events, here those caused by the resize.
    QTest::qWait(0);

    EXPECT_EQ(firstDifference(pictureArea(form), before), QString());
    EXPECT_EQ(form.btnGoStop->geometry(), QRect(24, 210, 97, 25));
    EXPECT_EQ(form.rdInit->geometry(), QRect(160, 288, 113, 17));
    // Image starts at row 392, which the enlarged height of 480 now includes, so only its being
    // hidden keeps it out of the window.
    EXPECT_FALSE(form.Image->isVisible());
    const QImage whole = form.grab().toImage();
    // This point and the next lie outside the normal 320 x 317 window and must show the plain
    // background. The mask drops the alpha byte, leaving only the colour to compare.
    EXPECT_EQ(whole.pixel(500, 100) & RGB_MASK,
              form.palette().color(QPalette::Button).rgb() & RGB_MASK);
    EXPECT_EQ(whole.pixel(400, 450) & RGB_MASK,
              form.palette().color(QPalette::Button).rgb() & RGB_MASK);
}

TEST_F(MainForm, PictureAreaShowsTheResetFrame) {
    TfrmMain form(Seed);
    showPaused(form);
    // The reference is seeded and reset but never stepped, which is the state a form paused from
    // the start must still show.
    FireEngine<> reference;
    reference.fixSeed(Seed);
    reference.InitFire();

    const QImage expected = expectedFrame(reference);
    EXPECT_EQ(firstDifference(pictureArea(form), expected), QString());
    EXPECT_EQ(firstDifference(onScreen(form), expected), QString());
    // The reset frame: the palette strip over black.
    const auto colours = frameColours(reference.bmpInfo());
    // Row 20 is the strip's last, where column 200 has colour 200. One row lower, and at column
    // 300 beyond the strip's right end, colour 0 shows.
    EXPECT_EQ(expected.pixel(200, 20), colours[200]);
    EXPECT_EQ(expected.pixel(200, 21), colours[0]);
    EXPECT_EQ(expected.pixel(300, 0), colours[0]);
}

TEST_F(MainForm, PaintsShowTheCurrentFrameWithoutAdvancingTheFire) {
    TfrmMain form(Seed);
    showPaused(form);
    // Thirty steps under rdThrow move the surface away from the reset frame, so that a stale
    // picture would be noticed.
    for (int tick = 0; tick < 30; ++tick) {
        form.rdThrow->setChecked(true);
        form.Timer1Timer(form.Timer1);
    }
    // A copy taken before any of the paints below, to reveal a step that one of them might
    // trigger.
    const Dots dots = form.engine().dots();
    const QImage expected = expectedFrame(form.engine());

    // repaint paints at once, while update only queues a paint, which qWait then delivers.
    form.repaint();
    form.update();
    QTest::qWait(0);
    const QImage whole = pictureArea(form);
    const QRect part(100, 150, 40, 30);
    const QImage partial = form.grab(part).toImage();

    EXPECT_EQ(form.engine().dots(), dots);
    EXPECT_EQ(firstDifference(whole, expected), QString());
    // The partial grab has its own origin, so it is compared with the same rectangle cut out of
    // the whole frame.
    EXPECT_EQ(firstDifference(partial, expected.copy(part)), QString());
    EXPECT_EQ(firstDifference(onScreen(form), expected), QString());
}

TEST_F(MainForm, EveryStepReachesTheScreenAtOnce) {
    TfrmMain form(Seed);
    showPaused(form);
    click(form.rdThrow);
    for (int tick = 0; tick < 5; ++tick) {
        emit form.Timer1->tick();
        // The loop processes no events between the tick and this comparison, so a handler that
        // merely queued a paint would not be enough.
        ASSERT_EQ(firstDifference(onScreen(form), expectedFrame(form.engine())), QString())
            << "after tick " << tick;
    }
}

TEST_F(MainForm, EachTickIssuesTheCommandOfTheSelectedButton) {
    using Selection = std::vector<std::pair<QRadioButton * TfrmMain::*, int>>;
    // The buttons are pointers to members because each case creates its own form; form.*button
    // picks the button in that one.
    const struct {
        const char* name;
        Selection selection;  // buttons clicked in turn, each held for a number of ticks
        std::vector<char> commands;
    } cases[] = {
        {"none", {{&TfrmMain::rdNone, 8}}, std::vector<char>(8, '.')},
        {"throw", {{&TfrmMain::rdThrow, 8}}, std::vector<char>(8, ' ')},
        {"water", {{&TfrmMain::rdWater, 8}}, std::vector<char>(8, 'w')},
        {"init", {{&TfrmMain::rdInit, 8}}, std::vector<char>(8, 'c')},
        {"init, then none again",
         {{&TfrmMain::rdInit, 3}, {&TfrmMain::rdNone, 5}},
         {'c', 'c', 'c', '.', '.', '.', '.', '.'}},
    };
    // Every case starts from a fire built under rdThrow, so that each command shows.
    constexpr int BuildUpTicks = 25;
    // Repeats a form's run on a bare engine: same seed, same reset, 25 steps of ' ', then one step
    // per listed command. For "init, then none again" both sides make 25 + 3 + 5 = 33 steps.
    const auto referenceRun = [](const std::vector<char>& commands) {
        FireEngine<> engine;
        engine.fixSeed(Seed);
        engine.InitFire();
        for (int tick = 0; tick < BuildUpTicks; ++tick) {
            engine.BurnStep(' ');
        }
        for (char command : commands) {
            engine.BurnStep(command);
        }
        return engine.dots();
    };
    // The four commands must leave four different surfaces, or the comparison proves nothing.
    const std::array<Dots, 4> distinct = {
        referenceRun(std::vector<char>(8, '.')), referenceRun(std::vector<char>(8, ' ')),
        referenceRun(std::vector<char>(8, 'w')), referenceRun(std::vector<char>(8, 'c'))};
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        for (std::size_t j = i + 1; j < distinct.size(); ++j) {
            ASSERT_NE(distinct[i], distinct[j]) << i << " and " << j;
        }
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new form for each case starts again from the seed, as referenceRun does.
        TfrmMain form(Seed);
        showPaused(form);
        // Selected before the first tick, so that all 25 build-up ticks issue ' '; one under
        // another button would make the two runs diverge.
        click(form.rdThrow);
        for (int tick = 0; tick < BuildUpTicks; ++tick) {
            emit form.Timer1->tick();
        }
        for (const auto& [button, ticks] : c.selection) {
            click(form.*button);
            // A click that missed would leave the previous command in force and make the final
            // comparison misleading.
            ASSERT_TRUE((form.*button)->isChecked());
            for (int tick = 0; tick < ticks; ++tick) {
                emit form.Timer1->tick();
            }
        }
        EXPECT_EQ(form.engine().dots(), referenceRun(c.commands));
    }
}

TEST_F(MainForm, StartStopButtonFollowsTheRunState) {
    TfrmMain form(Seed);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Enabled is the requested state, ticking whether the timer really runs. They agree here, but
    // part when a start is refused.
    const auto expectState = [&form](bool running) {
        EXPECT_EQ(form.Timer1->Enabled(), running);
        EXPECT_EQ(form.Timer1->ticking(), running);
        EXPECT_EQ(form.btnGoStop->text(),
                  running ? QStringLiteral("停止") : QStringLiteral("開始"));
    };
    expectState(true);
    // Running: the ticks come through the event loop.
    const Dots reset = form.engine().dots();
    // The wait ends as soon as a tick changes the surface; 5000 ms is only the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.engine().dots() != reset; }, 5000));

    QTest::mouseClick(form.btnGoStop, Qt::LeftButton);
    expectState(false);
    const Dots paused = form.engine().dots();
    click(form.rdThrow);  // a new choice while paused changes nothing yet
    // At an interval of 100 ms, a timer still running would tick about three times in this span.
    QTest::qWait(350);
    EXPECT_EQ(form.engine().dots(), paused);

    QTest::mouseClick(form.btnGoStop, Qt::LeftButton);
    expectState(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.engine().dots() != paused; }, 5000));
}

TEST_F(MainForm, RefusedTimerIsReportedAndTriedAgainAfterAPause) {
    TfrmMain form(Seed);
    showPaused(form);
    // Set while the timer is paused, so the refusal comes only when the button asks for a start.
    form.Timer1->setInterval(-1);  // Qt refuses to start a timer with a negative interval

    // Created before the click, because a modal box would hold up the click until something closes
    // it.
    MessageBoxWatcher watcher;
    QTest::mouseClick(form.btnGoStop, Qt::LeftButton);
    const auto box = watcher.wait();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, QStringLiteral("ﾀｲﾏｰを取得できません."));
    // After the refusal the form still counts as running, though nothing ticks. The next click
    // therefore pauses it, and only the one after that tries the timer again.
    EXPECT_EQ(form.btnGoStop->text(), QStringLiteral("停止"));
    EXPECT_TRUE(form.Timer1->Enabled());
    EXPECT_FALSE(form.Timer1->ticking());

    QTest::mouseClick(form.btnGoStop, Qt::LeftButton);
    EXPECT_EQ(form.btnGoStop->text(), QStringLiteral("開始"));
    EXPECT_FALSE(form.Timer1->Enabled());

    form.Timer1->setInterval(100);
    QTest::mouseClick(form.btnGoStop, Qt::LeftButton);
    EXPECT_EQ(form.btnGoStop->text(), QStringLiteral("停止"));
    EXPECT_TRUE(form.Timer1->ticking());
}

// A form whose next presentations fail.
class FailingForm : public TfrmMain {
public:
    using TfrmMain::TfrmMain;
    // Each failed presentation uses up one.
    int failuresLeft = 0;
    // Counts only the presentations that succeeded.
    int presented = 0;

protected:
    void ShowFrame() override {
        if (failuresLeft > 0) {
            // Counted down before the throw, so a value of 1 fails exactly one presentation and
            // lets the next one through.
            --failuresLeft;
            throw std::runtime_error("ﾃｽﾄで失敗させました");
        }
        TfrmMain::ShowFrame();
        ++presented;
    }
};

TEST_F(MainForm, FailureInAHandlerIsShownAndTheFireGoesOn) {
    const struct {
        const char* name;
        std::function<void(FailingForm&)> trigger;
    } cases[] = {
        {"tick", [](FailingForm&) {}},  // the running timer's next tick fails
        {"paint", [](FailingForm& form) { form.repaint(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FailingForm form(Seed);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        MessageBoxWatcher watcher;
        // Set only after the window is exposed and the watcher exists; earlier, the first paint
        // could use up the failure unobserved.
        form.failuresLeft = 1;
        c.trigger(form);
        const auto box = watcher.wait();

        ASSERT_TRUE(box);
        EXPECT_EQ(box->title, Application::instance()->title());
        // The box ends the text with a full stop that the exception's message lacks.
        EXPECT_EQ(box->text, QStringLiteral("ﾃｽﾄで失敗させました."));
        EXPECT_EQ(box->icon, QMessageBox::Critical);
        EXPECT_EQ(box->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_TRUE(form.Timer1->Enabled());
        const int presented = form.presented;
        // At least three more presentations are required, so a single repaint after the box closes
        // does not pass for a running fire.
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.presented > presented + 2; }, 5000))
            << "the ticks go on after the failure";
    }
}

TEST(IntervalTimer, SettingTheSameValueChangesNothing) {
    IntervalTimer timer;
    // With this interval a start is refused, so an attempt to start shows up as an exception.
    timer.setInterval(-1);
    timer.setEnabled(false);  // already off: no start is tried, so nothing is refused
    EXPECT_FALSE(timer.Enabled());
    EXPECT_THROW(timer.setEnabled(true), EOutOfResources);
    // The flag stays set although the start threw, which is why the next call finds nothing to
    // change.
    EXPECT_TRUE(timer.Enabled());
    EXPECT_NO_THROW(timer.setEnabled(true)) << "already on: no second attempt";
    EXPECT_FALSE(timer.ticking());
}

}  // namespace
}  // namespace pyrelux
