// main() for GoogleTest binaries that need a QApplication. Window tests run on
// Qt's offscreen platform unless a display is chosen explicitly.
#include <gtest/gtest.h>

#include <QByteArray>

#include "vcl/application.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    vcl::Application app("screenchalk-tests");
    return RUN_ALL_TESTS();
}
