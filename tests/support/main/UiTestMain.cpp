/*
 * Runs the widget tests under a QApplication, with the temporary home set up before the
 * application exists.
 */
#include <QApplication>
#include <gtest/gtest.h>

#include "AppDelegate.h"
#include "TestEnvironment.h"

int main(int argc, char **argv)
{
    prepareTestEnvironment();
    AppDelegate::prepareBeforeApplication();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
