#pragma once

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

// The failures a picture import can raise, each carrying the message the user is shown, in UTF-8.
// The readers throw them; only the application layer catches them, and it passes the text through
// messageForDisplay before showing it.

namespace pyrelux {

class PictureFailure : public std::exception {
public:
    explicit PictureFailure(std::string message) : text(std::move(message)) {}

    const std::string& message() const noexcept { return text; }
    const char* what() const noexcept override { return text.c_str(); }

private:
    std::string text;
};

// A file the reader of its kind cannot take, or a path whose extension names no known kind.
class EInvalidGraphic : public PictureFailure {
public:
    using PictureFailure::PictureFailure;
    // extension: the text after the dot as typed, empty when the path has none.
    static EInvalidGraphic unknownExtension(std::string_view extension);
    static EInvalidGraphic invalidBitmap();
    static EInvalidGraphic invalidIcon();
    static EInvalidGraphic invalidMetafile();
};

// A file that cannot be opened for reading; the message names the path as given.
class EFOpenError : public PictureFailure {
public:
    using PictureFailure::PictureFailure;
    static EFOpenError cannotOpen(std::string_view path);
};

// A file that ends inside a part that its reader must read whole.
class EReadError : public PictureFailure {
public:
    using PictureFailure::PictureFailure;
    static EReadError streamRead();
};

// A refusal of the system that comes with an error code and the system's text for it.
class EWin32Error : public PictureFailure {
public:
    using PictureFailure::PictureFailure;
    static EWin32Error withCode(int code, std::string_view systemText);
};

// A picture that is held but cannot be sampled.
class EInvalidOperation : public PictureFailure {
public:
    using PictureFailure::PictureFailure;
    static EInvalidOperation bitmapOnly();
    static EInvalidOperation canvasCannotDraw();
};

// Memory or system resources ran out while decoding.
class EOutOfResources : public PictureFailure {
public:
    using PictureFailure::PictureFailure;
    static EOutOfResources outOfMemory();
    static EOutOfResources outOfSystemResources();
};

// Runs action, with memory running out inside it (std::bad_alloc) turned into
// EOutOfResources::outOfMemory(): the one place where that happens, for the readers and for the
// application layer alike.
template <class Action>
decltype(auto) withOutOfMemoryFailure(Action&& action) {
    try {
        return std::forward<Action>(action)();
    } catch (const std::bad_alloc&) {
        throw EOutOfResources::outOfMemory();
    }
}

// The text a message box shows for a failure's message: a "." is appended when the message is not
// empty and its last character sorts above "." in byte order. Every byte of a non-ASCII character
// sorts above ".", so only the last byte needs comparing.
std::string messageForDisplay(const std::string& message);

// The message of a failure that reached a handler's edge, before messageForDisplay: a picture
// failure's own, the out-of-memory message for std::bad_alloc, what() of any other exception, and
// UnknownFailureMessage for anything else that was thrown.
inline constexpr char UnknownFailureMessage[] = "不明な例外が発生しました";
std::string failureMessage(std::exception_ptr failure);

// The text that the user is shown for a failure that reached a handler's edge: its message as
// failureMessage finds it, through messageForDisplay. The window, the renderer, the saver and the
// web page all show this one.
std::string failureTextForDisplay(std::exception_ptr failure);

}  // namespace pyrelux
