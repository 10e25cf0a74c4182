#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QUrl>

#include "AppTestSupport.h"
#include "IntervalTimer.h"
#include "PictureBox.h"
#include "PictureDialog.h"
#include "PictureFixtures.h"
#include "uMain.h"

namespace pyrelux {
namespace {

using fixtures::BitmapFile;
using fixtures::Bytes;
using test::expectedFrame;
using test::firstDifference;
using test::MessageBoxWatcher;
using test::ModalWatcher;
using test::onScreen;
using test::pathIn;
using test::showPaused;
using test::writeIn;

constexpr std::uint64_t Seed = 777;

// The surface a picture of the fixtures' pattern imports as: its red, 255 outside it.
Dots patternSurface(int width, int height) {
    Dots dots{};
    for (int y = 0; y < SurfaceHeight; ++y) {
        for (int x = 0; x < SurfaceWidth; ++x) {
            PutDot(dots, x, y, x < width && y < height ? fixtures::patternRed(x, y) : 255);
        }
    }
    return dots;
}

// What a test does in the open dialog.
struct DialogAction {
    // Typed into the name field, then Enter; nothing: Escape.
    std::optional<QString> typed = std::nullopt;
    // Counted from 1, chosen before typing.
    std::optional<int> filterEntry = std::nullopt;
};

class PictureImport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(showPaused(form));  // the surface changes only by imports
        // A fire with some heat in it, so that "unchanged" means something.
        form.rdThrow->setChecked(true);
        for (int tick = 0; tick < 40; ++tick) {
            form.Timer1Timer(form.Timer1);
        }
    }

    QString write(const QString& name, const Bytes& bytes) { return writeIn(folder, name, bytes); }

    // Waits until the dialog's folder is listed (every folder these tests type in holds a bitmap).
    static void waitForListing(PictureDialog& dialog) {
        auto* model = dialog.findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        const QModelIndex folderIndex = model->index(dialog.directory().absolutePath());
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(folderIndex) > 0; }));
        QCoreApplication::processEvents();
    }

    // Presses the load button and does action in the dialog; returns what the dialog showed
    // when it opened: the name in its name field and its filter entry.
    std::pair<QString, int> load(const DialogAction& action) {
        std::pair<QString, int> opened;
        ModalWatcher<PictureDialog> watcher([&](PictureDialog& dialog) {
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            opened = {name->text(), types->currentIndex() + 1};
            if (action.filterEntry) {
                types->setCurrentIndex(*action.filterEntry - 1);
                types->activated(*action.filterEntry - 1);
            }
            if (action.typed) {
                // The folder's listing comes in from the file model's own thread, and when it
                // does the dialog selects the last chosen file, whose name replaces the field's
                // unless the field has the focus: so wait for both before typing.
                EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
                waitForListing(dialog);
                name->setFocus();
                // Set whole: typed key by key, the completer's popup may take the Enter.
                name->setText(*action.typed);
                QTest::keyClick(name, Qt::Key_Return);
            } else {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            }
            if (dialog.isVisible()) {
                ADD_FAILURE() << "the dialog stayed open";
                dialog.reject();
            }
        });
        QTest::mouseClick(form.btnOpen, Qt::LeftButton);
        EXPECT_TRUE(watcher.wait());
        return opened;
    }

    test::ScratchFolder folder;
    TfrmMain form{Seed};
};

TEST_F(PictureImport, EachImportReplacesTheWholeSurfaceAndShowsIt) {
    const struct {
        const char* name;
        int width;
        int height;
    } pictures[] = {
        {"large.bmp", 400, 260},   // only the top-left 320 x 200 counts
        {"SMALL.BMP", 100, 50},    // 255 where it has no pixel, the strip included
        {"exact.bmp", 320, -200},  // top-down rows
    };
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.name);
        const QString path =
            write(QString::fromLatin1(picture.name),
                  buildBitmap(BitmapFile{.width = picture.width, .height = picture.height}));
        load({.typed = path});

        EXPECT_EQ(form.engine().dots(), patternSurface(picture.width, std::abs(picture.height)));
        EXPECT_EQ(firstDifference(onScreen(form), expectedFrame(form.engine())), QString());
        EXPECT_EQ(form.Image->picture().width(), picture.width);
        EXPECT_FALSE(form.Timer1->Enabled());
        EXPECT_TRUE(form.rdThrow->isChecked());
    }
}

