// A main window on a real live session against the loopback fake of the
// service: REST look-ups, the watch socket and the comment stream.

#include "EventLoopWait.h"
#include "FakeHttpServer.h"
#include "FakeMainWindowServices.h"
#include "FakeWatchSocketServer.h"
#include "NdgrStreamFixtures.h"

#include "Controllers/MainWindowController/CommentTableColumn.h"
#include "Controllers/MainWindowController/CommentTableModel.h"
#include "Controllers/MainWindowController/MainViewController.h"
#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/UserDefaults.h"
#include "L10n.h"
#include "Managers/HandleNameManager/HandleNameManager.h"
#include "Managers/NicoManager/NdgrClient.h"
#include "Managers/NicoManager/NicoManager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace NdgrFixtures;

namespace {

constexpr qint64 now = 1800000000; // the stream client's wall clock

QString iso(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

QStringList rowTexts(const MainViewController &view)
{
    QStringList texts;
    const CommentTableModel *model = view.tableModel();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->data(model->index(row, CommentTableColumn::comment)).toString();
    return texts;
}

// A program that is on air with ten minutes of history and ends after one live comment.
void serveProgram(FakeHttpServer &service, FakeWatchSocketServer &watch)
{
    service.on("GET", "/api/v1/watch/programs")
        .always(FakeHttpResponse::json(200, QStringLiteral(R"({"meta":{"status":200},"data":{
            "program":{"title":"夜の雑談","description":"d","schedule":{"beginTime":"%1","endTime":"%2",
              "openTime":"%1","scheduledEndTime":"%2","status":"ON_AIR","vposBaseTime":"%1"}},
            "programProvider":{"name":"放送者","profileUrl":"https://www.example.jp/user/1","type":"user"}}})")
                                                .arg(iso(now - 600), iso(now + 600))
                                                .toUtf8()));
    service.on("GET", "/open_id/userinfo")
        .always(FakeHttpResponse::json(200, R"({"sub":"777","nickname":"viewer","profile":"https://p.example/7",
            "picture":"https://p.example/7.jpg","updated_at":1})"));
    service.on("GET", "/api/v1/wsendpoint")
        .always(FakeHttpResponse::json(
            200, QStringLiteral(R"({"meta":{"status":200},"data":{"url":"%1"}})").arg(watch.url().toString()).toUtf8()));
    service.on("GET", "/view").handle([&service](const FakeHttpRequest &request) {
        const qint64 at = request.query.queryItemValue(QStringLiteral("at")).toLongLong();
        if (at == now - 600)
            return FakeHttpResponse::stream().chunk(
                frames(std::vector<edge::ChunkedEntry>{segmentEntry(service.url("/segment/history").toString()),
                                                       nextEntry(now - 30)}));
        if (at == now - 30)
            return FakeHttpResponse::stream().chunk(
                frames(std::vector<edge::ChunkedEntry>{segmentEntry(service.url("/segment/live").toString())}));
        return FakeHttpResponse::status(404);
    });
    service.on("GET", "/segment/history")
        .always(FakeHttpResponse::stream().chunk(frames(std::vector<edge::ChunkedMessage>{
            atServerTime(chatMessage("1", 1, "昔のコメント@はなこ"), now - 590),
            atServerTime(chatMessage("2", 2, "もうひとつ"), now - 580)})));
    service.on("GET", "/segment/live")
        .always(FakeHttpResponse::stream().chunk(
            frames(std::vector<edge::ChunkedMessage>{chatMessage("3", 3, "いまのコメント"), endedState("4")})));
    watch.onText = [&watch, &service](int client, const QString &text) {
        if (QJsonDocument::fromJson(text.toUtf8()).object()["type"].toString() != QLatin1String("startWatching"))
            return;
        watch.send(client, QStringLiteral(R"({"type":"seat","data":{"keepIntervalSec":30}})"));
        watch.send(client, QStringLiteral(R"({"type":"messageServer","data":{"viewUri":"%1","vposBaseTime":"x","hashedUserId":"h"}})")
                               .arg(service.url("/view").toString()));
    };
}

TEST(MainViewSessionTest, AConnectedProgramShowsItsHistoryThenItsLiveCommentsUntilItEnds)
{
    FakeHttpServer service;
    FakeWatchSocketServer watch;
    UserDefaults::standard().registerDefaults(SettingsKeys::registeredDefaults());
    UserDefaults::standard().setValue(QString::fromLatin1(ServiceHosts::serviceApiKey), service.origin());
    UserDefaults::standard().setValue(QString::fromLatin1(ServiceHosts::serviceOAuthKey), service.origin());
    UserDefaults::standard().setValue(QString::fromLatin1(ServiceHosts::serviceImageKey), service.origin());
    serveProgram(service, watch);

    QTemporaryDir directory;
    HandleNameManager handleNames(directory.filePath(QStringLiteral("HandleNames.sqlite")));
    FakeAuthManager auth;
    auth.token = FakeAuthManager::makeToken(QStringLiteral("good"));
    NdgrClient::Settings settings = NdgrClient::Settings::standard();
    settings.endDrainTimeout = 0.2;
    settings.wallClock = [] { return QDateTime::fromSecsSinceEpoch(now, Qt::UTC); };
    NicoManager::Configuration configuration;
    configuration.authManager = &auth;
    RecordingRankingManager ranking;
    RecordingNotificationPresenter notifications;

    MainViewController::Services services;
    services.nicoManager = std::make_unique<NicoManager>(std::make_unique<NdgrClient>(settings), configuration);
    services.liveThumbnailManager = std::make_unique<RecordingThumbnailManager>();
    services.kusaCommentDetector = std::make_unique<RecordingKusaDetector>();
    services.storeCommentDetector = std::make_unique<ScriptedStoreDetector>();
    services.rankingManager = &ranking;
    services.notificationPresenter = &notifications;
    services.handleNameManager = &handleNames;
    MainViewController view(std::move(services));
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    view.liveUrlTextField()->setText(QStringLiteral("lv123456789"));
    QTest::keyClick(view.liveUrlTextField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return rowTexts(view).contains(L10n::liveClosed()); }, 10000)) << rowTexts(view).join(" | ").toStdString();

    const QStringList rows = rowTexts(view);
    EXPECT_EQ(rows.first(), L10n::preparedLive(QStringLiteral("viewer")));
    EXPECT_TRUE(rows.contains(L10n::connectedToLive()));
    const qsizetype history = rows.indexOf(QStringLiteral("昔のコメント@はなこ"));
    ASSERT_GE(history, 0);
    EXPECT_EQ(rows.at(history + 1), QStringLiteral("もうひとつ"));
    EXPECT_EQ(rows.at(history + 2), L10n::receivedComments(2));
    EXPECT_GT(rows.indexOf(QStringLiteral("いまのコメント")), history);
    EXPECT_EQ(rows.last(), L10n::liveClosed());
    EXPECT_EQ(view.liveTitleLabel()->text(), QStringLiteral("夜の雑談"));
    EXPECT_EQ(view.providerNameLabel()->text(), QStringLiteral("放送者"));
    EXPECT_FALSE(view.connectedToLive());
    EXPECT_EQ(view.connectButtonImageName(), QStringLiteral("play_arrow_black"));
    ASSERT_TRUE(view.live());
    EXPECT_EQ(handleNames.handleName(QStringLiteral("1001"), view.live()->programProvider.programProviderId),
              QStringLiteral("はなこ"));
}

} // namespace
