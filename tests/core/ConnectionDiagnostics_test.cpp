#include "Managers/NicoManager/ConnectionDiagnostics.h"

#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

const QString noTraffic = QStringLiteral(
    "WS受信=未受信, NDGR View受信=未受信, NDGR Segment受信=未受信, コメント受信=未受信");

// A diagnostics object whose clocks and id the test sets.
struct DiagnosticsFixture {
    double now = 500.0;
    QDateTime wallClock = QDateTime(QDate(2026, 12, 21), QTime(9, 30, 15, 250), Qt::UTC);
    QStringList lines;
    ConnectionDiagnostics diagnostics{[this](const QString &line) { lines << line; },
                                      [this] { return now; }, [this] { return wallClock; },
                                      QStringLiteral("1A2B3C4D")};
};

TEST(ConnectionDiagnosticsTest, LinesCarryIdTimeElapsedAndActivityAges)
{
    DiagnosticsFixture f;
    f.diagnostics.log(QStringLiteral("最初"));
    EXPECT_EQ(f.lines.last(), QStringLiteral("[接続 1A2B3C4D] 2026-12-21T09:30:15.250Z +0.0秒 最初 | ") + noTraffic);

    f.now += 2.25;
    EXPECT_TRUE(f.diagnostics.markActivity(ConnectionDiagnostics::Activity::view));
    f.now += 1.0;
    EXPECT_TRUE(f.diagnostics.markActivity(ConnectionDiagnostics::Activity::comment));
    f.now += 0.04;
    f.wallClock = f.wallClock.addSecs(3);
    f.diagnostics.log(QStringLiteral("受信中"));
    EXPECT_EQ(f.lines.last(),
              QStringLiteral("[接続 1A2B3C4D] 2026-12-21T09:30:18.250Z +3.3秒 受信中 | WS受信=未受信, "
                             "NDGR View受信=1.0秒前, NDGR Segment受信=未受信, コメント受信=0.0秒前"));

    // A clock that steps back below the start never prints a negative figure.
    f.now = 100.0;
    f.diagnostics.log(QStringLiteral("巻き戻り"));
    EXPECT_EQ(f.lines.last(),
              QStringLiteral("[接続 1A2B3C4D] 2026-12-21T09:30:18.250Z +0.0秒 巻き戻り | WS受信=未受信, "
                             "NDGR View受信=0.0秒前, NDGR Segment受信=未受信, コメント受信=0.0秒前"));
}

TEST(ConnectionDiagnosticsTest, MarksReportTheFirstOfEachActivityOnce)
{
    DiagnosticsFixture f;
    for (auto activity : ConnectionDiagnostics::allActivities) {
        EXPECT_TRUE(f.diagnostics.markActivity(activity));
        EXPECT_FALSE(f.diagnostics.markActivity(activity));
    }
    EXPECT_EQ(f.diagnostics.nextRequestNumber(), 1);
    EXPECT_EQ(f.diagnostics.nextRequestNumber(), 2);
    EXPECT_TRUE(f.lines.isEmpty());
}

TEST(ConnectionDiagnosticsTest, DefaultIdIsEightUpperCaseHexDigits)
{
    ConnectionDiagnostics diagnostics([](const QString &) {});
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}$")).match(diagnostics.id()).hasMatch())
        << diagnostics.id().toStdString();
    EXPECT_NE(ConnectionDiagnostics([](const QString &) {}).id(), diagnostics.id());
}

TEST(ConnectionDiagnosticsTest, MessageServerNoticesCompareWithAdoptedAndLatestAddress)
{
    DiagnosticsFixture f;
    const QString first = QStringLiteral("https://mpn.example/view/v4/A");
    f.diagnostics.noteMessageServer(first, true);
    f.diagnostics.noteMessageServer(first, false);
    f.diagnostics.noteMessageServer(QStringLiteral("https://mpn.example/view/v4/B"), false);
    const QString prefix = QStringLiteral("[接続 1A2B3C4D] 2026-12-21T09:30:15.250Z +0.0秒 視聴用WS: messageServer通知 #");
    const QString suffix = QStringLiteral(" | ") + noTraffic;
    ASSERT_EQ(f.lines.size(), 3);
    EXPECT_EQ(f.lines[0], prefix + QStringLiteral("1, 初回採用URLと比較=比較対象なし, 前回通知URLと比較=比較対象なし, 処理=初回通知を採用") + suffix);
    EXPECT_EQ(f.lines[1], prefix + QStringLiteral("2, 初回採用URLと比較=同一, 前回通知URLと比較=同一, 処理=初回以降のため無視") + suffix);
    EXPECT_EQ(f.lines[2], prefix + QStringLiteral("3, 初回採用URLと比較=変更あり, 前回通知URLと比較=変更あり, 処理=初回以降のため無視") + suffix);
}

TEST(ConnectionDiagnosticsTest, SinkMayLogAgainFromInsideALine)
{
    QStringList lines;
    std::unique_ptr<ConnectionDiagnostics> diagnostics;
    diagnostics = std::make_unique<ConnectionDiagnostics>([&](const QString &line) {
        lines << line;
        if (lines.size() == 1)
            diagnostics->log(QStringLiteral("二行目"));
    });
    diagnostics->log(QStringLiteral("一行目"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("二行目")));
}

} // namespace
