/*
 * Checks how a title is derived from an executable's path, how a failure becomes the text of a
 * message box, how forms are created and destroyed, and what the program prints without a display.
 * The title and form tests share the one Application made by the test program's main; the form
 * test needs it to have no main form yet and leaves it so again. The last test runs the real
 * executable as a child process and judges it by exit status and error output.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWidget>

#include "AppTestSupport.h"
#include "Application.h"
#include "PictureFailures.h"

namespace pyrelux {
namespace {

using test::MessageBoxWatcher;

// The folder goes first, then everything from the first dot, and the rest is lowered except its
// first character. In "/tmp/.hidden" the first dot is also the first character, so the title is
// empty.
TEST(ApplicationTitle, FollowsTheExecutableName) {
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"/usr/bin/pyrelux", "pyrelux"},
        {"pyrelux", "pyrelux"},
        {"/opt/Games/PYRELUX", "Pyrelux"},     // the first character is left as it is
        {"/opt/Pyrelux.Game.bin", "Pyrelux"},  // cut at the first dot
        {"/home/me/fire.d/Burn", "Burn"},      // a dot in a folder plays no part
        {"/tmp/ÉTINCELLE.x", "Étincelle"},     // lower case beyond ASCII
        {"/tmp/.hidden", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(titleFromExecutable(QString::fromUtf8(c.path)), QString::fromUtf8(c.title))
            << c.path;
    }
}

// The expected text is the test executable's own name, so renaming that target breaks this test.
TEST(ApplicationTitle, IsThatOfTheRunningExecutable) {
    ASSERT_NE(Application::instance(), nullptr);
    EXPECT_EQ(Application::instance()->title(), QStringLiteral("app_tests"));
}

// The parameter's own type is what gets stored, so 42 arrives as an int and not as a
// std::exception.
std::exception_ptr raised(auto failure) {
    return std::make_exception_ptr(failure);
}

// The last character is compared with the dot, 0x2E: a slash (0x2F) gets one added, a dash (0x2D)
// or comma (0x2C) does not. An empty message has no last character and stays empty.
TEST(FailureText, AppendsADotAfterACharacterAboveTheDot) {
    const struct {
        const char* name;
        std::exception_ptr failure;
        const char* text;
    } cases[] = {
        {"kana", raised(std::runtime_error("ﾀｲﾏｰを取得できません")), "ﾀｲﾏｰを取得できません."},
        {"letter", raised(std::runtime_error("no timer")), "no timer."},
        {"slash sorts above", raised(std::runtime_error("path/")), "path/."},
        {"dot", raised(std::runtime_error("done.")), "done."},
        {"comma sorts below", raised(std::runtime_error("a,")), "a,"},
        {"dash sorts below", raised(std::runtime_error("a-")), "a-"},
        {"empty", raised(std::runtime_error("")), ""},
        {"picture failure", raised(EInvalidGraphic::invalidBitmap()), "ﾋﾞｯﾄﾏｯﾌﾟｲﾒｰｼﾞが不正です."},
        {"memory", raised(std::bad_alloc()), "ﾒﾓﾘが足りません."},
        {"not an exception class", raised(42), "不明な例外が発生しました."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureText(c.failure), QString::fromUtf8(c.text)) << c.name;
    }
}

// A form that records whether the reference named it while it was being constructed.
class ProbeForm : public QWidget {
public:
    static inline ProbeForm* instance = nullptr;
    static inline bool namedDuringConstruction = false;

    // The result is recorded before the throw and in a static member, so it outlives a
    // construction that fails.
    explicit ProbeForm(bool fail) {
        namedDuringConstruction = instance == this;
        if (fail) {
            throw std::runtime_error("ﾌｫｰﾑを作れません");
        }
    }
};

TEST(ApplicationCreateForm, NamesTheFormWhileItIsConstructed) {
    Application& application = *Application::instance();
    ASSERT_EQ(application.mainForm(), nullptr);

    // Must exist before CreateForm: a box that blocks inside the call can be dismissed only by a
    // timer that is already running.
    MessageBoxWatcher watcher;
    application.CreateForm(ProbeForm::instance, true);
    const auto box = watcher.wait();
    EXPECT_TRUE(ProbeForm::namedDuringConstruction);
    EXPECT_EQ(ProbeForm::instance, nullptr) << "a failed construction leaves no form behind";
    EXPECT_EQ(application.mainForm(), nullptr);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, QStringLiteral("ﾌｫｰﾑを作れません."));
    EXPECT_EQ(box->icon, QMessageBox::Critical);

    // Cleared so that the value left by the failed attempt cannot satisfy the next check.
    ProbeForm::namedDuringConstruction = false;
    application.CreateForm(ProbeForm::instance, false);
    EXPECT_TRUE(ProbeForm::namedDuringConstruction);
    ASSERT_NE(ProbeForm::instance, nullptr);
    EXPECT_EQ(application.mainForm(), ProbeForm::instance);

    // A second form is the application's too, but not the main form.
    ProbeForm* second = nullptr;
    application.CreateForm(second, false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(application.mainForm(), ProbeForm::instance);
    // Has to run while second is still in scope, since the application resets the caller's own
    // variables to null.
    application.destroyForms();
    EXPECT_EQ(application.mainForm(), nullptr);
    EXPECT_EQ(ProbeForm::instance, nullptr);
    EXPECT_EQ(second, nullptr);
}

TEST(ProgramStart, WithoutADisplaySaysSoInOneLineAndFails) {
    const struct {
        const char* name;
        const char* display;  // nullptr: not set
    } cases[] = {
        {"no display named", nullptr},
        {"display that is not there", ":31999"},
    };
    for (const auto& c : cases) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The test program's main may have set this to offscreen, and a child that inherited it
        // would need no display.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("DISPLAY"));
        if (c.display != nullptr) {
            environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        }
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(PYRELUX_EXECUTABLE), QStringList());
        ASSERT_TRUE(program.waitForFinished(30000)) << c.name;
        const QStringList lines = QString::fromLocal8Bit(program.readAllStandardError())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(program.exitCode(), ExitFailure) << c.name;
        // Also guards the access to lines[0] below.
        ASSERT_EQ(lines.size(), 1) << c.name << ": " << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("pyrelux: "))) << lines[0].toStdString();
    }
}

}  // namespace
}  // namespace pyrelux
