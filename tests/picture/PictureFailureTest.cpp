/*
 * Checks that a picture which cannot be read is reported with the right class of failure and the
 * exact text. A table of damaged files goes through test::read, and outcomeOf turns what each read
 * throws into a class and a message to compare. A source that throws std::bad_alloc covers lack of
 * memory in the same way. The remaining tests cover the message texts themselves: how arguments
 * are filled in, and when a full stop is added for display.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "PictureTestSupport.h"

namespace pyrelux {
namespace {

using namespace fixtures;
using test::FailureClass;
using test::outcomeOf;

// These texts are compared in full, so the half-width katakana must stay half-width; the
// full-width forms are different characters and would not match.
const std::string ReadErrorMessage = "ｽﾄﾘｰﾑからの読み込みｴﾗｰ";
const std::string InvalidBitmapMessage = "ﾋﾞｯﾄﾏｯﾌﾟｲﾒｰｼﾞが不正です";
const std::string InvalidIconMessage = "ｱｲｺﾝｲﾒｰｼﾞが不正です";
const std::string InvalidMetafileMessage = "ﾒﾀﾌｧｲﾙが不正です";

// Class and message are both needed: a bad bitmap, icon and metafile share InvalidGraphic and
// differ just in their text.
struct FailureCase {
    const char* name;
    PictureKind kind;
    Bytes bytes;
    FailureClass failure;
    std::string message;
};

// The parentheses matter: Bytes{count, byte} would be a list of two elements instead of count
// copies of one byte.
Bytes repeated(std::uint8_t byte, std::size_t count) {
    return Bytes(count, byte);
}

// Rows start from a builder's default file and change the fields named, so the failure can be
// traced to them. Some rows fix the order of checks: 13 bytes of 'x' are a read error but 14 are
// an invalid bitmap, because the 14-byte file header is read whole before its signature is judged.
std::vector<FailureCase> failureCases() {
    // At 24 bytes this is longer than a bitmap's file header, so it is refused for its signature
    // and not for its length.
    const Bytes pngSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13,
                             'I',  'H', 'D', 'R', 0,    0,    0,    1,    0, 0, 0, 1};
    const PictureKind bitmap = PictureKind::Bitmap;
    // An icon needs its first 6 bytes, so 5 are a read error. Type 0x100 is stored as the bytes 0,
    // 1, which is the accepted type 1 with its bytes swapped.
    const PictureKind icon = PictureKind::Icon;
    // The two metafile forms differ when cut short: an enhanced one gives a read error, a
    // placeable one an invalid metafile. A total size of 1000 runs past the end of the file and is
    // a read error, while 108 + 8 lies inside it but leaves a record too little room, which is
    // invalid. An empty metafile is invalid too, unlike an empty icon.
    const PictureKind metafile = PictureKind::Metafile;
    const FailureClass read = FailureClass::ReadError;
    const FailureClass invalid = FailureClass::InvalidGraphic;
    // Lengths are sums of the parts before the cut: 14 + 40 + 6 ends halfway through 12 bytes of
    // masks, and 14 + 12 + 3 * 15 lacks the last of 16 core colours. The 4 GiB row has 24-bit
    // pixels: 40000 * 3 * 40000 is 4.8 billion bytes, above 4294967296. Such rows pass empty
    // pixels so that the test need not build the data. The smallest height has no positive
    // counterpart in 32 bits, so it cannot simply be negated.
    return {
        // Bitmap: a file that ends inside a part read whole.
        {"bitmap of one byte", bitmap, {'B'}, read, ReadErrorMessage},
        {"bitmap of 13 bytes", bitmap, cutTo(buildBitmap({}), 13), read, ReadErrorMessage},
        {"bitmap of 13 bytes not BM", bitmap, repeated('x', 13), read, ReadErrorMessage},
        {"bitmap ends after file header", bitmap, buildBitmap({.length = 14}), read,
         ReadErrorMessage},
        {"bitmap ends inside info header", bitmap, buildBitmap({.length = 30}), read,
         ReadErrorMessage},
        {"bitmap ends inside core header", bitmap, buildBitmap({.headerSize = 12, .length = 20}),
         read, ReadErrorMessage},
        {"bitmap ends inside colour masks", bitmap,
         buildBitmap({.bitCount = 16, .compression = 3, .length = 14 + 40 + 6}), read,
         ReadErrorMessage},
        {"bitmap ends inside colour table", bitmap,
         buildBitmap({.bitCount = 8, .length = 14 + 40 + 4 * 100}), read, ReadErrorMessage},
        {"bitmap ends inside core colour table", bitmap,
         buildBitmap({.bitCount = 4, .headerSize = 12, .length = 14 + 12 + 3 * 15}), read,
         ReadErrorMessage},
        // Bitmap: what the display cannot draw.
        {"bitmap of 14 bytes not BM", bitmap, repeated('x', 14), invalid, InvalidBitmapMessage},
        {"signature BA", bitmap, buildBitmap({.signature = "BA"}), invalid, InvalidBitmapMessage},
        {"PNG file named bmp", bitmap, pngSignature, invalid, InvalidBitmapMessage},
        {"planes 0", bitmap, buildBitmap({.planes = 0}), invalid, InvalidBitmapMessage},
        {"planes 2", bitmap, buildBitmap({.planes = 2}), invalid, InvalidBitmapMessage},
        {"core planes 2", bitmap, buildBitmap({.headerSize = 12, .planes = 2}), invalid,
         InvalidBitmapMessage},
        {"header size 16", bitmap, buildBitmap({.headerSize = 16}), invalid, InvalidBitmapMessage},
        {"header size 41", bitmap, buildBitmap({.headerSize = 41}), invalid, InvalidBitmapMessage},
        {"header size 4000000000", bitmap, buildBitmap({.headerSize = 4000000000u, .length = 60}),
         invalid, InvalidBitmapMessage},
        {"bit count 0", bitmap, buildBitmap({.bitCount = 0}), invalid, InvalidBitmapMessage},
        {"bit count 3", bitmap, buildBitmap({.bitCount = 3}), invalid, InvalidBitmapMessage},
        {"bit count 64", bitmap, buildBitmap({.bitCount = 64}), invalid, InvalidBitmapMessage},
        {"core bit count 16", bitmap, buildBitmap({.bitCount = 16, .headerSize = 12}), invalid,
         InvalidBitmapMessage},
        {"core bit count 32", bitmap, buildBitmap({.bitCount = 32, .headerSize = 12}), invalid,
         InvalidBitmapMessage},
        {"JPEG inside", bitmap, buildBitmap({.bitCount = 0, .compression = 4}), invalid,
         InvalidBitmapMessage},
        {"PNG inside", bitmap, buildBitmap({.bitCount = 0, .compression = 5}), invalid,
         InvalidBitmapMessage},
        {"alpha bit fields", bitmap, buildBitmap({.bitCount = 32, .compression = 6}), invalid,
         InvalidBitmapMessage},
        {"unknown compression", bitmap, buildBitmap({.compression = 7}), invalid,
         InvalidBitmapMessage},
        {"RLE8 at 4 bits", bitmap, buildBitmap({.bitCount = 4, .compression = 1}), invalid,
         InvalidBitmapMessage},
        {"RLE4 at 8 bits", bitmap, buildBitmap({.bitCount = 8, .compression = 2}), invalid,
         InvalidBitmapMessage},
        {"bit fields at 24 bits", bitmap, buildBitmap({.bitCount = 24, .compression = 3}), invalid,
         InvalidBitmapMessage},
        {"bit fields at 8 bits", bitmap, buildBitmap({.bitCount = 8, .compression = 3}), invalid,
         InvalidBitmapMessage},
        {"RLE8 top-down", bitmap, buildBitmap({.height = -2, .bitCount = 8, .compression = 1}),
         invalid, InvalidBitmapMessage},
        {"RLE4 top-down", bitmap, buildBitmap({.height = -2, .bitCount = 4, .compression = 2}),
         invalid, InvalidBitmapMessage},
        {"width 0", bitmap, buildBitmap({.width = 0}), invalid, InvalidBitmapMessage},
        {"width negative", bitmap, buildBitmap({.width = -5, .pixels = Bytes(60)}), invalid,
         InvalidBitmapMessage},
        {"height 0", bitmap, buildBitmap({.height = 0}), invalid, InvalidBitmapMessage},
        {"core width 0", bitmap, buildBitmap({.width = 0, .headerSize = 12}), invalid,
         InvalidBitmapMessage},
        {"smallest height", bitmap,
         buildBitmap({.height = std::numeric_limits<std::int32_t>::min(), .pixels = Bytes{}}),
         invalid, InvalidBitmapMessage},
        {"pixels past 4 GiB", bitmap,
         buildBitmap({.width = 40000, .height = 40000, .pixels = Bytes{}}), invalid,
         InvalidBitmapMessage},
        {"widest row", bitmap,
         buildBitmap({.width = std::numeric_limits<std::int32_t>::max(),
                      .height = 1,
                      .bitCount = 32,
                      .pixels = Bytes{}}),
         invalid, InvalidBitmapMessage},
        // Icon.
        {"icon of no bytes", icon, {}, read, ReadErrorMessage},
        {"icon of 5 bytes", icon, buildIcon({.length = 5}), read, ReadErrorMessage},
        {"icon type 2", icon, buildIcon({.type = 2}), invalid, InvalidIconMessage},
        {"icon type 0x100", icon, buildIcon({.type = 0x100}), invalid, InvalidIconMessage},
        // Enhanced metafile: the records are read whole.
        {"enhanced header cut", metafile, buildEnhancedMetafile({.length = 60}), read,
         ReadErrorMessage},
        {"enhanced records cut", metafile, buildEnhancedMetafile({.length = 120}), read,
         ReadErrorMessage},
        {"enhanced size past the end", metafile, buildEnhancedMetafile({.totalSize = 1000}), read,
         ReadErrorMessage},
        {"enhanced without end record", metafile, buildEnhancedMetafile({.endRecord = false}),
         invalid, InvalidMetafileMessage},
        {"enhanced record of 4 bytes", metafile, buildEnhancedMetafile({.lineRecordSize = 4}),
         invalid, InvalidMetafileMessage},
        {"enhanced record size unaligned", metafile, buildEnhancedMetafile({.lineRecordSize = 14}),
         invalid, InvalidMetafileMessage},
        {"enhanced record past total size", metafile, buildEnhancedMetafile({.totalSize = 108 + 8}),
         invalid, InvalidMetafileMessage},
        {"enhanced header too small", metafile, buildEnhancedMetafile({.headerSize = 84}), invalid,
         InvalidMetafileMessage},
        {"enhanced signature wrong", metafile, buildEnhancedMetafile({.signature = 0x464D4521}),
         invalid, InvalidMetafileMessage},
        {"enhanced header type 2", metafile, buildEnhancedMetafile({.headerType = 2}), invalid,
         InvalidMetafileMessage},
        // Windows metafile: only a sound placeable one is accepted.
        {"metafile of no bytes", metafile, {}, invalid, InvalidMetafileMessage},
        {"plain Windows metafile", metafile, buildWindowsMetafile({.placeable = false}), invalid,
         InvalidMetafileMessage},
        {"placeable key wrong", metafile, buildWindowsMetafile({.key = 0x9AC6CDD6}), invalid,
         InvalidMetafileMessage},
        {"placeable checksum wrong", metafile, buildWindowsMetafile({.checksumFlip = 1}), invalid,
         InvalidMetafileMessage},
        {"placeable header cut", metafile, buildWindowsMetafile({.length = 21}), invalid,
         InvalidMetafileMessage},
        {"placeable units per inch 0", metafile, buildWindowsMetafile({.unitsPerInch = 0}), invalid,
         InvalidMetafileMessage},
        {"placeable without records", metafile, buildWindowsMetafile({.length = 22}), invalid,
         InvalidMetafileMessage},
        {"placeable type 3", metafile, buildWindowsMetafile({.type = 3}), invalid,
         InvalidMetafileMessage},
        {"placeable header words 8", metafile, buildWindowsMetafile({.headerWords = 8}), invalid,
         InvalidMetafileMessage},
        {"placeable version 0x200", metafile, buildWindowsMetafile({.version = 0x200}), invalid,
         InvalidMetafileMessage},
        {"placeable without end record", metafile, buildWindowsMetafile({.endRecord = false}),
         invalid, InvalidMetafileMessage},
        {"placeable record cut", metafile, buildWindowsMetafile({.length = 22 + 18 + 8}), invalid,
         InvalidMetafileMessage},
        {"bitmap given as metafile", metafile, buildBitmap({}), invalid, InvalidMetafileMessage},
    };
}

// The expectations do not stop the loop, so one run lists every row that differs, by name.
TEST(PictureFailure, EachBadFileGetsItsClassAndMessage) {
    for (const FailureCase& failureCase : failureCases()) {
        const auto outcome = outcomeOf([&] { test::read(failureCase.kind, failureCase.bytes); });
        EXPECT_EQ(outcome.failure, failureCase.failure) << failureCase.name;
        EXPECT_EQ(outcome.message, failureCase.message) << failureCase.name;
    }
}

// A source whose reads run out of memory, as a decoder can at any allocation.
class ExhaustedSource final : public ByteSource {
public:
    // The size must not be 0: an empty metafile is refused as invalid, which would hide the memory
    // failure.
    std::uint64_t size() const override { return 100; }
    void readAt(std::uint64_t, std::span<std::uint8_t>) override { throw std::bad_alloc(); }
};

// The exception is thrown inside a read, yet it has to surface as OutOfResources and not as a read
// error, whichever kind of picture was asked for.
TEST(PictureFailure, RunningOutOfMemoryGetsTheMemoryMessage) {
    for (PictureKind kind : {PictureKind::Bitmap, PictureKind::Icon, PictureKind::Metafile}) {
        ExhaustedSource source;
        const auto outcome = outcomeOf([&] { readPicture(kind, source); });
        EXPECT_EQ(outcome.failure, FailureClass::OutOfResources);
        EXPECT_EQ(outcome.message, "ﾒﾓﾘが足りません");
    }
}

// Arguments go in unchanged: "Jpg" keeps its capital and gets its dot from the message, and a path
// keeps its space. The system's text for an error code follows on a second line. The last check
// ties what() to the same text as message().
TEST(PictureFailure, MessagesFillInTheirArgument) {
    EXPECT_EQ(EInvalidGraphic::unknownExtension("Jpg").message(),
              "拡張子 .Jpg の画像形式は処理できません");
    EXPECT_EQ(EFOpenError::cannotOpen("/home/a b/x.bmp").message(),
              "ﾌｧｲﾙ /home/a b/x.bmp は開けません");
    EXPECT_EQ(EWin32Error::withCode(8, "Not enough memory.").message(),
              "Win32 ｴﾗｰ。ｺｰﾄﾞ: 8.\nNot enough memory.");
    EXPECT_EQ(EInvalidOperation::canvasCannotDraw().message(), "Canvas に対する描画ができません");
    EXPECT_EQ(EOutOfResources::outOfSystemResources().message(), "ｼｽﾃﾑ ﾘｿｰｽが足りません");
    EXPECT_STREQ(EReadError::streamRead().what(), ReadErrorMessage.c_str());
}

// The last character decides: '/' comes just after '.' and gets a stop, while '-' comes just
// before and does not. Japanese text must count as above '.', though its last UTF-8 byte is
// negative where char is signed, so a plain char comparison could leave the stop out. An empty
// message has no last character and stays empty.
TEST(PictureFailure, DisplayAppendsAFullStopAfterCharactersAboveIt) {
    struct Case {
        std::string message, shown;
    };
    for (const Case& displayCase : {
             Case{"", ""},
             Case{"ends in a letter", "ends in a letter."},
             Case{"ends in a stop.", "ends in a stop."},
             Case{"ends in a dash -", "ends in a dash -"},  // '-' sorts below '.'
             Case{"ends in a slash /", "ends in a slash /."},
             Case{"ends in 7", "ends in 7."},
             Case{InvalidBitmapMessage, InvalidBitmapMessage + "."},
             Case{"ﾌｧｲﾙ /tmp/x.bmp は開けません", "ﾌｧｲﾙ /tmp/x.bmp は開けません."},
         }) {
        EXPECT_EQ(messageForDisplay(displayCase.message), displayCase.shown);
    }
}

}  // namespace
}  // namespace pyrelux
