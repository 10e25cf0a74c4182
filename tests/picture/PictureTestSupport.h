/*
 * Gives the picture tests three shared tools: reading a picture straight from bytes in memory,
 * turning a thrown failure into a comparable value, and checking a whole import area against a
 * formula. outcomeOf runs an action and uses classOf to name what it threw.
 */
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <typeinfo>

#include "Picture.h"
#include "PictureFixtures.h"
#include "ScratchFolder.h"

// What the picture tests share: reading fixture bytes, naming a failure's class, comparing a
// whole sampled frame.

namespace pyrelux::test {

inline Picture read(PictureKind kind, const fixtures::Bytes& bytes) {
    MemoryByteSource source(bytes);
    return readPicture(kind, source);
}

enum class FailureClass {
    None,
    InvalidGraphic,
    FOpenError,
    ReadError,
    Win32Error,
    InvalidOperation,
    OutOfResources,
};

// The first match wins, so a class derived from another one listed here must be tested before its
// base.
inline FailureClass classOf(const PictureFailure& failure) {
    if (dynamic_cast<const EInvalidGraphic*>(&failure)) {
        return FailureClass::InvalidGraphic;
    }
    if (dynamic_cast<const EFOpenError*>(&failure)) {
        return FailureClass::FOpenError;
    }
    if (dynamic_cast<const EReadError*>(&failure)) {
        return FailureClass::ReadError;
    }
    if (dynamic_cast<const EWin32Error*>(&failure)) {
        return FailureClass::Win32Error;
    }
    if (dynamic_cast<const EInvalidOperation*>(&failure)) {
        return FailureClass::InvalidOperation;
    }
    if (dynamic_cast<const EOutOfResources*>(&failure)) {
        return FailureClass::OutOfResources;
    }
    // A failure of an unlisted class also ends as None, and then only the message can show that
    // something was thrown.
    return FailureClass::None;
}

struct Outcome {
    FailureClass failure = FailureClass::None;
    std::string message;
};

// Only PictureFailure is caught, by reference so that classOf still sees the real class. Any other
// exception passes through to the caller.
inline Outcome outcomeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const PictureFailure& failure) {
        return {classOf(failure), failure.message()};
    }
    return {};
}

// Expects every sample of the import area to be expected(x, y), and reports the first
// difference only.
inline void expectFrame(const Picture& picture, const std::function<int(int, int)>& expected) {
    for (int y = 0; y < ImportHeight; ++y) {
        for (int x = 0; x < ImportWidth; ++x) {
            if (picture.sample(x, y) != expected(x, y)) {
                // The braces convert the sample to int, because a byte-sized value would be
                // streamed as a character.
                ADD_FAILURE() << "sample (" << x << ", " << y << ") is "
                              << int{picture.sample(x, y)} << ", expected " << expected(x, y);
                return;
            }
        }
    }
}

}  // namespace pyrelux::test