TEST_F(PictureImport, FailedImportIsShownAndChangesNothing) {
    const QString held = write(QStringLiteral("held.bmp"), buildBitmap(BitmapFile{}));
    load({.typed = held});
    form.Timer1Timer(form.Timer1);  // burn the import a little: the surface differs from it

    const struct {
        const char* name;
        std::optional<Bytes> bytes;  // nothing: the file does not exist
        std::string message;         // "%s" stands for the full path
        PictureKind heldAfter;
        int heldWidthAfter;
    } cases[] = {
        {"missing.bmp", std::nullopt, "ﾌｧｲﾙ %s は開けません.", PictureKind::Bitmap, 5},
        {"photo.jpg", Bytes(64, 0xFF), "拡張子 .jpg の画像形式は処理できません.",
         PictureKind::Bitmap, 5},
        {"noextension", Bytes(64, 0), "拡張子 . の画像形式は処理できません.", PictureKind::Bitmap,
         5},
        {"other.bmp", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "ﾋﾞｯﾄﾏｯﾌﾟｲﾒｰｼﾞが不正です.", PictureKind::Bitmap, 5},
        {"short.bmp", Bytes{'B', 'M', 0}, "ｽﾄﾘｰﾑからの読み込みｴﾗｰ.", PictureKind::Bitmap, 5},
        {"flame.ico", fixtures::buildIcon({}), "ﾋﾞｯﾄﾏｯﾌﾟを持っている時のみｲﾒｰｼﾞの変更が可能です.",
         PictureKind::Icon, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.bytes ? write(QString::fromUtf8(c.name), *c.bytes)
                                     : pathIn(folder, QString::fromUtf8(c.name));
        const Dots dots = form.engine().dots();
        const auto heatLine = form.engine().HeatLine();
        const QImage screen = onScreen(form);

        MessageBoxWatcher box;
        load({.typed = path});
        const auto seen = box.wait();

        ASSERT_TRUE(seen);
        QString message = QString::fromStdString(c.message);
        message.replace(QStringLiteral("%s"), path);
        EXPECT_EQ(seen->text, message);
        EXPECT_EQ(seen->icon, QMessageBox::Critical);
        EXPECT_EQ(form.engine().dots(), dots);
        for (int i = HeatLineFirst; i <= HeatLineLast; ++i) {
            ASSERT_EQ(form.engine().HeatLine()[i], heatLine[i]) << "heat-line cell " << i;
        }
        EXPECT_EQ(firstDifference(onScreen(form), screen), QString());
        EXPECT_FALSE(form.Timer1->Enabled());
        EXPECT_TRUE(form.rdThrow->isChecked());
        EXPECT_EQ(form.Image->picture().kind(), c.heldAfter);
        EXPECT_EQ(form.Image->picture().width(), c.heldWidthAfter);
    }
}

TEST_F(PictureImport, DialogReopensOnTheLastChoiceAndACancelKeepsIt) {
    const Dots before = form.engine().dots();
    EXPECT_EQ(load({}).second, PictureFilterIndex) << "the bitmap entry comes first";
    EXPECT_EQ(form.engine().dots(), before) << "a cancel imports nothing";

    const QString chosen = write(QStringLiteral("chosen.bmp"), buildBitmap(BitmapFile{}));
    load({.typed = chosen, .filterEntry = 1});
    load({.typed = std::nullopt, .filterEntry = 5});  // browsed elsewhere, then cancelled

    const auto [name, entry] = load({});
    EXPECT_EQ(pathIn(folder, name), chosen);
    EXPECT_EQ(entry, 1);
    EXPECT_EQ(form.OpenPictureDialog->FileName(), chosen);
    EXPECT_TRUE(form.OpenPictureDialog->defaultSuffix().isEmpty());
}

TEST_F(PictureImport, TypedFolderOpensWithoutLeavingTheNameCompletionOpen) {
    QDir(folder.path()).mkpath(QStringLiteral("full/inner"));
    QDir(folder.path()).mkpath(QStringLiteral("full/other"));
    QDir(folder.path()).mkpath(QStringLiteral("empty"));
    const struct {
        const char* typed;  // below the test's folder
        const char* opened;
        const char* typedAfter;  // opens the list again
    } cases[] = {
        {"full/", "full", "i"},
        {"full", "full", "/"},
        {"empty", "empty", nullptr},
        {"full/inner", "full/inner", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString folderToOpen = QString::fromStdString(folder / c.opened);
        bool listed = false;
        QString opened;
        bool listShownAfter = true;
        bool listedAgain = false;
        ModalWatcher<PictureDialog> watcher([&](PictureDialog& dialog) {
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QAbstractItemView* list = name->completer()->popup();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
            // Only the last key is typed: the list opens on it, and no half-typed path leaves
            // a folder selected in the dialog's own list.
            const QString typed = QString::fromStdString(folder / c.typed);
            name->setText(typed.chopped(1));
            QTest::keyClicks(name, typed.right(1));
            // The list fills from the file system in the background.
            listed = QTest::qWaitFor([list] { return list->isVisible(); }, 2000);
            // Enter goes where a user's would: to the list while it is open.
            QWidget* popup = QApplication::activePopupWidget();
            QTest::keyClick(popup != nullptr ? popup : name, Qt::Key_Return);
            static_cast<void>(
                QTest::qWaitFor([&] { return dialog.directory().absolutePath() == folderToOpen; }));
            QTest::qWait(200);  // long enough for the new folder's entries to come in
            opened = dialog.directory().absolutePath();
            listShownAfter = list->isVisible();
            if (c.typedAfter != nullptr) {
                QTest::keyClicks(name, QString::fromLatin1(c.typedAfter));
                listedAgain = QTest::qWaitFor([list] { return list->isVisible(); }, 2000);
                QTest::qWait(50);  // and it stays
                listedAgain = listedAgain && list->isVisible();
            }
            dialog.reject();
        });
        QTest::mouseClick(form.btnOpen, Qt::LeftButton);
        ASSERT_TRUE(watcher.wait());
        EXPECT_TRUE(listed) << "the completion list never opened while typing";
        EXPECT_EQ(opened.toStdString(), folderToOpen.toStdString());
        EXPECT_FALSE(listShownAfter);
        EXPECT_EQ(listedAgain, c.typedAfter != nullptr) << "typing again lists again";
    }
}

TEST_F(PictureImport, FireBurnsBehindTheOpenDialog) {
    form.btnGoStopClick(&form);  // running again
    const Dots before = form.engine().dots();
    bool burned = false;
    ModalWatcher<PictureDialog> watcher([&](PictureDialog& dialog) {
        burned = QTest::qWaitFor([&] { return form.engine().dots() != before; }, 5000);
        dialog.reject();
    });
    QTest::mouseClick(form.btnOpen, Qt::LeftButton);
    ASSERT_TRUE(watcher.wait());
    EXPECT_TRUE(burned);
}

TEST_F(PictureImport, DroppedFileIsImportedLikeAChosenOne) {
    const QString path =
        write(QStringLiteral("dropped.bmp"), buildBitmap(BitmapFile{.width = 320, .height = 200}));
    const auto drop = [this](QMimeData& data) {
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&form, &enter);
        QDropEvent dropped(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&form, &dropped);
        return enter.isAccepted();
    };
    const Dots before = form.engine().dots();
    QMimeData text;
    text.setText(path);
    EXPECT_FALSE(drop(text));
    QMimeData two;
    two.setUrls({QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)});
    EXPECT_FALSE(drop(two));
    EXPECT_EQ(form.engine().dots(), before) << "anything but one file is ignored";

    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(path)});
    EXPECT_TRUE(drop(file));
    EXPECT_EQ(form.engine().dots(), patternSurface(320, 200));

    MessageBoxWatcher box;
    QMimeData missing;
    missing.setUrls({QUrl::fromLocalFile(pathIn(folder, QStringLiteral("gone.bmp")))});
    EXPECT_TRUE(drop(missing));
    const auto seen = box.wait();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->text.startsWith(QStringLiteral("ﾌｧｲﾙ "))) << seen->text.toStdString();
    EXPECT_EQ(form.engine().dots(), patternSurface(320, 200));
}

