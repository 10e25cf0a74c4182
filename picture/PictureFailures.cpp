/*
 * Factories here build each failure with its fixed text, filling in an extension, path or code
 * where the message has a place for it. On the way out, failureMessage turns a captured exception
 * back into text and messageForDisplay finishes the punctuation.
 */
#include "PictureFailures.h"

namespace pyrelux {

namespace {

// Replaces the first "%s" or "%d" of a message with its argument.
std::string withArgument(std::string_view pattern, std::string_view placeholder,
                         std::string_view value) {
    // Only one replacement is made, so a "%s" inside the inserted path stays as it is. A pattern
    // without the placeholder comes back unchanged.
    std::string text(pattern);
    const std::size_t at = text.find(placeholder);
    if (at != std::string::npos) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

}  // namespace

EInvalidGraphic EInvalidGraphic::unknownExtension(std::string_view extension) {
    return EInvalidGraphic(withArgument("拡張子 .%s の画像形式は処理できません", "%s", extension));
}

EInvalidGraphic EInvalidGraphic::invalidBitmap() {
    return EInvalidGraphic("ﾋﾞｯﾄﾏｯﾌﾟｲﾒｰｼﾞが不正です");
}

EInvalidGraphic EInvalidGraphic::invalidIcon() {
    return EInvalidGraphic("ｱｲｺﾝｲﾒｰｼﾞが不正です");
}

EInvalidGraphic EInvalidGraphic::invalidMetafile() {
    return EInvalidGraphic("ﾒﾀﾌｧｲﾙが不正です");
}

EFOpenError EFOpenError::cannotOpen(std::string_view path) {
    return EFOpenError(withArgument("ﾌｧｲﾙ %s は開けません", "%s", path));
}

EReadError EReadError::streamRead() {
    return EReadError("ｽﾄﾘｰﾑからの読み込みｴﾗｰ");
}

EWin32Error EWin32Error::withCode(int code, std::string_view systemText) {
    std::string text = withArgument("Win32 ｴﾗｰ。ｺｰﾄﾞ: %d.", "%d", std::to_string(code));
    // The system's text is appended after the substitution, so percent signs in it are never taken
    // as placeholders.
    text += '\n';
    text += systemText;
    return EWin32Error(std::move(text));
}

EInvalidOperation EInvalidOperation::bitmapOnly() {
    return EInvalidOperation("ﾋﾞｯﾄﾏｯﾌﾟを持っている時のみｲﾒｰｼﾞの変更が可能です");
}

EInvalidOperation EInvalidOperation::canvasCannotDraw() {
    return EInvalidOperation("Canvas に対する描画ができません");
}

EOutOfResources EOutOfResources::outOfMemory() {
    return EOutOfResources("ﾒﾓﾘが足りません");
}

EOutOfResources EOutOfResources::outOfSystemResources() {
    return EOutOfResources("ｼｽﾃﾑ ﾘｿｰｽが足りません");
}

std::string failureMessage(std::exception_ptr failure) {
    try {
        // Rethrowing inside the wrapper turns std::bad_alloc into EOutOfResources, which the first
        // handler then catches. That handler must stay ahead of the std::exception one, its base
        // class. failure must not be null, as std::rethrow_exception requires.
        withOutOfMemoryFailure([&] { std::rethrow_exception(std::move(failure)); });
    } catch (const PictureFailure& pictureFailure) {
        return pictureFailure.message();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
    }
    return UnknownFailureMessage;
}

std::string failureTextForDisplay(std::exception_ptr failure) {
    return messageForDisplay(failureMessage(std::move(failure)));
}

std::string messageForDisplay(const std::string& message) {
    // Without the unsigned cast, UTF-8 bytes would be negative where char is signed and would miss
    // their full stop. A final "y" gains one; a final "." or "!" does not.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        return message + '.';
    }
    return message;
}

}  // namespace pyrelux
