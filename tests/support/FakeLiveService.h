#pragma once

// The whole service on loopback, in one object: every outside host the
// application talks to, scripted from tests/support's fakes. Tests use it in
// process; tests/support/main/FakeServiceMain.cpp runs it as a program.
//
//   FakeLiveService service;                        // listens at once
//   service.addProgram(program);                    // FakeProgram: the script
//   service.pointSettingsAt(UserDefaults::standard());  // or writeSettingsFile(path)
//   tokenStore.saveToken(service.account().issueToken());
//   ... connect "lv123456789" ...
//   service.stream().servedComments();  service.account().bearerTokens();
//
// Hosts, one per settings key (settings() lists key and value):
//   ServiceApiHost      /api/v1/watch/programs, /api/v1/wsendpoint (bearer),
//                       /api/v1/user/nickname
//   ServiceOAuthHost    /open_id/userinfo (bearer), the sign-in pages (FakeAccountHost)
//   MakerWebHost        /api/v1/refresh-token;  MakerCallbackHost  /oauth/callback
//   ServiceLiveHost, ServiceImageHost, RankingSiteHost, ServiceAdHost,
//   ServiceMainWebHost  pages and pictures (FakeServicePages)
//   SpeechEngineBaseUrl the speech engine (FakeSpeechEngine)
//   BrowserDebuggingPort the browser's DevTools endpoint (FakeBrowserDevTools)
// and two that the service names itself: the watch socket
// (ws://…/watch/<id>, from the endpoint answer) and the comment stream
// (…/view/<id>, from the socket's messageServer message).
//
// The watch socket answers "startWatching" with seat, messageServer and
// statistics; a "postComment" comes back through the program's stream. The
// fake owns the socket server's onText: watch what the application sent with
// watchSocket().receivedTexts() or its textReceived signal.
//
// Time: the scheduler and wall clock of Options (a VirtualTimeScheduler in
// end-to-end tests, the real ones in the program).

#include "FakeAccountHost.h"
#include "FakeBrowserDevTools.h"
#include "FakeCommentStream.h"
#include "FakeHttpServer.h"
#include "FakeProgram.h"
#include "FakeServicePages.h"
#include "FakeSpeechEngine.h"
#include "FakeWatchSocketServer.h"
#include "Infrastructures/UserDefaults.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <utility>

class Scheduler;


class FakeLiveService
{
public:
    struct Options {
        // Delays and paced answers; null: the main event loop's.
        std::shared_ptr<Scheduler> scheduler;
        // The service's "now"; null: the system clock.
        std::function<QDateTime()> wallClock;
    };
    // The signed-in user as the user-info answer names them.
    struct Viewer {
        QString userId = QStringLiteral("9000001");
        QString nickname = QStringLiteral("テスト視聴者");
    };

    FakeLiveService() : FakeLiveService(Options{}) {}
    explicit FakeLiveService(Options options);
    ~FakeLiveService();
    FakeLiveService(const FakeLiveService &) = delete;
    FakeLiveService &operator=(const FakeLiveService &) = delete;

    // Adds a program; its stream's clock starts now.
    FakeCommentStream &addProgram(FakeProgram program = {});
    FakeCommentStream *stream(const QString &liveProgramId) const;
    // The first program's stream.
    FakeCommentStream &stream() const;
    QStringList programIds() const;

    FakeAccountHost &account() { return *m_account; }
    FakeServicePages &pages() { return *m_pages; }
    FakeBrowserDevTools &browser() { return m_browser; }
    FakeSpeechEngine &speechEngine() { return *m_speechEngine; }
    FakeWatchSocketServer &watchSocket() { return m_watchSocket; }
    // The host behind one of the ServiceHosts origin keys.
    FakeHttpServer &host(const char *settingsKey) const;
    FakeHttpServer &streamHost() { return m_streamHost; }
    const Viewer &viewer() const { return m_viewer; }

    // Every setting that points the application at this fake, in a fixed
    // order: the ServiceHosts keys and the OAuth client id.
    QList<std::pair<QString, QVariant>> settings() const;
    // Writes settings() to `store`; they are removed again when the fake goes.
    void pointSettingsAt(UserDefaults &store);
    // Writes settings() to the settings file at `path` (the INI form of
    // UserDefaults), keeping what else the file holds.
    bool writeSettingsFile(const QString &path) const;

    // Sends `frame` on every open watch socket of the program.
    void sendToWatchers(const QString &liveProgramId, const QString &frame);
    int keepSeatCount() const { return m_keepSeats; }

private:
    void installRestRoutes();
    FakeHttpResponse programAnswer(const FakeHttpRequest &request);
    FakeHttpResponse userInfoAnswer(const FakeHttpRequest &request);
    FakeHttpResponse watchSocketEndpointAnswer(const FakeHttpRequest &request);
    FakeHttpResponse nicknameAnswer(const FakeHttpRequest &request) const;
    FakeHttpResponse streamAnswer(const FakeHttpRequest &request);

    void watchSocketText(int client, const QString &text);
    QString programOfWatchSocket(int client) const;
    void sendStatistics(int client, const FakeCommentStream &stream);

    Options m_options;
    Viewer m_viewer;
    std::map<QString, std::unique_ptr<FakeHttpServer>> m_hosts;
    FakeHttpServer m_streamHost;
    FakeWatchSocketServer m_watchSocket;
    FakeBrowserDevTools m_browser;
    std::unique_ptr<FakeSpeechEngine> m_speechEngine;
    std::unique_ptr<FakeAccountHost> m_account;
    std::unique_ptr<FakeServicePages> m_pages;
    QList<std::shared_ptr<FakeCommentStream>> m_streams;
    QPointer<UserDefaults> m_pointedStore;
    int m_keepSeats = 0;
};
