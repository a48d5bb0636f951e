#include <QGuiApplication>
#include <gtest/gtest.h>

#include "TestEnvironment.h"

// Core tests run with a GUI application object (offscreen platform) because the
// clipboard and colour helpers need one; no widget is ever created.
int main(int argc, char **argv)
{
    prepareTestEnvironment();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
