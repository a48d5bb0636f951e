/*
 * Checks that a file is set aside under a timestamped name together with its companions, without
 * replacing one kept before.
 */
#include "Infrastructures/FileSetAside.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(FileSetAsideTest, KeepsTheFileWithItsCompanionsAndNeverWritesOverAKeptOne)
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("HandleNames"));
    TestFiles::write(path, "main");
    TestFiles::write(path + QStringLiteral("-wal"), "log");
    const QDateTime now(QDate(2025, 1, 31), QTime(14, 25, 1));
    // A file met and kept earlier in the same second.
    const QString earlier = directory.filePath(QStringLiteral("HandleNames.broken-20250131-142501"));
    TestFiles::write(earlier, "earlier");

    // No "-shm" companion was written; its absence must not stop the others from being kept.
    const std::optional<QString> kept = FileSetAside::keep(path, QStringLiteral("broken"), {QStringLiteral("-wal"), QStringLiteral("-shm")}, now);
    // 14:25:01 on 31 January 2025 gives "20250131-142501". That name is taken, so "-2" is added,
    // and the companion's suffix follows after it.
    EXPECT_EQ(kept, directory.filePath(QStringLiteral("HandleNames.broken-20250131-142501-2")));
    EXPECT_EQ(TestFiles::read(kept.value_or(QString())), "main");
    EXPECT_EQ(TestFiles::read(kept.value_or(QString()) + QStringLiteral("-wal")), "log");
    EXPECT_FALSE(QFile::exists(kept.value_or(QString()) + QStringLiteral("-shm")));
    EXPECT_EQ(TestFiles::read(earlier), "earlier");
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));

    EXPECT_EQ(FileSetAside::keep(path, QStringLiteral("broken"), {}, now), std::nullopt) << "nothing is there to keep";
}

} // namespace
