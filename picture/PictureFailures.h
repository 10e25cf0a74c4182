#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

// The failures a picture import can raise, each carrying the message the user is shown, in UTF-8.
// The readers throw them; only the application layer catches them, and it passes the text through
// MessageForDisplay before showing it.

namespace pyrelux {

class PictureFailure : public std::exception {
public:
    explicit PictureFailure(std::string text) : message(std::move(text)) {}

    const std::string& Message() const noexcept { return message; }
    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

// A file the reader of its kind cannot take, or a path whose extension names no known kind.
class EInvalidGraphic : public PictureFailure {
public:
    using PictureFailure::PictureFailure;
    // extension: the text after the dot as typed, empty when the path has none.
    static EInvalidGraphic UnknownExtension(std::string_view extension);
    static EInvalidGraphic InvalidBitmap();
    static EInvalidGraphic InvalidIcon();
    static EInvalidGraphic InvalidMetafile();
};

// A file that cannot be opened for reading; the message names the path as given.
class EFOpenError : public PictureFailure {
public:
    using PictureFailure::PictureFailure;
    static EFOpenError CannotOpen(std::string_view path);
};

// A file that ends inside a part that its reader must read whole.
class EReadError : public PictureFailure {
public:
    using PictureFailure::PictureFailure;
    static EReadError StreamRead();
};

// A refusal of the system that comes with an error code and the system's text for it.
class EWin32Error : public PictureFailure {
public:
    using PictureFailure::PictureFailure;
    static EWin32Error WithCode(int code, std::string_view systemText);
};

// A picture that is held but cannot be sampled.
class EInvalidOperation : public PictureFailure {
public:
    using PictureFailure::PictureFailure;
    static EInvalidOperation BitmapOnly();
    static EInvalidOperation CanvasCannotDraw();
};

// Memory or system resources ran out while decoding.
class EOutOfResources : public PictureFailure {
public:
    using PictureFailure::PictureFailure;
    static EOutOfResources OutOfMemory();
    static EOutOfResources OutOfSystemResources();
};

// The text a message box shows for a failure's message: a "." is appended when the message is not
// empty and its last character sorts above "." in byte order. Every byte of a non-ASCII character
// sorts above ".", so only the last byte needs comparing.
std::string MessageForDisplay(const std::string& message);

}  // namespace pyrelux
