/*
 * Checks the path from a picture file to its red samples: the extension gives the kind, the loader
 * opens and reads the file, and the copy fills a fixed import area. The tests mostly walk tables
 * of cases. Fixture builders make the bytes, a scratch folder gives them a file name,
 * loadPictureFromFile reads them, and copyRedSamples fills an array that is then compared. Where a
 * failure is expected, outcomeOf turns the exception into a class and a message to compare.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include "PictureTestSupport.h"

namespace pyrelux {
namespace {

using namespace fixtures;
using test::expectFrame;
using test::FailureClass;
using test::outcomeOf;

// The text is compared exactly, so the half-width kana must stay as typed.
const std::string BitmapOnlyMessage = "ﾋﾞｯﾄﾏｯﾌﾟを持っている時のみｲﾒｰｼﾞの変更が可能です";

// The array starts as zeros, so a cell the copy fails to fill outside the picture reads 0 and not
// the 255 the tests expect there.
std::array<std::uint8_t, ImportSize> copied(const Picture& picture) {
    std::array<std::uint8_t, ImportSize> rows{};
    copyRedSamples(picture, rows);
    return rows;
}

TEST(PictureKindFor, TheExtensionAloneChoosesTheKind) {
    struct Case {
        const char* path;
        PictureKind kind;
    };
    // Letter case does not matter and only the last dot counts: archive.tar.Bmp is a bitmap, and
    // the .ico of a folder name does not make picture.bmp an icon.
    for (const Case& kindCase : {
             Case{"PIC.BMP", PictureKind::Bitmap},
             Case{"/home/user/fire.bmp", PictureKind::Bitmap},
             Case{"archive.tar.Bmp", PictureKind::Bitmap},
             Case{"folder.ico/picture.bmp", PictureKind::Bitmap},
             Case{"icon.ICO", PictureKind::Icon},
             Case{"drawing.Emf", PictureKind::Metafile},
             Case{"drawing.wmf", PictureKind::Metafile},
         }) {
        EXPECT_EQ(pictureKindFor(kindCase.path), kindCase.kind) << kindCase.path;
    }
}

TEST(PictureKindFor, AnyOtherExtensionIsNamedAsTyped) {
    struct Case {
        const char* path;
        const char* message;
    };
    // The whole extension must match, so neither .bm nor .bmpx passes for .bmp. The message keeps
    // the case as typed, and a name without an extension is reported as a lone dot, just like one
    // that ends in a dot.
    for (const Case& unknownCase : {
             Case{"photo.jpg", "拡張子 .jpg の画像形式は処理できません"},
             Case{"Photo.JPEG", "拡張子 .JPEG の画像形式は処理できません"},
             Case{"picture", "拡張子 . の画像形式は処理できません"},
             Case{"picture.", "拡張子 . の画像形式は処理できません"},
             Case{"picture.bmp.txt", "拡張子 .txt の画像形式は処理できません"},
             Case{"picture.bm", "拡張子 .bm の画像形式は処理できません"},
             Case{"picture.bmpx", "拡張子 .bmpx の画像形式は処理できません"},
             // A dot in a folder name, whatever separator follows, is no extension.
             Case{"/home/user.bmp/picture", "拡張子 . の画像形式は処理できません"},
             Case{"C:\\pictures.bmp\\fire", "拡張子 . の画像形式は処理できません"},
             Case{"pictures.bmp:stream", "拡張子 . の画像形式は処理できません"},
         }) {
        // If the call throws nothing, the outcome holds FailureClass::None and an empty message,
        // so a wrongly accepted extension fails both checks.
        const auto outcome = outcomeOf([&] { pictureKindFor(unknownCase.path); });
        EXPECT_EQ(outcome.failure, FailureClass::InvalidGraphic) << unknownCase.path;
        EXPECT_EQ(outcome.message, unknownCase.message) << unknownCase.path;
    }
}

TEST(PictureImport, BitmapsOfEverySizeFillTheTopLeftAnd255Elsewhere) {
    test::ScratchFolder folder;
    struct Case {
        const char* name;
        std::int32_t width, height;
    };
    // The three sizes match the import area, exceed it and fall short of it, so cropping and
    // filling are both covered. The mixed-case names send the extension rule through the file
    // loader as well.
    for (const Case& sizeCase : {Case{"exact.bmp", 320, 200}, Case{"LARGER.BMP", 640, 480},
                                 Case{"smaller.Bmp", 100, 50}}) {
        SCOPED_TRACE(sizeCase.name);
        // The positive height stores the rows bottom-up, while the pattern counts y from the top,
        // so a reader that did not turn the rows over would fail the comparison.
        const BitmapFile file{.width = sizeCase.width, .height = sizeCase.height};
        const Picture picture = loadPictureFromFile(folder.write(sizeCase.name, buildBitmap(file)));
        EXPECT_EQ(picture.width(), sizeCase.width);
        EXPECT_EQ(picture.height(), sizeCase.height);
        const auto rows = copied(picture);
        for (int y = 0; y < ImportHeight; ++y) {
            for (int x = 0; x < ImportWidth; ++x) {
                // For the 100 by 50 bitmap, cell (99, 49) is inside: 99 * 7 + 49 * 13 = 1330,
                // which is 50 once cut to a byte. Its right neighbour (100, 49) is outside and
                // must be 255.
                const int expected =
                    x < sizeCase.width && y < sizeCase.height ? patternRed(x, y) : 255;
                // A fatal check ends the test at the first wrong cell, so a shifted picture gives
                // one message and not thousands.
                ASSERT_EQ(rows[static_cast<std::size_t>(y * ImportWidth + x)], expected)
                    << x << ", " << y;
            }
        }
    }
}

TEST(PictureImport, PrimaryColoursGiveTheirRedComponent) {
    // 24-bit pixels, stored blue, green, red: red, white, green, blue, black, grey.
    const Bytes pixels{0, 0, 255, 255, 255, 255, 0, 255, 0, 255, 0, 0,
                       0, 0, 0,   128, 128, 128, 0, 0,   0, 0,   0, 0};
    // Six pixels take 18 bytes and a row is padded to a multiple of four, so the row ends after
    // 20; the zeros beyond the sixth pixel belong to no pixel.
    const Picture picture =
        test::read(PictureKind::Bitmap, buildBitmap({.width = 6, .height = 1, .pixels = pixels}));
    // White and red both give 255 while green and blue give 0, which tells the red component from
    // a brightness or a swapped byte order.
    const std::array<int, 6> reds{255, 255, 0, 0, 0, 128};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(picture.sample(x, 0), reds[static_cast<std::size_t>(x)]) << x;
    }
}

TEST(PictureImport, AnEmptyBitmapFileImportsWithoutPixels) {
    test::ScratchFolder folder;
    // A file of no bytes is not an error for a bitmap: it loads as a 0 by 0 picture, and the copy
    // then has nothing but 255 to write.
    const Picture picture = loadPictureFromFile(folder.write("empty.bmp", {}));
    EXPECT_EQ(picture.kind(), PictureKind::Bitmap);
    EXPECT_EQ(picture.width(), 0);
    EXPECT_EQ(picture.height(), 0);
    const auto rows = copied(picture);
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](std::uint8_t v) { return v == 255; }));
}

// Files of /proc are sized as 0 bytes by the system but have content: the message is the one the
// content earns, never an empty picture.
TEST(PictureImport, FilesSizedAsEmptyAreJudgedByWhatTheyRead) {
    test::ScratchFolder folder;
    struct Case {
        const char* name;
        const char* linkTo;
        FailureClass failure;
        std::string message;
    };
    for (const Case& unsized : {
             Case{"cpu.bmp", "/proc/cpuinfo", FailureClass::InvalidGraphic,
                  "ﾋﾞｯﾄﾏｯﾌﾟｲﾒｰｼﾞが不正です"},
             // Reading a process's memory at offset 0 fails with EIO.
             Case{"mem.bmp", "/proc/self/mem", FailureClass::ReadError, "ｽﾄﾘｰﾑからの読み込みｴﾗｰ"},
             Case{"mem.ico", "/proc/self/mem", FailureClass::ReadError, "ｽﾄﾘｰﾑからの読み込みｴﾗｰ"},
             Case{"cpu.emf", "/proc/cpuinfo", FailureClass::InvalidGraphic, "ﾒﾀﾌｧｲﾙが不正です"},
             // Far more content than any picture the system would not size: refused, not held.
             Case{"pagemap.bmp", "/proc/self/pagemap", FailureClass::OutOfResources,
                  "ﾒﾓﾘが足りません"},
         }) {
        SCOPED_TRACE(unsized.name);
        const std::string path = folder / unsized.name;
        // The kind comes from the extension, so a link gives the system file a name that selects
        // the reader under test.
        ASSERT_EQ(::symlink(unsized.linkTo, path.c_str()), 0);
        const auto outcome = outcomeOf([&] { loadPictureFromFile(path); });
        EXPECT_EQ(outcome.failure, unsized.failure);
        EXPECT_EQ(outcome.message, unsized.message);
    }
}

TEST(PictureImport, IconsAndMetafilesAreReadThenRefusedByTheCopy) {
    test::ScratchFolder folder;
    struct Case {
        const char* name;
        Bytes bytes;
        PictureKind kind;
        std::int32_t width, height;
    };
    // A stored icon side of 0 means 256. A metafile's content decides its format, so each of the
    // two formats also loads under the other's extension. The placeable box of 1440 by 720 units
    // at 1440 per inch is 1 by 0.5 inch, or 96 by 48 pixels; at 720 per inch it doubles to 192 by
    // 96.
    for (const Case& heldCase : {
             Case{"icon.ico", buildIcon({}), PictureKind::Icon, 32, 48},
             Case{"wide.ico", buildIcon({.type = 0, .width = 0, .height = 0}), PictureKind::Icon,
                  256, 256},
             Case{"no-entries.ico", buildIcon({.count = 0}), PictureKind::Icon, 0, 0},
             Case{"drawing.emf", buildEnhancedMetafile({}), PictureKind::Metafile, 96, 48},
             Case{"enhanced-named.wmf", buildEnhancedMetafile({}), PictureKind::Metafile, 96, 48},
             Case{"drawing.wmf", buildWindowsMetafile({}), PictureKind::Metafile, 96, 48},
             Case{"placeable-named.emf", buildWindowsMetafile({.unitsPerInch = 720}),
                  PictureKind::Metafile, 192, 96},
         }) {
        SCOPED_TRACE(heldCase.name);
        const Picture picture = loadPictureFromFile(folder.write(heldCase.name, heldCase.bytes));
        EXPECT_EQ(picture.kind(), heldCase.kind);
        EXPECT_EQ(picture.width(), heldCase.width);
        EXPECT_EQ(picture.height(), heldCase.height);
        std::array<std::uint8_t, ImportSize> rows{};
        // The marker 7 differs from the 255 filler, so the last check proves that a refused copy
        // leaves the caller's array untouched.
        rows.fill(7);
        const auto outcome = outcomeOf([&] { copyRedSamples(picture, rows); });
        EXPECT_EQ(outcome.failure, FailureClass::InvalidOperation);
        EXPECT_EQ(outcome.message, BitmapOnlyMessage);
        EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](std::uint8_t v) { return v == 7; }));
    }
}

TEST(PictureImport, FilesThatCannotBeOpenedNameTheirPath) {
    test::ScratchFolder folder;
    const std::string missing = folder / "missing.bmp";
    const std::string directory = folder / "folder.bmp";
    std::filesystem::create_directory(directory);
    const std::string pipe = folder / "pipe.bmp";
    // Opening a pipe for reading normally waits for a writer, and none comes here, so a loader
    // that did so would hang instead of failing.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {missing, directory, pipe}) {
        const auto outcome = outcomeOf([&] { loadPictureFromFile(path); });
        EXPECT_EQ(outcome.failure, FailureClass::FOpenError) << path;
        EXPECT_EQ(outcome.message, "ﾌｧｲﾙ " + path + " は開けません") << path;
    }
    // The extension is judged before the file is opened.
    const auto outcome = outcomeOf([&] { loadPictureFromFile(folder / "missing.png"); });
    EXPECT_EQ(outcome.message, "拡張子 .png の画像形式は処理できません");
}

}  // namespace
}  // namespace pyrelux
