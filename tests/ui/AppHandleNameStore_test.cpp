// The application's own handle-name store as a user meets it at launch: a
// file it cannot use is kept aside and the first window says where, once.

#include "MainViewHarness.h"
#include "ScriptedApplication.h"
#include "TestFiles.h"

#include "Infrastructures/LoggerHelper.h"
#include "L10n.h"
#include "Managers/HandleNameManager/HandleNameManager.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// The store of this program opens once, at the first launch in it.
TEST(AppHandleNameStoreTest, AStoreThatIsNoDatabaseIsKeptAsideAndToldInTheFirstWindowOnly)
{
    LoggerHelper::createApplicationDirectoryIfNotExists();
    const QString path = HandleNameManager::databasePath();
    const QByteArray original(4096, 'x');
    TestFiles::write(path, original);

    ScriptedApplication application;
    application.launch();
    const QStringList kept = QDir(LoggerHelper::applicationDirectoryPath())
                                 .entryList({QStringLiteral("HandleNames.broken-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    const QString keptPath = LoggerHelper::applicationDirectoryPath() + QLatin1Char('/') + kept.first();
    EXPECT_TRUE(TestFiles::read(keptPath) == original) << "the kept file is not the file as it was found";
    ASSERT_EQ(application.windowCount(), 1u);
    // Other notices of the launch (a keychain this test has none of) may stand beside it.
    const QString notice = L10n::handleNamesKeptAside(keptPath);
    EXPECT_EQ(MainViewHarness::rowTexts(*application.view(0)).count(notice), 1);

    application.app->openNewWindow();
    ScriptedMainWindows::settle();
    ASSERT_EQ(application.windowCount(), 2u);
    EXPECT_EQ(MainViewHarness::rowTexts(*application.view(1)).count(notice), 0);
    EXPECT_EQ(MainViewHarness::rowTexts(*application.view(0)).count(notice), 1);

    HandleNameManager::shared().setHandleName(QStringLiteral("new"), QStringLiteral("1"), QStringLiteral("co"));
    HandleNameManager::shared().close();
    HandleNameManager reopened(path);
    EXPECT_EQ(reopened.handleName(QStringLiteral("1"), QStringLiteral("co")), QStringLiteral("new"));
}

} // namespace
