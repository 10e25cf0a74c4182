#include <gtest/gtest.h>

#include <QByteArray>

#include "Application.h"

// The window tests need one application object for the whole run, made the way the program makes
// its own. They draw offscreen unless told otherwise.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", PYRELUX_TEST_RUNTIME_DIR);
    }
    ::testing::InitGoogleTest(&argc, argv);
    pyrelux::Application application(argc, argv);
    application.Initialize();
    return RUN_ALL_TESTS();
}