TEST(PicturePreview, ShowsWhatTheReaderSees) {
    test::ScratchFolder folder;
    const auto write = [&folder](const char* name, const Bytes& bytes) {
        return writeIn(folder, QString::fromLatin1(name), bytes);
    };
    const struct {
        QString path;
        const char* description;
        bool picture;
    } cases[] = {
        {write("wide.bmp", buildBitmap(BitmapFile{.width = 640, .height = 400})), "640 × 400",
         true},
        {write("flame.ico", fixtures::buildIcon({})), "ｱｲｺﾝ 32 × 48", false},
        {write("broken.bmp", Bytes(20, 0)), "", false},
        {write("notes.txt", Bytes(20, 'a')), "", false},
        {QString::fromStdString(folder.path().string()), "", false},
    };
    PicturePreview preview;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        preview.showPicture(c.path);
        EXPECT_EQ(preview.descriptionLabel()->text(), QString::fromUtf8(c.description));
        EXPECT_EQ(!preview.pictureLabel()->pixmap().isNull(), c.picture);
    }
    // A bitmap's red, whatever its green and blue, in the fire's colours.
    constexpr std::uint8_t red = 200;
    Bytes rows;
    for (int i = 0; i < 2 * 4; ++i) {
        rows.insert(rows.end(), {static_cast<std::uint8_t>(i * 30), 90, red});  // blue, green, red
    }
    preview.showPicture(
        write("red.bmp", buildBitmap(BitmapFile{.width = 4, .height = 2, .pixels = rows})));
    BmpInfo fire;
    MakePalette(fire);
    const QImage shown = preview.pictureLabel()->pixmap().toImage();
    ASSERT_FALSE(shown.isNull());
    for (const QPoint corner : {QPoint(0, 0), QPoint(shown.width() - 1, shown.height() - 1)}) {
        EXPECT_EQ(shown.pixel(corner) & RGB_MASK, frameColours(fire)[red] & RGB_MASK);
    }
}

}  // namespace
}  // namespace pyrelux
